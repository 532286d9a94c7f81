/*
 * Builds and reads the JSON messages whose names the header declares. pageMessageNames and
 * isPageMessage check a name against the fixed list of the seven names a page sends. downError
 * writes a failure out and readDownError takes one back. Both directions spell a failure's kind
 * through the single kKindNames table, so a kind that kindName writes is read back by kindNamed as
 * the same kind.
 */
#include "component/Protocol.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace protocol {

namespace {

constexpr std::array<std::string_view, 7> kPageMessageNames = {
    kInit, kOpenFolder, kAddFile, kAddFolder, kStopFile, kStartQueue, kStopQueue};

// kindName writes a kind missing from this table as "transfer". kindNamed reads a name missing
// from it as no kind, and readDownError then falls back to kindWithout.
constexpr std::pair<Network::FailureKind, const char*> kKindNames[] = {
    {Network::FailureKind::Transfer, "transfer"}, {Network::FailureKind::Http, "http"},
    {Network::FailureKind::Connect, "connect"},   {Network::FailureKind::Tls, "tls"},
    {Network::FailureKind::LocalFile, "file"},
};

constexpr std::int32_t kFirstErrorStatus = 400;

// A "down_error" without a kind: the code tells a local file, the status a refusal.
Network::FailureKind kindWithout(std::uint32_t code, std::int32_t status) {
    // Example: code 2 gives LocalFile whatever the status; code 1 with status 404 gives Http, and
    // code 1 with status 0 or 200 gives Transfer.
    if (code == kOpenError) {
        return Network::FailureKind::LocalFile;
    }
    return status >= kFirstErrorStatus ? Network::FailureKind::Http
                                       : Network::FailureKind::Transfer;
}

}  // namespace

std::span<const std::string_view> pageMessageNames() {
    return kPageMessageNames;
}

bool isPageMessage(std::string_view name) {
    return std::find(kPageMessageNames.begin(), kPageMessageNames.end(), name) !=
           kPageMessageNames.end();
}

Json::Value message(const char* name) {
    Json::Value built(Json::objectValue);
    built["name"] = name;
    return built;
}

Json::Value entryMessage(const char* name, std::int32_t id) {
    Json::Value built = message(name);
    built["id"] = id;
    return built;
}

Json::Value downError(std::int32_t id, const DownError& error) {
    Json::Value built = entryMessage(kDownError, id);
    built["code"] = Json::UInt{error.code};
    // A status of 0 or below means no response came, so the field is left out; readDownError takes
    // its absence as 0.
    if (error.status > 0) {
        built["status"] = error.status;
    }
    if (!error.failure.reason.empty()) {
        built["reason"] = error.failure.reason;
    }
    built["kind"] = kindName(error.failure.kind);
    return built;
}

DownError readDownError(const Json::Value& message) {
    DownError error;
    const Json::Value& code = message["code"];
    const Json::Value& status = message["status"];
    const Json::Value& reason = message["reason"];
    const Json::Value& kind = message["kind"];
    // Each missing or mistyped field falls back to the default of DownError: code kTransferError,
    // status 0, an empty reason.
    error.code = code.isUInt() ? code.asUInt() : kTransferError;
    error.status = status.isInt() ? status.asInt() : 0;
    error.failure.reason = reason.isString() ? reason.asString() : std::string();
    const std::optional<Network::FailureKind> named =
        kind.isString() ? kindNamed(kind.asString()) : std::nullopt;
    // value_or evaluates kindWithout even when a known kind was read, and its result is then
    // discarded.
    error.failure.kind = named.value_or(kindWithout(error.code, error.status));
    return error;
}

const char* kindName(Network::FailureKind kind) {
    const auto found = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                    [kind](const auto& entry) { return entry.first == kind; });
    return found == std::end(kKindNames) ? "transfer" : found->second;
}

std::optional<Network::FailureKind> kindNamed(std::string_view name) {
    const auto found = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                    [name](const auto& entry) { return entry.second == name; });
    if (found == std::end(kKindNames)) {
        return std::nullopt;
    }
    return found->first;
}

}  // namespace protocol
