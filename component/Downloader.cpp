#include "component/Downloader.h"

#include <unistd.h>

#include <filesystem>
#include <limits>
#include <utility>

#include "component/ByteText.h"
#include "component/FileTime.h"
#include "component/LocalName.h"
#include "component/TaskMgr.h"
#include "component/Validator.h"
#include "component/Settings.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "src/Network/down/HeaderValues.h"
#include "src/Network/down/HttpDowner.h"
#include "src/Network/down/HttpHeader.h"
#include "support/OnExit.h"
#include "support/Text.h"
#include "support/WorkerThreads.h"

namespace {

constexpr std::int32_t kWhole = 200;
constexpr std::int32_t kPartial = 206;
constexpr std::int32_t kNotModified = 304;
constexpr std::int32_t kRangeNotSatisfiable = 416;

std::string byteText(std::int64_t count) {
    return Korbex::wideToUtf8(formatByteSize(count));
}

void removeFile(const std::u16string& path) {
    std::string name;
    if (platform::toSystemPath(path, name)) {
        ::unlink(name.c_str());
    }
}

}  // namespace

Downloader::Downloader()
    : stopFlag(std::make_shared<std::atomic<bool>>(false)),
      progress(shownLoc, shownSvr, speedValue) {}

Downloader::~Downloader() = default;

std::shared_ptr<Downloader> Downloader::getSelf() {
    return weak_from_this().lock();
}

void Downloader::start() {
    resetForRun();
    const std::shared_ptr<Downloader> self = getSelf();
    const std::shared_ptr<DownItem> file = item;
    const Token token = doneEvent;
    if (!self || !file) {
        VLOG_DEBUG("任务无法启动:没有任务对象或下载项");
        endRun(file, token);
        return;
    }
    if (!Korbex::Threading::runDetached([self, file, token] { self->runDownload(file, token); })) {
        VLOG_DEBUG("任务无法启动:无法创建线程");
        sendError(*file, Failure{kTransferError, 0, "no thread could be started"});
        endRun(file, token, false);
    }
}

void Downloader::stop() {
    VLOG_DEBUG("停止任务");
    stopFlag->store(true);
    const std::lock_guard lock(stopHookLock);
    if (stopHook) {
        stopHook();
        stopHook = nullptr;
    }
}

void Downloader::resetForRun() {
    partMark = 0;
    speedCalc.reset(0);
    stopFlag->store(false);
}

void Downloader::endRun(const std::shared_ptr<DownItem>& file, const Token& token, bool stopped) {
    // Every message of the run reaches the page before the slot is handed back: once the token
    // is set the queue may report its end, and a page that clears its table then must hear
    // nothing more. The messages were only queued as they were sent; settling waits for them.
    if (stopped && file) {
        sendStopped(*file);
    }
    TaskMgr::instance().settle();
    finished(getSelf());
    if (token && token->handle) {
        token->handle->set();
    }
    runEnded(getSelf());
}

void Downloader::endRun(const std::shared_ptr<DownItem>& file, const Token& token) {
    endRun(file, token, stopping());
}

void Downloader::setStopHook(std::function<void()> hook) {
    const std::lock_guard lock(stopHookLock);
    stopHook = std::move(hook);
}

void Downloader::clearStopHook() {
    const std::lock_guard lock(stopHookLock);
    stopHook = nullptr;
}

void Downloader::abortTransfer() {
    transferFailed = true;
    const std::lock_guard lock(stopHookLock);
    if (stopHook) {
        stopHook();
    }
}

void Downloader::failTransfer(std::string reason, std::uint32_t code) {
    if (!failure) {
        const std::int32_t status = response.engine != nullptr ? response.engine->status() : 0;
        failure = Failure{code, status, std::move(reason)};
    }
    abortTransfer();
}

Downloader::Failure Downloader::failureOf(const HttpDowner& engine) const {
    if (failure) {
        return *failure;
    }
    const std::string& reason = engine.reason();
    return Failure{kTransferError, engine.status(),
                   reason.empty() ? "the transfer ended before the end of the file" : reason};
}

bool Downloader::startsOver(const HttpDowner& engine) const {
    return response.requested > 0 && (changed || engine.status() == kRangeNotSatisfiable);
}

void Downloader::ensureTickConnected() {
    std::call_once(tickConnected_, [this] { timer.tick.connect([this] { onTick(); }); });
}

std::string Downloader::buildHeaders(const DownItem& file) {
    HttpHeader header;
    header.remove("Content-Type");
    header.remove("Accept");
    header.range(file.lenLoc);
    if (file.lenLoc > 0) {
        // The part is sent only if the server's file is still the one the bytes came from;
        // otherwise the whole new file comes, which starts the file over.
        header.set("If-Range", readValidator(file.pathLoc));
    } else if (file.ifModifiedSince > 0) {
        header.set("If-Modified-Since", Network::httpDate(file.ifModifiedSince));
    }
    header.cookie(Settings::instance().cookie());
    return header.build();
}

void Downloader::watchResponse(const HttpDowner& engine, const DownItem& file) {
    const std::string validator = file.lenLoc > 0 ? readValidator(file.pathLoc) : std::string();
    response = Response{file.lenLoc, file.lenSvr, std::nullopt, 0, true, &engine, validator};
    changed = false;
}

BodyStart Downloader::judgeResponse() const {
    const std::int32_t status = response.engine != nullptr ? response.engine->status() : 0;
    const BodyStart start = judgeBody(ResponseStart{response.requested, status, response.rangeFirst,
                                                    response.rangeTotal, response.knownLength});
    // A server that ignores If-Range still names the version it sends: another one's part must
    // not be joined to the old bytes.
    const std::string& sent = response.sentValidator;
    if (start == BodyStart::AtResume && response.requested > 0 && !sent.empty() &&
        !response.engine->validator().empty() && response.engine->validator() != sent) {
        return BodyStart::Changed;
    }
    return start;
}

std::string Downloader::refusalReason() const {
    if (response.requested < 1) {
        return "the server sent part of the file to a request for all of it";
    }
    return "the server sent another part of the file than the one asked for";
}

void Downloader::takeLength(std::int64_t length) {
    response.lengthKnown = length != HttpDowner::kUnknownLength;
}

bool Downloader::openTarget(Korbex::IO::FileWriter& target, DownItem& file, bool keepBytes) {
    const std::int64_t offset = file.lenLoc;
    const std::u16string root = rootFor(file.pathLoc);
    const bool kept = keepBytes && target.open(file.pathLoc, u"rb+", root);
    if (!kept && !target.open(file.pathLoc, openMode(offset), root)) {
        return false;  // nothing is open; the writer keeps why
    }
    if (!target.seek(offset, 0)) {
        target.close();
        return false;
    }
    markUnfinished(file.pathLoc, true);
    savedLen = offset;
    return true;
}

bool Downloader::writeCounted(Korbex::IO::FileWriter& target, DownItem& file, const char* data,
                              std::uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        !target.write(data, static_cast<std::int32_t>(count))) {
        file.lenLoc = savedLen;
        return false;
    }
    file.lenLoc += count;
    return true;
}

bool Downloader::passCheckpoint(std::int64_t count) {
    if (!checkpointDue(count, partMark, Settings::instance().filePart())) {
        return false;
    }
    partMark = count;
    return true;
}

bool Downloader::saveForPart(Korbex::IO::FileWriter& target, DownItem& file) {
    if (!target.flush()) {
        file.lenLoc = savedLen;
        return false;
    }
    savedLen = file.lenLoc;
    return true;
}

bool Downloader::closeTarget(Korbex::IO::FileWriter& target, DownItem& file, bool whole) {
    if (!target.isOpen()) {
        return true;
    }
    if (!whole) {
        applyDeferredMarks(file);  // the close writes what the buffer holds
    }
    const bool cut = !whole || target.cutAt(file.lenLoc);
    if (!target.close() || !cut) {
        applyDeferredMarks(file);  // some of the bytes may be on disk
        file.lenLoc = savedLen;
        return false;
    }
    savedLen = file.lenLoc;
    if (whole && !std::exchange(marksDeferred_, false)) {
        keepValidator(file.pathLoc, "");
        markUnfinished(file.pathLoc, false);
    }
    if (whole) {
        if (response.engine != nullptr) {
            setModifiedTime(file.pathLoc, response.engine->serverTime());
        }
    }
    return true;
}

std::u16string Downloader::downloadFolder() {
    return ::downloadFolder(Settings::instance().folder());
}

std::u16string Downloader::rootFor(const std::u16string& path) {
    const std::u16string folder = downloadFolder();
    // Only a path below the download folder has one; a page may name a file elsewhere.
    const bool below = !folder.empty() && path.size() > folder.size() + 1 &&
                       path.compare(0, folder.size(), folder) == 0 &&
                       (folder.back() == u'/' || path[folder.size()] == u'/');
    return below ? folder : std::u16string();
}

Json::Value Downloader::jobMessage(const char* name, std::int32_t id) {
    Json::Value message(Json::objectValue);
    message["name"] = name;
    message["id"] = id;
    return message;
}

void Downloader::send(Json::Value message) {
    TaskMgr::instance().send(message);
}

Json::Value Downloader::progressMessage(const DownItem& figures) {
    const std::int64_t loc = figures.lenLoc;
    shownLoc = loc;
    shownSvr = figures.lenSvr.load();
    Json::Value message = jobMessage("down_process", figures.id);
    message["percent"] = progress.percentText();
    message["time"] = progress.remainingText();
    message["lenLoc"] = Json::Int64{loc};
    message["sizeLoc"] = byteText(loc);
    message["sizeRecv"] = byteText(loc);
    message["speed"] = progress.speedText();
    return message;
}

void Downloader::runDownload(const std::shared_ptr<DownItem>& file, const Token& token) {
    // Read once, with the outcome: from `finished` on the object may serve another run.
    bool stopped = false;
    try {
        const RunEnd end = fetch(*file);
        stopped = end.kind == RunEnd::Kind::Stopped;
        report(*file, end);
    } catch (const std::exception& error) {
        // The run still ends below: a lost token would stall the queue for good.
        VLOG_DEBUG("下载异常:" << error.what());
        stopped = stopping();
    }
    writer.close();
    claim.reset();
    endRun(file, token, stopped);
}

Downloader::RunEnd Downloader::fetch(DownItem& file) {
    failure.reset();
    createdPath_.clear();
    wentBack_ = false;
    checkResume(file);
    if (resumeIsComplete(file)) {
        return RunEnd{RunEnd::Kind::Complete, 0};
    }
    const std::uint32_t startTick = platform::tickCount();
    const Attempt attempt = withRetries([this, &file] { return transferOrStartOver(file); }, file);
    if (attempt == Attempt::Stopped) {
        return RunEnd{RunEnd::Kind::Stopped, 0};
    }
    if (attempt == Attempt::Unchanged) {
        return RunEnd{RunEnd::Kind::Complete, 0, true};
    }
    if (attempt == Attempt::Failed) {
        if (!createdPath_.empty() && file.lenLoc == 0 && Korbex::IO::fileSize(createdPath_) == 0) {
            removeFile(createdPath_);
        }
        return RunEnd{RunEnd::Kind::Failed, 0};
    }
    const double seconds = (platform::tickCount() - startTick) / 1000.0;
    return RunEnd{RunEnd::Kind::Complete, static_cast<std::int32_t>(seconds)};
}

Downloader::Attempt Downloader::transferOrStartOver(DownItem& file) {
    const Attempt attempt = transferOnce(file);
    if (attempt != Attempt::StartOver) {
        return attempt;
    }
    // The bytes on disk are of another version of the file: they are never joined to it.
    VLOG_DEBUG("服务器文件已改变,从头下载");
    file.lenLoc = 0;
    wentBack_ = true;
    const Attempt again = transferOnce(file);
    if (again != Attempt::StartOver) {
        return again;
    }
    failure = Failure{kTransferError, 0, "the server's file changed"};
    return Attempt::Failed;
}

Downloader::Attempt Downloader::withRetries(const std::function<Attempt()>& once,
                                            const DownItem& file) {
    constexpr std::chrono::seconds kLongestPause{30};
    const int allowed = Settings::instance().retry();
    retrying_ = false;
    std::int64_t before = file.lenLoc;
    Attempt attempt = once();
    std::chrono::seconds pause{1};
    int left = allowed;
    while (attempt == Attempt::Failed && transient_) {
        // A try that brought bytes counts as progress: the tries and the pause start afresh, so a
        // server that cuts every connection still delivers a large file in the end.
        if (file.lenLoc > before) {
            left = allowed;
            pause = std::chrono::seconds{1};
        }
        if (left-- <= 0) {
            break;
        }
        VLOG_DEBUG("传输失败,稍后重试:" << failure.value_or(Failure{}).reason);
        if (!pauseBeforeRetry(pause)) {
            attempt = Attempt::Stopped;
            break;
        }
        pause = std::min(pause * 2, kLongestPause);
        failure.reset();
        retrying_ = true;
        before = file.lenLoc;
        attempt = once();
    }
    retrying_ = false;
    return attempt;
}

bool Downloader::pauseBeforeRetry(std::chrono::seconds pause) {
    // Set before the pause's lock is taken: stop() calls the hook under the hook's lock.
    setStopHook([this] {
        const std::lock_guard lock(pauseLock_);
        pauseWake_.notify_all();
    });
    bool stopped = false;
    {
        std::unique_lock lock(pauseLock_);
        stopped = pauseWake_.wait_for(lock, pause, [this] { return stopping(); });
    }
    clearStopHook();
    return !stopped;
}

Downloader::Attempt Downloader::transferOnce(DownItem& file) {
    transferFailed = false;
    unchanged_ = false;
    createdTarget_ = false;
    // The speed counts only what this run receives, not the bytes a resume starts from.
    speedCalc.reset(file.lenLoc);
    HttpDowner engine;
    engine.verb = u"GET";
    engine.stopFlag = stopFlag;
    engine.setMaxSpeed(Settings::instance().maxSpeed());
    connectHandlers(engine);
    engine.setHeaders(buildHeaders(file));
    watchResponse(engine, file);
    setStopHook([&engine] { engine.cancel(); });
    // On every way out, a throw included: no stop or tick may reach the engine once it is gone.
    const Korbex::OnExit letGo([this, &file] {
        if (writer.isOpen()) {
            applyDeferredMarks(file);  // a throw leaves the file to a close that writes it
        }
        marksDeferred_ = false;
        timer.stopAndWait();
        clearStopHook();
        response = Response{};
    });
    ensureTickConnected();
    // The first tick is taken here and the timer's own come a second later: the calculator takes
    // no sample within a second of its reset, so a tick at once on the timer's thread would only
    // cost a wake of that thread for every small file.
    speedValue = speedCalc.update(file.lenLoc);
    timer.startAfterPeriod();

    const std::uint32_t result = engine.download(Korbex::utf8ToWide(file.fileUrl), u"");

    timer.stopAndWait();
    const bool whole = result == 1 && !transferFailed;
    const bool closed = closeTarget(writer, file, whole);
    return judgeAttempt(engine, result, closed, file);
}

Downloader::Attempt Downloader::judgeAttempt(const HttpDowner& engine, std::uint32_t result,
                                             bool closed, const DownItem& file) {
    transient_ = false;
    if (stopping()) {
        return Attempt::Stopped;
    }
    if (startsOver(engine)) {
        return Attempt::StartOver;
    }
    const std::int32_t status = engine.status();
    if (unchanged_ ||
        (status == kNotModified && response.requested == 0 && file.ifModifiedSince > 0)) {
        return Attempt::Unchanged;
    }
    const bool accepted =
        result == 1 && (status == kWhole || status == kPartial) && !transferFailed;
    if (accepted && !closed) {
        failure = Failure{kOpenError, status, Korbex::IO::reasonText(writer.error())};
    }
    if (!accepted || !closed) {
        // A cause of the job's own (a write that failed) is not the network's to mend.
        transient_ = !failure && engine.failedTransiently();
        failure = failureOf(engine);
        return Attempt::Failed;
    }
    if (response.lengthKnown && file.lenLoc != file.lenSvr) {
        failure = Failure{kTransferError, status, "the file ended short of its length"};
        return Attempt::Failed;
    }
    return Attempt::Complete;
}

void Downloader::connectHandlers(HttpDowner& engine) {
    engine.sigBegin.connect([this] { onBegin(); });
    engine.sigData.connect([this](const char* data, std::uint32_t count) { onData(data, count); });
    engine.sigProgress.connect([this](std::uint32_t count) { onProgress(count); });
    engine.sigRecvSize.connect([this](std::int64_t length) { onSize(length); });
    engine.sigRange.connect([this](std::int64_t first, std::int64_t last, std::int64_t total) {
        onRange(first, last, total);
    });
    engine.sigRecvName.connect([this](std::u16string name) { onName(std::move(name)); });
}

void Downloader::report(const DownItem& file, const RunEnd& end) {
    switch (end.kind) {
        case RunEnd::Kind::Complete:
            sendComplete(file, end);
            break;
        case RunEnd::Kind::Failed:
            sendError(file, failure.value_or(Failure{}));
            break;
        case RunEnd::Kind::Stopped:
            break;
    }
}

void Downloader::onBegin() {
    DownItem& file = *item;
    const BodyStart bodyStart = judgeResponse();
    if (bodyStart == BodyStart::Refused) {
        VLOG_DEBUG("响应的起始位置与请求不符,已拒绝");
        failTransfer(refusalReason());
        return;
    }
    if (bodyStart == BodyStart::Changed) {
        VLOG_DEBUG("服务器文件长度已改变");
        changed = true;
        abortTransfer();
        return;
    }
    if (bodyStart == BodyStart::FromZero) {
        // A whole body spliced onto the old bytes would corrupt the file: start it over.
        VLOG_DEBUG("服务器未按范围应答,从头下载");
        wentBack_ = file.lenLoc > 0;
        file.lenLoc = 0;
        speedCalc.reset(0);
    }
    if (!openForBody(file, bodyStart)) {
        return;
    }
    // Kept beside the bytes, so that a resume can tell whether the server's file is still this.
    keepMarks(file, response.engine->validator());
    // Told before the body begins, so that the page does not take the body for a resume.
    if (std::exchange(wentBack_, false)) {
        send(progressMessage(file));
    }
    if (!retrying()) {
        send(jobMessage("down_begin", file.id));
    }
}

bool Downloader::openForBody(DownItem& file, BodyStart bodyStart) {
    claim.reset();  // an earlier try's claim on the same path goes first
    const bool created = std::exchange(createdTarget_, false);
    claim = created ? std::make_unique<TargetClaim>(file.pathLoc, writer.descriptor())
                    : std::make_unique<TargetClaim>(file.pathLoc);
    if (!claim->held()) {
        VLOG_DEBUG("另一任务正在写入同一文件:" << Korbex::wideToAnsi(file.pathLoc));
    }
    const bool open =
        claim->held() &&
        (created ? writer.seek(0, 0) : openTarget(writer, file, bodyStart == BodyStart::FromZero));
    if (open) {
        // openTarget has marked the file it opened.
        marksDeferred_ = created;
        savedLen = file.lenLoc;
        return true;
    }
    const std::string reason = claim->held() ? Korbex::IO::reasonText(writer.error())
                                             : "another download is writing the same file";
    writer.close();
    stop();
    sendError(file, Failure{kOpenError, response.engine->status(), reason});
    return false;
}

void Downloader::keepMarks(const DownItem& file, const std::string& validator) {
    if (marksDeferred_) {
        deferredValidator_ = validator;
        return;
    }
    keepValidator(file.pathLoc, validator);
}

void Downloader::applyDeferredMarks(const DownItem& file) {
    if (!std::exchange(marksDeferred_, false)) {
        return;
    }
    keepValidator(file.pathLoc, deferredValidator_);
    markUnfinished(file.pathLoc, true);
}

void Downloader::onData(const char* data, std::uint32_t count) {
    if (!writer.isOpen() || transferFailed) {
        return;
    }
    // The created file holds no byte before lenLoc that has left the writer's buffer.
    if (marksDeferred_ &&
        static_cast<std::uint64_t>(item->lenLoc) + count >= Korbex::IO::FileWriter::kBufferSize) {
        applyDeferredMarks(*item);
    }
    if (!writeCounted(writer, *item, data, count)) {
        VLOG_DEBUG("写入文件失败");
        failTransfer(Korbex::IO::reasonText(writer.error()), kOpenError);
    }
}

void Downloader::onBlockEnd() {
    if (!writer.isOpen() || transferFailed) {
        return;
    }
    DownItem& file = *item;
    if (!passCheckpoint(file.lenLoc)) {
        return;
    }
    applyDeferredMarks(file);
    if (!saveForPart(writer, file)) {
        VLOG_DEBUG("写入文件失败");
        failTransfer(Korbex::IO::reasonText(writer.error()), kOpenError);
        return;
    }
    sendPart(file);
}

void Downloader::onProgress(std::uint32_t count) {
    // 0 ends a block: a checkpoint, when one is due, comes before the block's progress.
    if (count == 0) {
        onBlockEnd();
    }
    const DownItem& file = *item;
    speedValue = speedCalc.update(file.lenLoc);
    // Still sent after a failed write: it carries the corrected lenLoc to the page.
    if (stopping()) {
        return;
    }
    send(progressMessage(file));
}

void Downloader::onSize(std::int64_t length) {
    takeLength(length);
    // Only the answer with the whole file tells its length, and then the server's word stands
    // over the page's; a part's Content-Length is the part's, its Content-Range tells the total.
    if (response.engine == nullptr || response.engine->status() != kWhole) {
        return;
    }
    DownItem& file = *item;
    const std::int64_t told = length == HttpDowner::kUnknownLength ? 0 : length;
    if (file.lenSvr <= 0 || file.lenSvr != told) {
        takeFileLength(file, told);
    }
}

void Downloader::takeFileLength(DownItem& file, std::int64_t length) {
    file.lenSvr = length;
    Json::Value message = jobMessage("down_recv_size", file.id);
    message["len"] = Json::Int64{length};
    message["size"] = byteText(length);
    send(std::move(message));
}

void Downloader::onRange(std::int64_t first, std::int64_t /*last*/, std::int64_t total) {
    response.rangeFirst = first;
    response.rangeTotal = total;
    DownItem& file = *item;
    if (file.lenSvr <= 0 && total > 0 && response.engine->status() == kPartial) {
        takeFileLength(file, total);
    }
}

void Downloader::onName(std::u16string name) {
    VLOG_DEBUG("接收到服务器文件名称：" << Korbex::wideToAnsi(name));
    DownItem& file = *item;
    if (notNewer(file)) {
        unchanged_ = true;
        abortTransfer();
        return;
    }
    const bool chosenHere = file.pathLoc.empty();
    const std::u16string used = file.resolvePath(name, downloadFolder());
    if (chosenHere && !chooseFreeName(file, used)) {
        return;
    }
    if (retrying()) {
        return;  // told once; a further try goes on where the first left off
    }
    Json::Value message = jobMessage("down_recv_name", file.id);
    message["nameSvr"] = Korbex::wideToUtf8(used);
    message["pathLoc"] = Korbex::wideToUtf8(file.pathLoc);
    send(std::move(message));
}

bool Downloader::notNewer(const DownItem& file) const {
    if (response.requested > 0 || file.ifModifiedSince <= 0 || response.engine == nullptr ||
        response.engine->status() != kWhole) {
        return false;
    }
    const std::int64_t serverTime = response.engine->serverTime();
    return serverTime >= 0 && serverTime <= file.ifModifiedSince;
}

bool Downloader::chooseFreeName(DownItem& file, const std::u16string& name) {
    const std::u16string folder = downloadFolder();
    std::u16string path;
    if (createFreeFile(writer, folder, name, path, folder)) {
        file.pathLoc = path;
        createdTarget_ = true;
        createdPath_ = path;
        return true;
    }
    file.pathLoc = platform::combinePath(folder, name);  // where it was meant to go, for the page
    VLOG_DEBUG("无法创建文件:" << Korbex::wideToAnsi(file.pathLoc));
    stop();
    sendError(file, Failure{kOpenError, response.engine->status(),
                            Korbex::IO::reasonText(writer.error())});
    return false;
}

void Downloader::onTick() {
    speedValue = speedCalc.update(item->lenLoc);
}

void Downloader::sendComplete(const DownItem& file, const RunEnd& end) {
    Json::Value message = jobMessage("down_complete", file.id);
    message["time"] = formatDuration(end.seconds);
    if (end.unchanged) {
        message["unchanged"] = true;
    }
    send(std::move(message));
}

void Downloader::sendError(const DownItem& file, const Failure& failure) {
    VLOG_DEBUG("下载错误:" << failure.reason);
    Json::Value message = jobMessage("down_error", file.id);
    message["code"] = Json::UInt{failure.code};
    if (failure.status > 0) {
        message["status"] = failure.status;
    }
    if (!failure.reason.empty()) {
        message["reason"] = failure.reason;
    }
    send(std::move(message));
}

void Downloader::sendPart(const DownItem& file) {
    if (stopping()) {
        return;
    }
    send(jobMessage("down_part", file.id));
}

void Downloader::sendStopped(const DownItem& file) {
    send(jobMessage("down_stoped", file.id));
}
