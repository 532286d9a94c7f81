#pragma once
// A recursive lock: the owning thread may enter again and leaves as often as it entered.
#include <boost/thread/recursive_mutex.hpp>

namespace Korbex::Threading {

class CriticalSection {
public:
    CriticalSection() = default;
    virtual ~CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    void leave();

    // The same pair under the standard names, so std::lock_guard can hold the lock.
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    boost::recursive_mutex mutex_;
};

}  // namespace Korbex::Threading
