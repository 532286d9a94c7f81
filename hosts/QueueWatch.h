#pragma once
// Lets the page's thread wait for the download queue without blocking: the task manager's idle
// signal becomes a wake-up task for the page's apartment.
#include <memory>

#include <boost/signals2/connection.hpp>

#include "platform/CallQueue.h"

class QueueWatch {
public:
    explicit QueueWatch(std::shared_ptr<platform::CallQueue> page);
    QueueWatch(const QueueWatch&) = delete;
    QueueWatch& operator=(const QueueWatch&) = delete;

    // Whether a queue runs or a job's run has not yet sent its last message.
    bool busy() const;

private:
    boost::signals2::scoped_connection connection_;
};
