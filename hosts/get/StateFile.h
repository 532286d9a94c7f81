#pragma once
// The resume figures of get, kept in a small JSON file in the download folder, one record per
// address, so that the same command run again resumes where it stopped. Every change is appended
// at once to a journal beside the file, one line each, so that a run killed at any moment leaves
// all it saw; a run that ends folds the journal into the file. Several runs may share the folder:
// they take turns under a lock, and the last record of an address wins.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/LocalName.h"
#include "component/Validator.h"
#include "platform/Files.h"

struct ResumeFigures {
    std::string pathLoc;  // UTF-8
    std::int64_t lenLoc = 0;
    std::int64_t lenSvr = 0;
    bool complete = false;
    std::string replaces;       // -N: the complete file that this download replaces once complete
    std::int64_t modifiedNs = 0;  // a complete file's modification time when it was recorded
    std::string validator{};      // the server's validator of a partial file's bytes
    // The file as it stood when recorded; `closed` when no download was writing it then, so that
    // it must still be exactly so.
    std::optional<FileIdentity> file{};
    bool closed = false;
    std::optional<FileIdentity> replacing{};  // -N: the file `replaces` when the copy began
    // An address asked for before its file was known (no pathLoc): when, by the clock that stamps
    // files, so that a rerun can take up a file that run made but did not live to record.
    std::int64_t pendingSinceNs = 0;

    bool operator==(const ResumeFigures&) const = default;
};

class StateFile {
public:
    static constexpr const char* kFileName = kStateFileName;

    // How long a save waits for another run that holds the lock before it gives up; the changes
    // are kept for the next save then.
    static constexpr std::chrono::seconds kLockPatience{10};

    explicit StateFile(std::string path) : path_(std::move(path)) {}

    // Called once when a save finds the lock held, before it waits; `giveUp` ends a wait early.
    void onLockWait(std::function<void()> waiting, std::function<bool()> giveUp) {
        lockWait_ = platform::LockWait{kLockPatience, std::move(waiting), std::move(giveUp)};
    }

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
    // leave the file with the next save. Returns their addresses. A pending record has no file
    // yet and stays.
    std::vector<std::string> dropGone();

    // Appends this run's changes since the last successful save to the journal, under the lock:
    // one short write, cheap enough for every change. A lock that another run holds for longer
    // than a moment leaves the changes for the next save, and is no failure: the run goes on.
    // False with `error` when the journal could not be written; the changes are kept then too.
    bool save(std::string& error);

    // Waits for the lock as onLockWait says, saves, then folds the journal into the state file:
    // the state on disk with every journal line laid over it is written to a temporary file,
    // flushed to disk and renamed over the old one, so that a crash leaves the old state or the
    // new one whole; then the journal is emptied (lines read again over the new state change
    // nothing).
    bool compact(std::string& error);

    // The files that records name, pending or complete.
    std::set<std::string> recordedPaths() const;

    // True while changes wait for a save that succeeds.
    bool unsaved() const { return !changed_.empty() || !dropped_.empty(); }

    // The lock file and the journal beside the state file.
    std::string lockPath() const { return path_ + ".lock"; }
    std::string journalPath() const { return path_ + ".journal"; }

private:
    int lock(platform::UniqueFd& held, const platform::LockWait& wait, std::string& error) const;
    // Appends the changes under the lock held.
    bool append(std::string& error);
    // The lines of this run's changes, in the journal's form.
    std::string journalLines() const;

    std::string path_;
    platform::LockWait lockWait_{kLockPatience, {}, {}};
    std::map<std::string, ResumeFigures> files_;
    std::set<std::string> changed_;  // addresses set since the last successful save
    std::set<std::string> dropped_;  // addresses dropped since the last successful save
};
