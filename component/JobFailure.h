#pragma once
// Why a transfer failed, as "down_error" tells it.
#include <cstdint>
#include <string>

struct JobFailure {
    // The codes of "down_error".
    static constexpr std::uint32_t kTransferError = 1;  // the transfer did not reach its end
    static constexpr std::uint32_t kOpenError = 2;  // the target file cannot be opened or written

    std::uint32_t code = kTransferError;
    std::int32_t status = 0;  // the HTTP status when a response came
    std::string reason;
};
