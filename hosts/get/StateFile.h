#pragma once
// The resume figures of get, kept in a small JSON file in the download folder, one record per
// address, so that the same command run again resumes where it stopped. Several runs may share
// the folder: each save merges this run's changes into what is on disk, under a lock.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "component/LocalName.h"

struct ResumeFigures {
    std::string pathLoc;  // UTF-8
    std::int64_t lenLoc = 0;
    std::int64_t lenSvr = 0;
    bool complete = false;
    std::string replaces;       // -N: the complete file that this download replaces once complete
    std::int64_t modifiedNs = 0;  // a complete file's modification time when it was recorded

    bool operator==(const ResumeFigures&) const = default;
};

class StateFile {
public:
    static constexpr const char* kFileName = kStateFileName;

    explicit StateFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Reads the file; a missing file is an empty state. False with `error` for a file that cannot
    // be read or is no state file; the state is empty then and the next save replaces the file.
    // Records of the wrong shape are skipped.
    bool load(std::string& error);

    // The figures kept for `url`, or null.
    const ResumeFigures* find(const std::string& url) const;
    // Records figures of this run; they reach the file with the next save that succeeds.
    void set(const std::string& url, const ResumeFigures& figures);

    // Drops the records whose file is gone, so that the state never outgrows the folder; they
    // leave the file with the next save. Returns their addresses.
    std::vector<std::string> dropGone();

    // Writes this run's changes since the last successful save, when there are any: under an
    // exclusive lock on the lock file beside the state, it reads the state on disk, lays this
    // run's records over it (records of other runs stay as they are), writes a temporary file in
    // the same folder, flushes it to disk and renames it over the old one, so that a crash leaves
    // the old state or the new one whole. False with `error` when it could not be written; the
    // changes are kept then, and the next save tries them again.
    bool save(std::string& error);

    // True while changes wait for a save that succeeds.
    bool unsaved() const { return !changed_.empty() || !dropped_.empty(); }

    // The lock file beside the state file.
    std::string lockPath() const { return path_ + ".lock"; }

private:
    // Lays this run's changed records over the state on disk.
    void mergeFromDisk();
    std::string render() const;

    std::string path_;
    std::map<std::string, ResumeFigures> files_;
    std::set<std::string> changed_;  // addresses set since the last successful save
    std::set<std::string> dropped_;  // addresses dropped since the last successful save
};
