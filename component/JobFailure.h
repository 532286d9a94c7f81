#pragma once
// Why a transfer failed, as "down_error" tells it: its code, the HTTP status when a response came,
// and the failure with its kind.
#include <cstdint>
#include <string>

#include "component/Protocol.h"

using JobFailure = protocol::DownError;

// The local file could not be opened or written (code 2).
JobFailure localFailure(std::int32_t status, std::string reason);
// The transfer did not reach its end (code 1), for a cause of the job's own.
JobFailure transferFailure(std::int32_t status, std::string reason);
// `reason` as a failure of `code`.
JobFailure failureWithCode(std::uint32_t code, std::int32_t status, std::string reason);
