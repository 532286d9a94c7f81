#pragma once
// The task manager, one per process. Its outlet carries every queue and job message to the page,
// and its download queue runs the entries that the page adds.
#include <json/value.h>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DownItem;
class DownloadQueue;

class TaskMgr {
public:
    using Sender = std::function<void(Json::Value&)>;
    // Waits until every message the calling thread handed to the outlet has reached the page.
    using Settler = std::function<void()>;

    static TaskMgr& instance();

    // Fired, outside every lock, on the thread that made the manager idle: the queue thread at
    // its end when no run is left, or a job's thread when the last run ends after the queue
    // thread. A waiting host re-tests busy() when it fires.
    boost::signals2::signal<void()>& becameIdle;

    // Replaces the outlet; an empty sender leaves it unbound. An outlet that delivers before its
    // sender returns needs no settler. Never waits for a running send.
    void setSender(Sender sender, Settler settle = {});

    // Hands `message` to the outlet on the calling thread and returns when the outlet returns,
    // which may be before the page has it. Without an outlet the message is dropped.
    void send(Json::Value& message);
    // Returns once every message this thread sent before has reached the page: a run settles
    // before its slot is handed back, so the queue's end never overtakes an entry's message.
    void settle();

    // The queue's operations, called on the page's thread.
    void addTask(std::shared_ptr<DownItem> entry);
    void startQueue();
    void stopQueue();
    void stopTask(std::int32_t id);
    void clearWaiting();

    // A queue thread exists, or a job's run has not yet sent its last message.
    bool busy() const;

    TaskMgr(const TaskMgr&) = delete;
    TaskMgr& operator=(const TaskMgr&) = delete;

private:
    TaskMgr();
    explicit TaskMgr(std::shared_ptr<DownloadQueue> queue);
    ~TaskMgr() = default;

    struct Outlet {
        Sender send;
        Settler settle;
    };
    std::shared_ptr<const Outlet> outlet() const;

    mutable std::mutex senderLock_;
    // Each send calls its own copy outside the lock, so a replaced outlet lives on until the
    // sends already inside it return.
    std::shared_ptr<const Outlet> outlet_;
    // Shared with the queue thread and the jobs, which keep it alive while they still run.
    std::shared_ptr<DownloadQueue> queue_;
};
