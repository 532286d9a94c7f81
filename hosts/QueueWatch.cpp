#include "hosts/QueueWatch.h"

#include "component/TaskMgr.h"

QueueWatch::QueueWatch(std::shared_ptr<platform::CallQueue> page) {
    // A pump tests busy() after every task, so an empty task is the whole wake-up.
    connection_ =
        TaskMgr::instance().becameIdle.connect([page = std::move(page)] { page->post([] {}); });
}

bool QueueWatch::busy() const {
    return TaskMgr::instance().busy();
}
