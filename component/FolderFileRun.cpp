#include "component/FolderFileRun.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "component/Checksum.h"
#include "component/DownloadTarget.h"
#include "component/FdDownItem.h"
#include "component/JobMessages.h"
#include "component/Resume.h"
#include "component/RunProgress.h"
#include "component/TargetClaim.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

FolderFileRun::FolderFileRun(FdDownItem& folder, DownItem& file, const RunContext& context,
                             RunProgress& progress)
    : folder_(folder),
      file_(file),
      context_(context),
      stop_(*context.stop),
      progress_(progress),
      retries_(context.settings.retry, *context.stop) {}

void FolderFileRun::run() {
    if (checksumRefusal(file_)) {
        ++folder_.errors;
        return;
    }
    checkResume(file_);
    // A file already whole on disk needs no request: a range from its end would be refused.
    if (!resumeIsComplete(file_)) {
        const AttemptResult result = retries_.run(
            [this] {
                checkResume(file_);
                return transferFile();
            },
            file_);
        if (result.end == AttemptEnd::Failed) {
            VLOG_DEBUG("文件下载失败:" << result.failure.failure.reason);
        }
        if (result.end != AttemptEnd::Complete) {
            ++folder_.errors;
            return;
        }
    }
    if (const std::optional<JobFailure> failure = checksumFailure(file_)) {
        VLOG_DEBUG("文件校验失败:" << failure->failure.reason);
        ++folder_.errors;
        return;
    }
    ++folder_.success;
    JobMessages::fileComplete(folder_, file_);
}

AttemptResult FolderFileRun::transferFile() {
    const TargetClaim claimed(file_.pathLoc);
    if (!claimed.held()) {
        return AttemptResult{
            AttemptEnd::Failed,
            localFailure(0, "another download is writing the same file"),
            false};
    }
    // Gone before the claim, even on a throw: it closes the file first.
    DownloadTarget target(context_.writer, context_.folder);
    const auto once = [this, &target] { return transfer(target); };
    AttemptResult result = transferParts(once, nextPart_);
    if (result.end != AttemptEnd::StartOver) {
        return result;
    }
    // The bytes on disk are of another version of the file: they are never joined to it.
    countInFolder(-file_.lenLoc);
    file_.lenLoc = 0;
    result = transferParts(once, nextPart_);
    if (result.end == AttemptEnd::StartOver) {
        return AttemptResult{AttemptEnd::Failed,
                             transferFailure(0, "the server's file changed"),
                             false};
    }
    return result;
}

AttemptResult FolderFileRun::transfer(DownloadTarget& target) {
    TransferAttempt attempt(file_, context_.settings, stop_.flag());
    connect(attempt, target);
    // Cleared on every way out, so that a stop never reaches an attempt that is gone.
    const RunStop::Hook cancel(stop_, [&attempt] { attempt.cancel(); });

    const bool arrived = attempt.run(file_.fileUrl);

    const std::int64_t unsaved = file_.lenLoc;
    // Only a body to the end of the file makes it whole; a shorter part leaves it unfinished.
    const bool whole = arrived && !attempt.failed() && attempt.reachesFileEnd();
    const bool closed = target.close(file_, whole, attempt.serverTime());
    attempt.uncountPastRange(file_);
    countInFolder(file_.lenLoc - unsaved);
    const std::optional<std::string> closeFault =
        closed ? std::nullopt : std::optional<std::string>(target.faultText());
    return attempt.judge(arrived, closeFault, file_, stop_.requested());
}

void FolderFileRun::connect(TransferAttempt& attempt, DownloadTarget& target) {
    HttpDowner& engine = attempt.engine();
    engine.sigBegin.connect([this, &attempt, &target] { onBegin(attempt, target); });
    engine.sigData.connect([this, &attempt, &target](const char* data, std::uint32_t count) {
        onData(attempt, target, data, count);
    });
    engine.sigProgress.connect([this, &attempt, &target](std::uint32_t count) {
        // 0 ends a block: a checkpoint, when one is due, comes before the block's progress.
        if (count == 0) {
            onBlockEnd(attempt, target);
        }
        onProgress();
    });
    engine.sigRecvSize.connect([this, &attempt](std::int64_t length) { onSize(attempt, length); });
    engine.sigRange.connect([&attempt](std::int64_t first, std::int64_t last, std::int64_t total) {
        attempt.takeRange(first, last, total);
    });
    engine.sigRecvName.connect([this](const std::u16string& name) { onName(name); });
}

void FolderFileRun::onBegin(TransferAttempt& attempt, DownloadTarget& target) {
    const BodyStart bodyStart = attempt.acceptBody();
    if (bodyStart == BodyStart::Refused || bodyStart == BodyStart::Changed) {
        return;
    }
    if (bodyStart == BodyStart::FromZero) {
        // A whole body spliced onto the old bytes would corrupt the file: start it over.
        VLOG_DEBUG("服务器未按范围应答,从头下载");
        countInFolder(-file_.lenLoc);
        file_.lenLoc = 0;
    }
    // Opened only now that the response is accepted: a failed request leaves the file as it was.
    if (!target.open(file_, bodyStart == BodyStart::FromZero, attempt.expectation())) {
        VLOG_DEBUG("无法打开文件:" << Korbex::wideToAnsi(file_.pathLoc));
        attempt.fail(target.faultText(), protocol::kOpenError);
        return;
    }
    file_.validator = attempt.validator();
    target.keepMarks(file_, file_.validator);
    if (retries_.retrying() || nextPart_) {
        return;  // told once; a further try or part goes on where the first left off
    }
    JobMessages::fileBegin(folder_, file_);
}

void FolderFileRun::onData(TransferAttempt& attempt, DownloadTarget& target, const char* data,
                           std::uint32_t count) {
    if (!target.isOpen() || attempt.failed()) {
        return;
    }
    const std::int64_t before = file_.lenLoc;
    const bool written = target.write(file_, data, count);
    countInFolder(file_.lenLoc - before);
    if (!written) {
        VLOG_DEBUG("写入文件失败");
        attempt.fail(target.faultText(), protocol::kOpenError);
    }
}

void FolderFileRun::onBlockEnd(TransferAttempt& attempt, DownloadTarget& target) {
    if (!target.isOpen() || attempt.failed() || !progress_.passCheckpoint(folder_.lenLoc)) {
        return;
    }
    const std::int64_t unsaved = file_.lenLoc;
    const bool saved = target.saveForPart(file_);
    countInFolder(file_.lenLoc - unsaved);
    if (!saved) {
        VLOG_DEBUG("写入文件失败");
        attempt.fail(target.faultText(), protocol::kOpenError);
        return;
    }
    if (!stop_.requested()) {
        JobMessages::filePart(folder_, file_);
    }
}

void FolderFileRun::onProgress() {
    progress_.sample(folder_.lenLoc);
    if (stop_.requested()) {
        return;
    }
    JobMessages::folderProgress(folder_, file_, progress_.speed());
}

void FolderFileRun::onSize(TransferAttempt& attempt, std::int64_t length) {
    attempt.takeLength(length);
    if (length >= 0 && attempt.answeredWhole()) {
        file_.lenSvr = length;  // a whole file is as long as the server says
    }
    if (folder_.lenSvr >= 1) {
        return;  // the folder's total stands; a file's length is not kept
    }
    JobMessages::receivedSize(folder_.id, std::max<std::int64_t>(length, 0));  // 0: chunked
}

void FolderFileRun::onName(const std::u16string& name) {
    // The files' paths were fixed when the folder was read; the name only goes to the page.
    VLOG_DEBUG("本地文件路径：" << Korbex::wideToAnsi(folder_.pathLoc));
    JobMessages::receivedName(folder_.id, name, folder_.pathLoc);
}

void FolderFileRun::countInFolder(std::int64_t change) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(folder_.lenLoc.load(), change, &sum)) {
        // Only a page's figures get this far.
        sum = change > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    }
    folder_.lenLoc = std::max<std::int64_t>(std::min(sum, folder_.lenSvr.load()), 0);
}
