/*
 * Builds each message a run sends to the page as JSON and hands it to the task manager through
 * send. A folder's messages reuse the file-entry builders: folderProgress starts from progress
 * with the folder's own figures and adds the file in progress under "file", while fileComplete and
 * folderComplete tell the folder's success count, the latter also its errors. Byte counts go out
 * both as numbers and as formatted text.
 */
#include "component/JobMessages.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>
#include <utility>

#include "component/ByteText.h"
#include "component/FdDownItem.h"
#include "component/ProgressText.h"
#include "component/TaskMgr.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

namespace {

// Formats through formatByteSize, then converts the UTF-16 text to UTF-8 for the JSON value.
std::string byteText(std::int64_t count) {
    return Korbex::wideToUtf8(formatByteSize(count));
}

std::uint64_t magnitude(std::int64_t value) {
    // Negated in unsigned arithmetic, so that the smallest int64 value does not overflow; std::gcd
    // below gets non-negative operands this way.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The file's percent: a count below 2 shows as 1 byte, so that a small file just begun already
// shows its first share ("2%" for 0 of 50 bytes).
std::string filePercentText(std::int64_t lenLoc, std::int64_t lenSvr) {
    // A length of 0 is not yet known and would divide by zero below.
    if (lenSvr == 0) {
        return "0%";
    }
    const std::int64_t shown = lenLoc < 2 ? 1 : lenLoc;
    // Reduced first, so that huge counts lose no precision they need.
    const auto divisor = static_cast<std::int64_t>(std::gcd(magnitude(shown), magnitude(lenSvr)));
    // Here shown is at least 1 and lenSvr is not 0, so the gcd is at least 1 and both divisions
    // are defined.
    const double ratio =
        static_cast<double>(shown / divisor) / static_cast<double>(lenSvr / divisor);
    // Single precision, so that a ratio just below 1 rounds up and shows as 100.
    const auto percent = static_cast<float>(ratio * 100.0);
    // Held inside the range, since a page's lenSvr may make the ratio huge.
    constexpr auto kLimit = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    // Truncated toward zero after the clamp: 7 of 50 bytes gives a ratio of 0.14 and shows as
    // "14%".
    return std::to_string(static_cast<std::int64_t>(std::clamp(percent, -kLimit, kLimit))) + "%";
}

// The validator of the bytes on disk, for a page that keeps it where the file system keeps none.
void tellValidator(Json::Value& message, const DownItem& file) {
    // An empty validator is left out rather than sent as an empty field.
    if (!file.validator.empty()) {
        message["validator"] = file.validator;
    }
}

}  // namespace

namespace JobMessages {

void send(Json::Value message) {
    // Every builder below ends here; the message goes to the TaskMgr singleton.
    TaskMgr::instance().send(message);
}

void begin(const DownItem& file) {
    Json::Value message = protocol::entryMessage(protocol::kDownBegin, file.id);
    tellValidator(message, file);
    send(std::move(message));
}

void receivedSize(std::int32_t id, std::int64_t length) {
    Json::Value message = protocol::entryMessage(protocol::kDownRecvSize, id);
    // The length goes both as a 64-bit number and as formatted text under "size".
    message["len"] = Json::Int64{length};
    message["size"] = byteText(length);
    send(std::move(message));
}

void receivedName(std::int32_t id, const std::u16string& name, const std::u16string& path) {
    Json::Value message = protocol::entryMessage(protocol::kDownRecvName, id);
    message["nameSvr"] = Korbex::wideToUtf8(name);
    message["pathLoc"] = Korbex::wideToUtf8(path);
    send(std::move(message));
}

Json::Value progress(const DownItem& figures, std::int64_t speed) {
    // Read once: the texts and "lenLoc" tell the same figures.
    const std::atomic<std::int64_t> loc{figures.lenLoc.load()};
    const std::atomic<std::int64_t> svr{figures.lenSvr.load()};
    const std::atomic<std::int64_t> rate{speed};
    // The snapshots are wrapped again because ProgressText reads atomics; its percent, time and
    // speed then all agree with the lenLoc sent below.
    const ProgressText text(loc, svr, rate);
    Json::Value message = protocol::entryMessage(protocol::kDownProcess, figures.id);
    message["percent"] = text.percentText();
    message["time"] = text.remainingText();
    message["lenLoc"] = Json::Int64{loc.load()};
    message["sizeLoc"] = byteText(loc);
    // Both size fields carry the text of the same local count.
    message["sizeRecv"] = byteText(loc);
    message["speed"] = text.speedText();
    // Returned unsent, so that folderProgress can add the file's figures before sending.
    return message;
}

void complete(const DownItem& file, std::int32_t seconds, bool unchanged) {
    Json::Value message = protocol::entryMessage(protocol::kDownComplete, file.id);
    message["time"] = formatDuration(seconds);
    // The "unchanged" field is present only when true.
    if (unchanged) {
        message["unchanged"] = true;
    }
    send(std::move(message));
}

void error(const DownItem& file, const JobFailure& failure) {
    // The reason is logged as well as sent to the page.
    VLOG_DEBUG("下载错误:" << failure.failure.reason);
    send(protocol::downError(file.id, failure));
}

void part(const DownItem& file) {
    Json::Value message = protocol::entryMessage(protocol::kDownPart, file.id);
    tellValidator(message, file);
    send(std::move(message));
}

void stopped(std::int32_t id) {
    send(protocol::entryMessage(protocol::kDownStopped, id));
}

void folderBegin(const FdDownItem& folder) {
    Json::Value message = protocol::entryMessage(protocol::kDownBegin, folder.id);
    message["pathLoc"] = Korbex::wideToUtf8(folder.pathLoc);
    message["folder"] = true;
    send(std::move(message));
}

void fileBegin(const FdDownItem& folder, const DownItem& file) {
    Json::Value message = protocol::entryMessage(protocol::kDownBegin, folder.id);
    message["pathLoc"] = Korbex::wideToUtf8(folder.pathLoc);
    // The same "down_begin" as folderBegin; "folder" false tells the page that a file of the
    // folder begins.
    message["folder"] = false;
    message["file"]["id"] = file.id;
    message["file"]["pathLoc"] = Korbex::wideToUtf8(file.pathLoc);
    send(std::move(message));
}

void folderProgress(const FdDownItem& folder, const DownItem& file, std::int64_t speed) {
    // The file's count is read once, so its number, percent and text under "file" agree.
    const std::int64_t loc = file.lenLoc;
    // The folder itself supplies the top-level figures, id and speed.
    Json::Value message = progress(folder, speed);
    Json::Value& shown = message["file"];
    shown["id"] = file.id;
    shown["lenLoc"] = Json::Int64{loc};
    shown["percent"] = filePercentText(loc, file.lenSvr);
    shown["sizeLoc"] = byteText(loc);
    send(std::move(message));
}

void fileComplete(const FdDownItem& folder, const DownItem& file) {
    Json::Value message = protocol::entryMessage(protocol::kDownComplete, folder.id);
    // "all" false marks the end of one file within a folder that goes on.
    message["all"] = false;
    message["success"] = folder.success.load();
    message["file"]["id"] = file.id;
    send(std::move(message));
}

void folderComplete(const FdDownItem& folder) {
    Json::Value message = protocol::entryMessage(protocol::kDownComplete, folder.id);
    message["all"] = true;
    // The page must learn that files failed; "all" alone says only that the folder ended.
    message["success"] = folder.success.load();
    message["errors"] = folder.errors.load();
    send(std::move(message));
}

void filePart(const FdDownItem& folder, const DownItem& file) {
    Json::Value message = protocol::entryMessage(protocol::kDownPart, folder.id);
    message["file"]["id"] = file.id;
    // The validator goes under "file", not at the top level as for a file entry.
    tellValidator(message["file"], file);
    send(std::move(message));
}

}  // namespace JobMessages
