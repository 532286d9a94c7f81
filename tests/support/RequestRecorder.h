#pragma once
// The test server's memory of what arrived, shared by its connection threads and the test.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tests/support/RecordedRequest.h"

namespace vantrel::test {

class RequestRecorder {
public:
    void record(RecordedRequest request);
    std::vector<RecordedRequest> requests() const;
    void clear();
    // True once `count` requests are recorded; false when `timeout` passes first.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const;

    void countConnection();
    std::size_t connections() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
};

}  // namespace vantrel::test
