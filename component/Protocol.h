#pragma once
// The messages between a page and the control: every name, and the builders and readers that the
// control and the programs that play the page call, so that a name, a field or a failure's kind
// is spelt in one place only.
#include <json/value.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/Network/down/Failure.h"

namespace protocol {

// What a page sends.
inline constexpr char kInit[] = "init";
inline constexpr char kOpenFolder[] = "open_folder";
inline constexpr char kAddFile[] = "add_file";
inline constexpr char kAddFolder[] = "add_folder";
inline constexpr char kStopFile[] = "stop_file";
inline constexpr char kStartQueue[] = "start_queue";
inline constexpr char kStopQueue[] = "stop_queue";

// Every name a page may send.
std::span<const std::string_view> pageMessageNames();
bool isPageMessage(std::string_view name);

// What the control sends.
inline constexpr char kLoadComplete[] = "load_complete";
inline constexpr char kInitEnd[] = "init_end";
inline constexpr char kQueueBegin[] = "queue_begin";
inline constexpr char kQueueComplete[] = "queue_complete";
inline constexpr char kQueueEnd[] = "queue_end";
inline constexpr char kDownProcess[] = "down_process";
inline constexpr char kDownRecvSize[] = "down_recv_size";
inline constexpr char kDownRecvName[] = "down_recv_name";
inline constexpr char kDownBegin[] = "down_begin";
inline constexpr char kDownPart[] = "down_part";
inline constexpr char kDownComplete[] = "down_complete";
inline constexpr char kDownError[] = "down_error";
inline constexpr char kDownStopped[] = "down_stoped";
// What the browser's host sends instead of passing on a message it refuses.
inline constexpr char kMessageRefused[] = "message_refused";

// The codes of "down_error".
// Why a "down_process" with "lenLoc" 0 gave up the bytes a resume would have kept ("restart").
inline constexpr char kRestartChanged[] = "the server's file changed";
inline constexpr char kRestartWhole[] = "the server sent the whole file instead of the rest";
inline constexpr char kRestartLocal[] = "the file on disk no longer holds the part to resume from";
inline constexpr char kRestartNoLength[] = "the file's length is not known, so no rest can be asked for";

inline constexpr std::uint32_t kTransferError = 1;  // the transfer did not reach its end
inline constexpr std::uint32_t kOpenError = 2;      // the local file cannot be opened or written

// {"name": name}
Json::Value message(const char* name);
// {"name": name, "id": id}, a message about one entry.
Json::Value entryMessage(const char* name, std::int32_t id);

// What a "down_error" tells: its code, the HTTP status when a response came (else 0), and the
// failure with its kind.
struct DownError {
    std::uint32_t code = kTransferError;
    std::int32_t status = 0;
    Network::Failure failure;
};

Json::Value downError(std::int32_t id, const DownError& error);
// The failure a "down_error" tells. A message without a known "kind" (from an older control)
// is read by its code and status alone.
DownError readDownError(const Json::Value& message);

// The text of a failure's kind in "down_error", and back.
const char* kindName(Network::FailureKind kind);
std::optional<Network::FailureKind> kindNamed(std::string_view name);

}  // namespace protocol
