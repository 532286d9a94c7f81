#include "component/DownloadTarget.h"

#include <unistd.h>

#include <limits>
#include <utility>

#include "component/DownItem.h"
#include "component/FileTime.h"
#include "component/LocalName.h"
#include "component/Resume.h"
#include "component/Validator.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

DownloadTarget::DownloadTarget(Korbex::IO::FileWriter& writer, std::u16string folder)
    : writer_(writer), folder_(std::move(folder)) {}

DownloadTarget::~DownloadTarget() {
    // A run that ended by a throw leaves the file to this close, which writes the buffer out.
    if (writer_.isOpen()) {
        applyDeferredMarks();
    }
    // Closed before the claim goes: no buffered byte may reach a path that another run may hold
    // by then.
    writer_.close();
}

bool DownloadTarget::createFree(const std::u16string& name, std::u16string& path) {
    if (!createFreeFile(writer_, folder_, name, path, folder_)) {
        return false;
    }
    createdOpen_ = true;
    createdPath_ = path;
    return true;
}

bool DownloadTarget::claimAndOpen(DownItem& file, bool fromZero,
                                  const ResumeExpectation& expected, std::string& reason) {
    claim_.reset();  // an earlier try's claim on the same path goes first
    const bool created = std::exchange(createdOpen_, false);
    claim_ = created ? std::make_unique<TargetClaim>(file.pathLoc, writer_.descriptor())
                     : std::make_unique<TargetClaim>(file.pathLoc);
    if (!claim_->held()) {
        VLOG_DEBUG("另一任务正在写入同一文件:" << Korbex::wideToAnsi(file.pathLoc));
        reason = "another download is writing the same file";
        writer_.close();
        return false;
    }
    // A file created here holds nothing yet, and open() would mark it at once.
    if (created ? writer_.seek(0, 0) : open(file, fromZero, expected)) {
        marksDeferred_ = created;
        savedLen_ = file.lenLoc;
        return true;
    }
    reason = faultText();
    writer_.close();
    return false;
}

bool DownloadTarget::open(DownItem& file, bool fromZero, const ResumeExpectation& expected) {
    refusal_.clear();
    const std::int64_t offset = file.lenLoc;
    // A file that is there is opened without emptying it: its marks are read first, and a start
    // from zero gives up its bytes only once they are known to be the download's.
    const bool kept = (fromZero || offset == 0) && !file.pathIsNew &&
                      writer_.open(file.pathLoc, u"rb+", rootFor(file.pathLoc));
    if (!kept && !openOwn(file, openMode(offset))) {
        return false;  // nothing is open; the writer keeps why
    }
    const bool checked = !(kept || offset > 0) || isThePartial(expected, offset);
    if (!checked || (kept && !fromZero && !writer_.cutAt(0)) || !writer_.seek(offset, 0)) {
        writer_.close();
        return false;
    }
    markUnfinished(file.pathLoc, true);
    marked_ = true;
    keptIdentity_.reset();
    savedLen_ = offset;
    return true;
}

// Checked on the descriptor, after the server answered: a file put at the path since the request
// went out, or written over since the download left it, is never written into.
bool DownloadTarget::isThePartial(const ResumeExpectation& expected, std::int64_t offset) {
    const int fd = writer_.descriptor();
    const std::optional<FileIdentity> now = identityOf(fd);
    const std::optional<FileIdentity> kept = keptIdentity(fd);
    const std::string validator = readValidator(fd);
    if (!now || (expected.inode && *expected.inode != now->inode) ||
        (offset > 0 && !validator.empty() && validator != expected.validator)) {
        refusal_ = "the file at pathLoc was replaced while the request was under way";
    } else if (kept && !stillTheSame(*kept, *now)) {
        refusal_ = "the file at pathLoc was changed since the download left it";
    }
    return refusal_.empty();
}

bool DownloadTarget::createEmpty(DownItem& file) {
    if (!openOwn(file, u"wb") || !writer_.close()) {
        writer_.close();
        return false;
    }
    return true;
}

// A path that was free when the entry was added is made exclusively: a file found there now (the
// user's, another process's download, or one of this folder whose name differs only in case on a
// file system that ignores case) is not this entry's, and is left as it is.
bool DownloadTarget::openOwn(DownItem& file, const std::u16string& mode) {
    const std::u16string root = rootFor(file.pathLoc);
    appeared_ = false;
    refusal_.clear();
    if (!file.pathIsNew) {
        return writer_.open(file.pathLoc, mode, root);
    }
    if (!writer_.open(file.pathLoc, u"wbx", root)) {
        appeared_ = writer_.error().fault == Korbex::IO::FileFault::Exists;
        return false;
    }
    file.pathIsNew = false;  // the entry's own file from now on, for its further tries too
    return true;
}

void DownloadTarget::keepMarks(const DownItem& file, const std::string& validator) {
    if (marksDeferred_) {
        deferredValidator_ = validator;
        return;
    }
    keepValidator(file.pathLoc, validator);
}

// A file created here is marked only once bytes of it may reach the disk: a small file that
// arrives whole stays in the writer's buffer until it is complete, and never needs the marks, nor
// their removal.
void DownloadTarget::applyDeferredMarks() {
    if (!std::exchange(marksDeferred_, false)) {
        return;
    }
    keepValidator(createdPath_, deferredValidator_);
    markUnfinished(createdPath_, true);
    marked_ = true;
    keptIdentity_.reset();
}

void DownloadTarget::keepIdentityAfterWrite() {
    if (!marked_) {
        return;
    }
    const std::optional<FileIdentity> now = identityOf(writer_.descriptor());
    // Kept again only when a write reached the file: the buffer takes most of them.
    const bool unchanged = keptIdentity_ && now && now->length == keptIdentity_->length &&
                           now->modifiedNs == keptIdentity_->modifiedNs;
    if (now && !unchanged && keepIdentity(writer_.descriptor())) {
        keptIdentity_ = now;
    }
}

bool DownloadTarget::write(DownItem& file, const char* data, std::uint32_t count) {
    // The created file holds no byte before lenLoc that has left the writer's buffer.
    if (marksDeferred_ &&
        static_cast<std::uint64_t>(file.lenLoc) + count >= Korbex::IO::FileWriter::kBufferSize) {
        applyDeferredMarks();
    }
    if (count == 0) {
        return true;
    }
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        !writer_.write(data, static_cast<std::int32_t>(count))) {
        file.lenLoc = savedLen_;
        return false;
    }
    file.lenLoc += count;
    keepIdentityAfterWrite();
    return true;
}

bool DownloadTarget::saveForPart(DownItem& file) {
    applyDeferredMarks();
    if (!writer_.flush()) {
        file.lenLoc = savedLen_;
        return false;
    }
    keepIdentityAfterWrite();
    savedLen_ = file.lenLoc;
    return true;
}

bool DownloadTarget::close(DownItem& file, bool whole, std::int64_t serverTime) {
    createdOpen_ = false;
    if (!writer_.isOpen()) {
        return true;
    }
    if (!whole) {
        applyDeferredMarks();  // the close writes what the buffer holds
        if (writer_.flush()) {
            keepIdentityAfterWrite();
        }
    }
    marked_ = false;
    if (whole && !stillAtItsPath(file)) {
        writer_.close();
        file.lenLoc = 0;
        return false;
    }
    const bool cut = !whole || writer_.cutAt(file.lenLoc);
    if (!writer_.close() || !cut) {
        applyDeferredMarks();  // some of the bytes may be on disk
        file.lenLoc = savedLen_;
        return false;
    }
    savedLen_ = file.lenLoc;
    if (!whole) {
        return true;
    }
    if (!std::exchange(marksDeferred_, false)) {
        keepValidator(file.pathLoc, "");
        markUnfinished(file.pathLoc, false);
        dropIdentity(file.pathLoc);
    }
    setModifiedTime(file.pathLoc, serverTime);
    return true;
}

// A file removed or replaced while it was written holds its bytes where nobody finds them: no
// complete file may be reported then.
bool DownloadTarget::stillAtItsPath(const DownItem& file) {
    std::string path;
    const std::optional<FileIdentity> open = identityOf(writer_.descriptor());
    const std::optional<FileIdentity> named =
        platform::toSystemPath(file.pathLoc, path) ? identityOf(path) : std::nullopt;
    if (open && named && open->inode == named->inode && open->device == named->device) {
        return true;
    }
    refusal_ = "the file at pathLoc was removed or replaced while it was written";
    return false;
}

std::string DownloadTarget::faultText() const {
    if (!refusal_.empty()) {
        return refusal_;
    }
    if (appeared_ && writer_.error().fault == Korbex::IO::FileFault::Exists) {
        return "a file appeared at pathLoc after the entry was added";
    }
    return Korbex::IO::reasonText(writer_.error());
}

void DownloadTarget::removeUnwritten(const DownItem& file) {
    std::string name;
    if (!createdPath_.empty() && file.lenLoc == 0 && Korbex::IO::fileSize(createdPath_) == 0 &&
        platform::toSystemPath(createdPath_, name)) {
        ::unlink(name.c_str());
    }
}

std::u16string DownloadTarget::rootFor(const std::u16string& path) const {
    // Only a path below the download folder has one; a page may name a file elsewhere.
    const bool below = !folder_.empty() && path.size() > folder_.size() + 1 &&
                       path.compare(0, folder_.size(), folder_) == 0 &&
                       (folder_.back() == u'/' || path[folder_.size()] == u'/');
    return below ? folder_ : std::u16string();
}
