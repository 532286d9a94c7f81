#pragma once
// The file a run writes: the writer (the worker's, whose buffer lives as long as the worker), the
// claim on the path, the marks kept with the file (its validator, the unfinished mark) and the
// length known to be on disk. Gone with the run: it closes the file, then lets the claim go.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "component/Resume.h"
#include "component/TargetClaim.h"
#include "component/Validator.h"
#include "support/FileWriter.h"

class DownItem;

class DownloadTarget {
public:
    // `folder`: the run's download folder, below which every folder is entered without following
    // links.
    DownloadTarget(Korbex::IO::FileWriter& writer, std::u16string folder);
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    // Creates the first free variant of `name` in the folder exclusively and keeps it open for the
    // body; `path` names it. The marks of such a file wait until bytes of it may reach the disk.
    bool createFree(const std::u16string& name, std::u16string& path);
    // Claims the path of `file` and opens it for a body that starts at lenLoc (at 0 when
    // `fromZero`: then the old bytes are kept until new ones cover them). A path that was free when
    // the entry was added (pathIsNew) is created exclusively. The bytes already there are kept
    // only in the file that `expected` describes and whose kept identity still holds. False with
    // `reason`, nothing open, when another download holds the path, a file appeared at a path that
    // was free, or the file cannot be opened or is not the one to resume.
    bool claimAndOpen(DownItem& file, bool fromZero, const ResumeExpectation& expected,
                      std::string& reason);
    // Opens `file`, whose path the caller holds, as claimAndOpen does.
    bool open(DownItem& file, bool fromZero, const ResumeExpectation& expected);
    // Creates the empty file at the path of `file`, exclusively when the path was free.
    bool createEmpty(DownItem& file);

    bool isOpen() const { return writer_.isOpen(); }
    // Keeps `validator` beside the bytes, so that a resume can tell whether the server's file is
    // still this one.
    void keepMarks(const DownItem& file, const std::string& validator);
    // Writes one piece of the body and counts it in lenLoc. When the file does not take it all,
    // lenLoc falls back to what is known to be on disk, since buffered bytes may be lost too.
    bool write(DownItem& file, const char* data, std::uint32_t count);
    // Flushes before a checkpoint is reported, as the page saves its figures at that moment.
    bool saveForPart(DownItem& file);
    // Closes a target that is open; a failed close also counts as a failed write. A file whose
    // body came `whole` is cut to its length, since old bytes may lie beyond it, loses the
    // validator that only a partial file needs, and takes the server's modification time.
    bool close(DownItem& file, bool whole, std::int64_t serverTime);
    // Why the last call failed, for "down_error" and the log.
    std::string faultText() const;
    // Removes the file this target created when nothing of it was written, so that a refused
    // download leaves nothing behind.
    void removeUnwritten(const DownItem& file);

private:
    // Opens the path of `file` with `mode`, or creates it exclusively when it was free when the
    // entry was added; then the path is the entry's own.
    bool openOwn(DownItem& file, const std::u16string& mode);
    // The folder below which `path` lies, or none for a path elsewhere.
    std::u16string rootFor(const std::u16string& path) const;
    // Marks the created file, whose marks were deferred, now that bytes of it may be on disk.
    void applyDeferredMarks();
    // Whether the file just opened is the one to resume into; `refusal_` tells why not.
    bool isThePartial(const ResumeExpectation& expected, std::int64_t offset);
    // Whether the path still names the open file; `refusal_` tells why not.
    bool stillAtItsPath(const DownItem& file);
    // Keeps the file's identity once a write changed its length, so that a file written over in
    // place by anyone else no longer matches.
    void keepIdentityAfterWrite();

    Korbex::IO::FileWriter& writer_;
    const std::u16string folder_;
    std::unique_ptr<TargetClaim> claim_;
    std::int64_t savedLen_ = 0;  // lenLoc when its bytes were last known to be on disk
    // Open on a file created under a free name, not claimed yet.
    bool createdOpen_ = false;
    // The marks of the created file wait for its first bytes on disk; the validator to keep.
    bool marksDeferred_ = false;
    std::string deferredValidator_;
    std::u16string createdPath_;
    bool marked_ = false;             // the open file carries the marks of this download
    std::optional<FileIdentity> keptIdentity_;  // the identity kept last by this target
    std::string refusal_;             // why the file opened was not the one to resume
    // The last open found a file at a path that was free when the entry was added.
    bool appeared_ = false;
};
