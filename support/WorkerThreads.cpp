#include "support/WorkerThreads.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace Korbex::Threading {

namespace {

// Long enough to carry a queue over the gap between two of its files, short enough that an
// idle control holds no threads for long.
constexpr std::chrono::seconds kLinger{30};

// A thread waiting for work, on its own stack.
struct Waiting {
    std::condition_variable handed;
    std::function<void()> work;
};

// Never destroyed: waiting threads still use it while the process exits.
class Workers {
public:
    static Workers& instance() {
        static Workers* const workers = new Workers;
        return *workers;
    }

    bool run(std::function<void()>& work) {
        {
            const std::lock_guard lock(mutex_);
            if (!waiting_.empty()) {
                // The latest to wait first: its stack is the most likely still in memory.
                Waiting* const thread = waiting_.back();
                waiting_.pop_back();
                thread->work = std::move(work);
                thread->handed.notify_one();
                return true;
            }
        }
        try {
            boost::thread([this, first = std::move(work)]() mutable {
                serve(std::move(first));
            }).detach();
        } catch (const boost::thread_resource_error&) {
            return false;
        }
        return true;
    }

private:
    Workers() = default;

    void serve(std::function<void()> work) {
        Waiting self;
        while (work) {
            work();
            work = nullptr;
            std::unique_lock lock(mutex_);
            waiting_.push_back(&self);
            if (!self.handed.wait_for(lock, kLinger, [&] { return self.work != nullptr; })) {
                std::erase(waiting_, &self);
                return;
            }
            work = std::move(self.work);
            self.work = nullptr;
        }
    }

    std::mutex mutex_;
    std::vector<Waiting*> waiting_;
};

}  // namespace

bool runDetached(std::function<void()> work) {
    return work && Workers::instance().run(work);
}

}  // namespace Korbex::Threading
