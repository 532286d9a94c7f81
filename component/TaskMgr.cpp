#include "component/TaskMgr.h"

#include <utility>

#include "component/DownloadQueue.h"
#include "component/JobKinds.h"
#include "src/Biz/Log.h"

TaskMgr& TaskMgr::instance() {
    // Never destroyed: a detached job still unwinding at exit may reach it after the other
    // statics are gone, as it may reach the settings and the log.
    static TaskMgr* const taskMgr = new TaskMgr;
    return *taskMgr;
}

// The queue's own messages are few, and each one settles: whoever sees the queue idle or
// restarted finds its messages delivered.
TaskMgr::TaskMgr()
    : TaskMgr(DownloadQueue::create(
          [](Json::Value& message) {
              instance().send(message);
              instance().settle();
          },
          &makeJob)) {}

TaskMgr::TaskMgr(std::shared_ptr<DownloadQueue> queue)
    : becameIdle(queue->becameIdle), queue_(std::move(queue)) {}

void TaskMgr::setSender(Sender sender, Settler settle) {
    auto next = sender
                    ? std::make_shared<const Outlet>(Outlet{std::move(sender), std::move(settle)})
                    : nullptr;
    {
        const std::lock_guard lock(senderLock_);
        outlet_.swap(next);
    }
    // `next` now holds the old outlet; it is released here, outside the lock.
}

std::shared_ptr<const TaskMgr::Outlet> TaskMgr::outlet() const {
    const std::lock_guard lock(senderLock_);
    return outlet_;
}

void TaskMgr::send(Json::Value& message) {
    const std::shared_ptr<const Outlet> outlet = this->outlet();
    if (!outlet) {
        VLOG_DEBUG("消息未发送:没有绑定出口");
        return;
    }
    outlet->send(message);
}

void TaskMgr::settle() {
    const std::shared_ptr<const Outlet> outlet = this->outlet();
    if (outlet && outlet->settle) {
        outlet->settle();
    }
}

void TaskMgr::addTask(std::shared_ptr<DownItem> entry) {
    queue_->addTask(std::move(entry));
}

void TaskMgr::startQueue() {
    queue_->startQueue();
}

void TaskMgr::stopQueue() {
    queue_->stopQueue();
}

void TaskMgr::stopTask(std::int32_t id) {
    queue_->stopTask(id);
}

void TaskMgr::clearWaiting() {
    queue_->clearWaiting();
}

bool TaskMgr::busy() const {
    return queue_->busy();
}
