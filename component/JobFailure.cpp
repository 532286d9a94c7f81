/*
 * Builds the failures that "down_error" carries, each pairing the protocol code with the HTTP
 * status and a reason tagged by its failure kind.
 */
#include "component/JobFailure.h"

#include <utility>

JobFailure localFailure(std::int32_t status, std::string reason) {
    return {protocol::kOpenError, status, {Network::FailureKind::LocalFile, std::move(reason)}};
}

JobFailure transferFailure(std::int32_t status, std::string reason) {
    return {protocol::kTransferError, status, {Network::FailureKind::Transfer, std::move(reason)}};
}

// Any code other than kOpenError, known or not, becomes a transfer failure.
JobFailure failureWithCode(std::uint32_t code, std::int32_t status, std::string reason) {
    return code == protocol::kOpenError ? localFailure(status, std::move(reason))
                                        : transferFailure(status, std::move(reason));
}
