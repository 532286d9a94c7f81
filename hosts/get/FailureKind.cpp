#include "hosts/get/FailureKind.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hosts/common/SessionOutcome.h"

namespace {

// "code" of a target file that cannot be opened.
constexpr Json::Int64 kCannotCreateFile = 2;
constexpr int kFirstErrorStatus = 400;

bool mentionsAny(const std::string& reason, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&reason](std::string_view word) {
        return reason.find(word) != std::string::npos;
    });
}

}  // namespace

FailureKind classifyFailure(const Json::Value& downError) {
    const Json::Value& code = downError["code"];
    const Json::Value& status = downError["status"];
    const std::string reason =
        downError["reason"].isString() ? downError["reason"].asString() : std::string();
    if ((code.isIntegral() && code.asInt64() == kCannotCreateFile) ||
        mentionsAny(reason, {"could not be written", "could not write", "no space left",
                             "disk quota", "read-only file system"})) {
        return FailureKind::LocalFile;
    }
    if (mentionsAny(reason, {"certificate", "TLS", "SSL"})) {
        return FailureKind::Tls;
    }
    if (mentionsAny(reason, {"could not resolve", "could not connect", "connection refused",
                             "network unreachable", "host unreachable", "connection timed out"})) {
        return FailureKind::Connect;
    }
    if (status.isIntegral() && status.asInt64() >= kFirstErrorStatus) {
        return FailureKind::Http;
    }
    return FailureKind::Transfer;
}

int exitCodeFor(FailureKind kind) {
    switch (kind) {
        case FailureKind::Http:
            return kExitHttpError;
        case FailureKind::Connect:
            return kExitCannotConnect;
        case FailureKind::Tls:
            return kExitTls;
        case FailureKind::LocalFile:
            return kExitLocalFile;
        default:
            return kExitFailed;
    }
}
