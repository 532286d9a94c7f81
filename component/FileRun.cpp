#include "component/FileRun.h"

#include <exception>
#include <optional>
#include <utility>

#include "component/Checksum.h"
#include "component/DownItem.h"
#include "component/JobMessages.h"
#include "component/Resume.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "support/OnExit.h"
#include "support/Text.h"

FileRun::FileRun(DownItem& file, const RunContext& context)
    : file_(file),
      context_(context),
      stop_(*context.stop),
      target_(context.writer, context.folder),
      progress_(context.settings.filePart),
      retries_(context.settings.retry, *context.stop) {
    tick_ = context.timer.tick.connect([this] { progress_.sample(file_.lenLoc); });
}

bool FileRun::run() {
    try {
        const RunEnd end = fetch();
        report(end);
        return end.kind == RunEnd::Kind::Stopped;
    } catch (const std::exception& error) {
        // The run still ends: a lost token would stall the queue for good.
        VLOG_DEBUG("下载异常:" << error.what());
        return stop_.requested();
    }
}

void FileRun::refuse(const DownItem& file) {
    JobMessages::error(file,
                       transferFailure(0, "no thread could be started"));
}

FileRun::RunEnd FileRun::fetch() {
    if (std::optional<JobFailure> refused = checksumRefusal(file_)) {
        return RunEnd{RunEnd::Kind::Failed, 0, false, std::move(*refused)};
    }
    return checked(transfer());
}

// A file whose checksum differs is not complete, whatever brought it whole to the disk.
FileRun::RunEnd FileRun::checked(RunEnd end) const {
    if (end.kind != RunEnd::Kind::Complete || end.unchanged) {
        return end;
    }
    if (std::optional<JobFailure> failure = checksumFailure(file_)) {
        return RunEnd{RunEnd::Kind::Failed, 0, false, std::move(*failure)};
    }
    return end;
}

FileRun::RunEnd FileRun::transfer() {
    const std::int64_t asked = file_.lenLoc;
    checkResume(file_);
    if (asked > 0 && file_.lenLoc == 0) {
        wentBack_ = file_.lenSvr > 0 ? protocol::kRestartLocal : protocol::kRestartNoLength;
    }
    if (resumeIsComplete(file_)) {
        return RunEnd{RunEnd::Kind::Complete, 0, false, {}};
    }
    const std::uint32_t startTick = platform::tickCount();
    const AttemptResult result = retries_.run([this] { return transferOrStartOver(); }, file_);
    switch (result.end) {
        case AttemptEnd::Stopped:
            return RunEnd{RunEnd::Kind::Stopped, 0, false, {}};
        case AttemptEnd::Unchanged:
            return RunEnd{RunEnd::Kind::Complete, 0, true, {}};
        case AttemptEnd::Complete:
            break;
        default:
            target_.removeUnwritten(file_);
            return RunEnd{RunEnd::Kind::Failed, 0, false, result.failure};
    }
    const double seconds = (platform::tickCount() - startTick) / 1000.0;
    return RunEnd{RunEnd::Kind::Complete, static_cast<std::int32_t>(seconds), false, {}};
}

AttemptResult FileRun::transferOrStartOver() {
    const auto once = [this] { return transferOnce(); };
    const AttemptResult first = transferParts(once, nextPart_);
    if (first.end != AttemptEnd::StartOver) {
        return first;
    }
    // The bytes on disk are of another version of the file: they are never joined to it.
    VLOG_DEBUG("服务器文件已改变,从头下载");
    file_.lenLoc = 0;
    wentBack_ = protocol::kRestartChanged;
    const AttemptResult again = transferParts(once, nextPart_);
    if (again.end != AttemptEnd::StartOver) {
        return again;
    }
    return AttemptResult{AttemptEnd::Failed,
                         transferFailure(0, "the server's file changed"),
                         false};
}

AttemptResult FileRun::transferOnce() {
    // The speed counts only what this run receives, not the bytes a resume starts from.
    progress_.restart(file_.lenLoc);
    TransferAttempt attempt(file_, context_.settings, stop_.flag());
    connect(attempt);
    // Undone in reverse on every way out, a throw included: no stop or tick may reach the
    // attempt once it is gone.
    const RunStop::Hook cancel(stop_, [&attempt] { attempt.cancel(); });
    const Korbex::OnExit stopTicks([this] { context_.timer.stopAndWait(); });
    // The first tick is taken here and the timer's own come a second later: the calculator takes
    // no sample within a second of its restart, so a tick at once on the timer's thread would only
    // cost a wake of that thread for every small file.
    progress_.sample(file_.lenLoc);
    context_.timer.startAfterPeriod();

    const bool arrived = attempt.run(file_.fileUrl);

    context_.timer.stopAndWait();
    // Only a body to the end of the file makes it whole; a shorter part leaves it unfinished.
    const bool whole = arrived && !attempt.failed() && attempt.reachesFileEnd();
    std::optional<std::string> closeFault;
    if (!target_.close(file_, whole, attempt.serverTime())) {
        closeFault = target_.faultText();
    }
    attempt.uncountPastRange(file_);
    return attempt.judge(arrived, closeFault, file_, stop_.requested());
}

void FileRun::connect(TransferAttempt& attempt) {
    HttpDowner& engine = attempt.engine();
    engine.sigBegin.connect([this, &attempt] { onBegin(attempt); });
    engine.sigData.connect(
        [this, &attempt](const char* data, std::uint32_t count) { onData(attempt, data, count); });
    engine.sigProgress.connect(
        [this, &attempt](std::uint32_t count) { onProgress(attempt, count); });
    engine.sigRecvSize.connect([this, &attempt](std::int64_t length) { onSize(attempt, length); });
    engine.sigRange.connect(
        [this, &attempt](std::int64_t first, std::int64_t last, std::int64_t total) {
            onRange(attempt, first, last, total);
        });
    engine.sigRecvName.connect(
        [this, &attempt](const std::u16string& name) { onName(attempt, name); });
}

void FileRun::report(const RunEnd& end) const {
    switch (end.kind) {
        case RunEnd::Kind::Complete:
            JobMessages::complete(file_, end.seconds, end.unchanged);
            break;
        case RunEnd::Kind::Failed:
            JobMessages::error(file_, end.failure);
            break;
        case RunEnd::Kind::Stopped:
            break;
    }
}

void FileRun::onBegin(TransferAttempt& attempt) {
    const BodyStart bodyStart = attempt.acceptBody();
    if (bodyStart == BodyStart::Refused || bodyStart == BodyStart::Changed) {
        return;
    }
    if (bodyStart == BodyStart::FromZero) {
        // A whole body spliced onto the old bytes would corrupt the file: start it over.
        VLOG_DEBUG("服务器未按范围应答,从头下载");
        if (file_.lenLoc > 0) {
            wentBack_ = protocol::kRestartWhole;
        }
        file_.lenLoc = 0;
        progress_.restart(0);
    }
    if (!openForBody(attempt, bodyStart)) {
        return;
    }
    file_.validator = attempt.validator();
    target_.keepMarks(file_, file_.validator);
    // Told before the body begins, so that the page does not take the body for a resume.
    if (const std::string cause = std::exchange(wentBack_, std::string()); !cause.empty()) {
        Json::Value message = JobMessages::progress(file_, progress_.speed());
        message["restart"] = cause;
        JobMessages::send(std::move(message));
    }
    if (!begunBefore()) {
        JobMessages::begin(file_);
    }
}

bool FileRun::openForBody(const TransferAttempt& attempt, BodyStart bodyStart) {
    std::string reason;
    if (target_.claimAndOpen(file_, bodyStart == BodyStart::FromZero, attempt.expectation(),
                             reason)) {
        return true;
    }
    stop_.request();
    JobMessages::error(file_, localFailure(attempt.status(), reason));
    return false;
}

void FileRun::onData(TransferAttempt& attempt, const char* data, std::uint32_t count) {
    if (!target_.isOpen() || attempt.failed()) {
        return;
    }
    if (!target_.write(file_, data, count)) {
        VLOG_DEBUG("写入文件失败");
        attempt.fail(target_.faultText(), protocol::kOpenError);
    }
}

void FileRun::onBlockEnd(TransferAttempt& attempt) {
    if (!target_.isOpen() || attempt.failed() || !progress_.passCheckpoint(file_.lenLoc)) {
        return;
    }
    if (!target_.saveForPart(file_)) {
        VLOG_DEBUG("写入文件失败");
        attempt.fail(target_.faultText(), protocol::kOpenError);
        return;
    }
    if (!stop_.requested()) {
        JobMessages::part(file_);
    }
}

void FileRun::onProgress(TransferAttempt& attempt, std::uint32_t count) {
    // 0 ends a block: a checkpoint, when one is due, comes before the block's progress.
    if (count == 0) {
        onBlockEnd(attempt);
    }
    progress_.sample(file_.lenLoc);
    // Still sent after a failed write: it carries the corrected lenLoc to the page.
    if (stop_.requested()) {
        return;
    }
    JobMessages::send(JobMessages::progress(file_, progress_.speed()));
}

void FileRun::onSize(TransferAttempt& attempt, std::int64_t length) {
    attempt.takeLength(length);
    // Only the answer with the whole file tells its length, and then the server's word stands
    // over the page's; a part's Content-Length is the part's, its Content-Range tells the total.
    if (!attempt.answeredWhole()) {
        return;
    }
    const std::int64_t told = length == HttpDowner::kUnknownLength ? 0 : length;
    if (file_.lenSvr <= 0 || file_.lenSvr != told) {
        takeFileLength(told);
    }
}

void FileRun::takeFileLength(std::int64_t length) {
    file_.lenSvr = length;
    JobMessages::receivedSize(file_.id, length);
}

void FileRun::onRange(TransferAttempt& attempt, std::int64_t first, std::int64_t last,
                      std::int64_t total) {
    attempt.takeRange(first, last, total);
    if (file_.lenSvr <= 0 && total > 0 && attempt.answeredPart()) {
        takeFileLength(total);
    }
}

void FileRun::onName(TransferAttempt& attempt, const std::u16string& name) {
    VLOG_DEBUG("接收到服务器文件名称：" << Korbex::wideToAnsi(name));
    if (attempt.notNewer(file_.ifModifiedSince)) {
        attempt.endUnchanged();
        return;
    }
    const bool chosenHere = file_.pathLoc.empty();
    const std::u16string used = file_.resolvePath(name, context_.folder);
    if (chosenHere && !chooseFreeName(attempt, used)) {
        return;
    }
    if (begunBefore()) {
        return;  // told once; a further try or part goes on where the first left off
    }
    JobMessages::receivedName(file_.id, used, file_.pathLoc);
}

bool FileRun::chooseFreeName(const TransferAttempt& attempt, const std::u16string& name) {
    std::u16string path;
    if (target_.createFree(name, path)) {
        file_.pathLoc = path;
        return true;
    }
    file_.pathLoc = platform::combinePath(context_.folder, name);  // where it was meant to go
    VLOG_DEBUG("无法创建文件:" << Korbex::wideToAnsi(file_.pathLoc));
    stop_.request();
    JobMessages::error(file_,
                       localFailure(attempt.status(), target_.faultText()));
    return false;
}
