#pragma once
// The resume figures of get, kept in a small JSON file in the download folder, one record per
// address, so that the same command run again resumes where it stopped.
#include <cstdint>
#include <map>
#include <string>

struct ResumeFigures {
    std::string pathLoc;  // UTF-8
    std::int64_t lenLoc = 0;
    std::int64_t lenSvr = 0;
    bool complete = false;

    bool operator==(const ResumeFigures&) const = default;
};

class StateFile {
public:
    static constexpr const char* kFileName = ".vantrel-state.json";

    explicit StateFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Reads the file; a missing file is an empty state. False with `error` for a file that cannot
    // be read or is no state file; the state is empty then and the next save replaces the file.
    // Records of the wrong shape are skipped.
    bool load(std::string& error);

    // The figures kept for `url`, or null.
    const ResumeFigures* find(const std::string& url) const;
    void set(const std::string& url, const ResumeFigures& figures);

    // Writes the state when it differs from what was last read or written: a temporary file in
    // the same folder, flushed to disk, then renamed over the old one, so that a crash leaves the
    // old state or the new one whole. False with `error` when it could not be written.
    bool save(std::string& error);

private:
    std::string render() const;

    std::string path_;
    std::map<std::string, ResumeFigures> files_;
    std::string written_;  // the text last read or written
};
