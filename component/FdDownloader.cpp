#include "component/FdDownloader.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "component/ByteText.h"
#include "component/Resume.h"
#include "component/TargetClaim.h"
#include "component/Validator.h"
#include "component/Settings.h"
#include "src/Biz/Log.h"
#include "src/Network/down/HttpDowner.h"
#include "support/OnExit.h"
#include "support/Text.h"
#include "support/WorkerThreads.h"

namespace {

constexpr std::int32_t kWhole = 200;
constexpr std::int32_t kPartial = 206;

std::string byteText(std::int64_t count) {
    return Korbex::wideToUtf8(formatByteSize(count));
}

std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The file's percent: a count below 2 shows as 1 byte, so that a small file just begun already
// shows its first share ("2%" for 0 of 50 bytes).
std::string filePercentText(std::int64_t lenLoc, std::int64_t lenSvr) {
    if (lenSvr == 0) {
        return "0%";
    }
    const std::int64_t shown = lenLoc < 2 ? 1 : lenLoc;
    // Reduced first, so that huge counts lose no precision they need.
    const auto divisor = static_cast<std::int64_t>(std::gcd(magnitude(shown), magnitude(lenSvr)));
    const double ratio =
        static_cast<double>(shown / divisor) / static_cast<double>(lenSvr / divisor);
    const auto percent = static_cast<float>(ratio * 100.0);
    // Held inside the range, since a page's lenSvr may make the ratio huge.
    constexpr auto kLimit = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    return std::to_string(static_cast<std::int64_t>(std::clamp(percent, -kLimit, kLimit))) + "%";
}

}  // namespace

FdDownloader::FdDownloader() {
    kind = 1;
}

FdDownloader::~FdDownloader() = default;

void FdDownloader::start() {
    resetForRun();
    const auto self = std::static_pointer_cast<FdDownloader>(getSelf());
    const auto folder = std::dynamic_pointer_cast<FdDownItem>(item);
    const Token token = doneEvent;
    if (!self || !folder) {
        VLOG_DEBUG("任务无法启动:没有任务对象或文件夹");
        endRun(item, token);
        return;
    }
    if (!Korbex::Threading::runDetached(
            [self, folder, token] { self->runFolder(folder, token); })) {
        VLOG_DEBUG("任务无法启动:无法创建线程");
        endRun(folder, token, false);
    }
}

void FdDownloader::runFolder(const std::shared_ptr<FdDownItem>& folder, const Token& token) {
    try {
        // The speed counts only what this run receives, not what earlier runs left on disk.
        speedCalc.reset(folder->lenLoc);
        ensureTickConnected();
        timer.start();
        sendFolderBegin(*folder);
        fetchFiles(*folder);
    } catch (const std::exception& error) {
        // The run still ends below: a lost token would stall the queue for good.
        VLOG_DEBUG("下载异常:" << error.what());
    }
    // No tick may run on once the worker lets the job go.
    timer.stopAndWait();
    // Read once: from `finished` on the object may serve another run.
    const bool stopped = stopping();
    if (!stopped) {
        sendFolderComplete(*folder);
    }
    endRun(folder, token, stopped);
}

void FdDownloader::fetchFiles(FdDownItem& folder) {
    std::set<std::string> paths;
    for (const std::shared_ptr<DownItem>& file : folder.files) {
        if (file->complete) {
            continue;
        }
        if (file->pathLoc.empty()) {
            ++folder.errors;  // no place inside the folder: neither requested nor created
            continue;
        }
        // Two files on one path would overwrite each other and both pass for complete.
        const std::string path =
            std::filesystem::path(Korbex::wideToUtf8(file->pathLoc)).lexically_normal().string();
        if (!paths.insert(path).second) {
            VLOG_DEBUG("文件路径重复,不下载:" << path);
            ++folder.errors;
            continue;
        }
        if (file->lenSvr != 0) {
            runFile(folder, *file);
        } else {
            makeEmptyFile(folder, *file);
        }
    }
}

void FdDownloader::runFile(FdDownItem& folder, DownItem& file) {
    if (stopping()) {
        // Neither opened nor requested, so that a stop destroys no bytes on disk.
        ++folder.errors;
    } else {
        fetchFile(folder, file);
    }
    if (stopping()) {
        sendStopped(folder);
    }
}

void FdDownloader::fetchFile(FdDownItem& folder, DownItem& file) {
    failure.reset();
    checkResume(file);
    // A file already whole on disk needs no request: a range from its end would be refused.
    if (!resumeIsComplete(file)) {
        const Attempt attempt = withRetries(
            [this, &folder, &file] {
                checkResume(file);
                return transferFile(folder, file);
            },
            file);
        if (attempt == Attempt::Failed) {
            VLOG_DEBUG("文件下载失败:" << failure.value_or(Failure{}).reason);
        }
        if (attempt != Attempt::Complete) {
            ++folder.errors;
            return;
        }
    }
    ++folder.success;
    sendComplete(folder, file);
}

Downloader::Attempt FdDownloader::transferFile(FdDownItem& folder, DownItem& file) {
    const TargetClaim claimed(file.pathLoc);
    if (!claimed.held()) {
        failure = Failure{kOpenError, 0, "another download is writing the same file"};
        return Attempt::Failed;
    }
    // Closed before the claim goes, even on a throw: no buffered byte may reach a path that
    // another job may hold by then.
    const Korbex::OnExit closeFirst([this] { writer.close(); });
    Attempt attempt = transfer(folder, file, writer);
    if (attempt == Attempt::StartOver) {
        // The bytes on disk are of another version of the file: they are never joined to it.
        countInFolder(folder, -file.lenLoc);
        file.lenLoc = 0;
        attempt = transfer(folder, file, writer);
        if (attempt == Attempt::StartOver) {
            failure = Failure{kTransferError, 0, "the server's file changed"};
            attempt = Attempt::Failed;
        }
    }
    return attempt;
}

Downloader::Attempt FdDownloader::transfer(FdDownItem& folder, DownItem& file, Writer& target) {
    transferFailed = false;
    HttpDowner engine;
    engine.verb = u"GET";
    engine.stopFlag = stopFlag;
    engine.setMaxSpeed(Settings::instance().maxSpeed());
    connectHandlers(engine, folder, file, target);
    engine.setHeaders(buildHeaders(file));
    watchResponse(engine, file);
    setStopHook([&engine] { engine.cancel(); });
    // On every way out, so that stop never reaches an engine that is gone.
    const Korbex::OnExit letGo([this] {
        clearStopHook();
        response = Response{};
    });

    const std::uint32_t result = engine.download(Korbex::utf8ToWide(file.fileUrl), u"");

    const std::int64_t unsaved = file.lenLoc;
    const bool closed = closeTarget(target, file, result == 1 && !transferFailed);
    countInFolder(folder, file.lenLoc - unsaved);
    return judgeAttempt(engine, result, closed, file);
}

void FdDownloader::connectHandlers(HttpDowner& engine, FdDownItem& folder, DownItem& file,
                                   Writer& target) {
    engine.sigBegin.connect([this, &folder, &file, &target] { onBegin(folder, file, target); });
    engine.sigData.connect([this, &folder, &file, &target](const char* data, std::uint32_t count) {
        onData(folder, file, data, count, target);
    });
    engine.sigProgress.connect([this, &folder, &file, &target](std::uint32_t count) {
        // 0 ends a block: a checkpoint, when one is due, comes before the block's progress.
        if (count == 0) {
            onBlockEnd(folder, file, target);
        }
        onProgress(count, folder, file);
    });
    engine.sigRecvSize.connect(
        [this, &folder, &file](std::int64_t length) { onSize(folder, file, length); });
    engine.sigRange.connect([this](std::int64_t first, std::int64_t /*last*/, std::int64_t total) {
        onRange(first, total);
    });
    engine.sigRecvName.connect(
        [this, &folder](const std::u16string& name) { onName(folder, name); });
}

void FdDownloader::makeEmptyFile(FdDownItem& folder, const DownItem& file) {
    if (!writer.open(file.pathLoc, u"wb", rootFor(file.pathLoc)) || !writer.close()) {
        // Reported as complete it would tell the page of a file that is not there.
        VLOG_DEBUG("无法创建空文件:" << Korbex::wideToAnsi(file.pathLoc) << " "
                                     << Korbex::IO::reasonText(writer.error()));
        writer.close();
        ++folder.errors;
        return;
    }
    sendComplete(folder, file);
}

void FdDownloader::onBegin(FdDownItem& folder, DownItem& file, Writer& target) {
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
        countInFolder(folder, -file.lenLoc);
        file.lenLoc = 0;
    }
    // Opened only now that the response is accepted: a failed request leaves the file as it was.
    if (!openTarget(target, file, bodyStart == BodyStart::FromZero)) {
        VLOG_DEBUG("无法打开文件:" << Korbex::wideToAnsi(file.pathLoc));
        failure =
            Failure{kOpenError, response.engine->status(), Korbex::IO::reasonText(target.error())};
        abortTransfer();
        return;
    }
    keepValidator(file.pathLoc, response.engine->validator());
    if (retrying()) {
        return;  // told once; a further try goes on where the first left off
    }
    Json::Value message = jobMessage("down_begin", folder.id);
    message["pathLoc"] = Korbex::wideToUtf8(folder.pathLoc);
    message["folder"] = false;
    message["file"]["id"] = file.id;
    message["file"]["pathLoc"] = Korbex::wideToUtf8(file.pathLoc);
    send(std::move(message));
}

void FdDownloader::onData(FdDownItem& folder, DownItem& file, const char* data, std::uint32_t count,
                          Writer& target) {
    if (!target.isOpen() || transferFailed) {
        return;
    }
    const std::int64_t before = file.lenLoc;
    const bool written = writeCounted(target, file, data, count);
    countInFolder(folder, file.lenLoc - before);
    if (!written) {
        VLOG_DEBUG("写入文件失败");
        failTransfer(Korbex::IO::reasonText(target.error()), kOpenError);
    }
}

void FdDownloader::onBlockEnd(FdDownItem& folder, DownItem& file, Writer& target) {
    if (!target.isOpen() || transferFailed || !passCheckpoint(folder.lenLoc)) {
        return;
    }
    const std::int64_t unsaved = file.lenLoc;
    const bool saved = saveForPart(target, file);
    countInFolder(folder, file.lenLoc - unsaved);
    if (!saved) {
        VLOG_DEBUG("写入文件失败");
        failTransfer(Korbex::IO::reasonText(target.error()), kOpenError);
        return;
    }
    sendPart(folder, file);
}

void FdDownloader::onProgress(std::uint32_t /*count*/, const FdDownItem& folder,
                              const DownItem& file) {
    speedValue = speedCalc.update(folder.lenLoc);
    if (stopping()) {
        return;
    }
    const std::int64_t loc = file.lenLoc;
    Json::Value message = progressMessage(folder);
    Json::Value& shown = message["file"];
    shown["id"] = file.id;
    shown["lenLoc"] = Json::Int64{loc};
    shown["percent"] = filePercentText(loc, file.lenSvr);
    shown["sizeLoc"] = byteText(loc);
    send(std::move(message));
}

void FdDownloader::onSize(const FdDownItem& folder, DownItem& file, std::int64_t length) {
    takeLength(length);
    if (length >= 0 && response.engine != nullptr && response.engine->status() == 200) {
        file.lenSvr = length;  // a whole file is as long as the server says
    }
    if (folder.lenSvr >= 1) {
        return;  // the folder's total stands; a file's length is not kept
    }
    const std::int64_t told = std::max<std::int64_t>(length, 0);  // 0 for a chunked body
    Json::Value message = jobMessage("down_recv_size", folder.id);
    message["len"] = Json::Int64{told};
    message["size"] = byteText(told);
    send(std::move(message));
}

void FdDownloader::onRange(std::int64_t first, std::int64_t total) {
    response.rangeFirst = first;
    response.rangeTotal = total;
}

void FdDownloader::onName(const FdDownItem& folder, const std::u16string& name) {
    // The files' paths were fixed when the folder was read; the name only goes to the page.
    VLOG_DEBUG("本地文件路径：" << Korbex::wideToAnsi(folder.pathLoc));
    Json::Value message = jobMessage("down_recv_name", folder.id);
    message["nameSvr"] = Korbex::wideToUtf8(name);
    message["pathLoc"] = Korbex::wideToUtf8(folder.pathLoc);
    send(std::move(message));
}

void FdDownloader::countInFolder(FdDownItem& folder, std::int64_t change) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(folder.lenLoc.load(), change, &sum)) {
        // Only a page's figures get this far.
        sum = change > 0 ? std::numeric_limits<std::int64_t>::max()
                         : std::numeric_limits<std::int64_t>::min();
    }
    folder.lenLoc = std::max<std::int64_t>(std::min(sum, folder.lenSvr.load()), 0);
}

void FdDownloader::sendFolderBegin(const FdDownItem& folder) {
    Json::Value message = jobMessage("down_begin", folder.id);
    message["pathLoc"] = Korbex::wideToUtf8(folder.pathLoc);
    message["folder"] = true;
    send(std::move(message));
}

void FdDownloader::sendComplete(const FdDownItem& folder, const DownItem& file) {
    Json::Value message = jobMessage("down_complete", folder.id);
    message["all"] = false;
    message["success"] = folder.success.load();
    message["file"]["id"] = file.id;
    send(std::move(message));
}

void FdDownloader::sendFolderComplete(const FdDownItem& folder) {
    Json::Value message = jobMessage("down_complete", folder.id);
    message["all"] = true;
    // The page must learn that files failed; "all" alone says only that the folder ended.
    message["success"] = folder.success.load();
    message["errors"] = folder.errors.load();
    send(std::move(message));
}

void FdDownloader::sendPart(const FdDownItem& folder, const DownItem& file) {
    if (stopping()) {
        return;
    }
    Json::Value message = jobMessage("down_part", folder.id);
    message["file"]["id"] = file.id;
    send(std::move(message));
}
