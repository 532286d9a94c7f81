#pragma once
// The download queue of the task manager: waiting entries by ascending id, the running entries,
// idle jobs kept for reuse, and a queue thread that runs at most ThreadCount entries at a time.
//
// The queue thread, the jobs' handlers and the idle notification hold this object themselves, so
// it outlives its owner for as long as any of them still runs.
#include <json/value.h>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "component/DownItem.h"
#include "component/Downloader.h"
#include "support/EventPool.h"

class DownloadQueue : public std::enable_shared_from_this<DownloadQueue> {
public:
    using Sender = std::function<void(Json::Value&)>;
    // A new job for an entry kind, or empty when no job type runs that kind.
    using JobFactory = std::function<std::shared_ptr<Downloader>(std::int32_t kind)>;

    // Fired outside the lock on the thread that made the queue idle: the queue thread at its end
    // when no run is left, or a job's thread when the last run ends after the queue thread.
    boost::signals2::signal<void()> becameIdle;

    static std::shared_ptr<DownloadQueue> create(Sender send, JobFactory makeJob);

    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Files the entry under its id; an entry whose id already waits is dropped.
    void addTask(std::shared_ptr<DownItem> entry);
    // Sends "queue_begin" and starts the queue thread unless one runs; cancels a pending stop.
    void startQueue();
    // Stops every running job; nothing new starts until the next startQueue.
    void stopQueue();
    // Drops the entry if it waits and stops its job if it runs.
    void stopTask(std::int32_t id);
    // Drops every waiting entry.
    void clearWaiting();
    // A queue thread exists, or a run has not yet sent its last message.
    bool busy() const;

private:
    using StopSignal =
        boost::signals2::signal<void(), boost::signals2::optional_last_value<void>, std::int32_t>;
    using EventPool = Korbex::Threading::EventPool;

    // How a wake of the queue thread ends.
    enum class Outcome { Continue, Stopped, RanDry };

    struct Run {
        std::shared_ptr<Downloader> job;
        bool stopAsked = false;  // a stop_file came for this entry
    };

    DownloadQueue(Sender send, JobFactory makeJob);

    // ---- the queue thread ----
    static void runThread(const std::shared_ptr<DownloadQueue>& self);
    bool launchThread();
    // One run over a pool of its own, from the first round to "queue_complete" or a stop.
    void runPool();
    Outcome afterWake(EventPool& pool);
    Outcome decide();
    Outcome giveUp();
    // After "queue_end": true, with "queue_begin" sent, when a start_queue came while the run
    // was ending; otherwise the running mark is cleared.
    bool restartOrEnd();

    // ---- starting and ending runs ----
    // Every start decision: up to `count` waiting entries, each on a job with a token.
    void startTaken(EventPool& pool, std::int32_t count);
    void startEntry(EventPool& pool, std::shared_ptr<DownItem> entry);
    // Up to `count` entries that may start, in the order of their ids; none after a stop.
    std::vector<std::shared_ptr<DownItem>> take(std::int32_t count);
    std::shared_ptr<Downloader> jobFor(std::int32_t kind);
    bool stopAskedFor(std::int32_t id);
    // On a worker's thread as its run ends: the next entry for that worker, or empty.
    std::shared_ptr<DownItem> handOver(const std::shared_ptr<Downloader>& job);
    // The first waiting entry that may start; waiting_.end() when none may. Under the lock.
    std::map<std::int32_t, std::shared_ptr<DownItem>>::iterator firstStartable();
    // Files the entry as running with `job`. Under the lock.
    void fileRun(const std::shared_ptr<DownItem>& entry, const std::shared_ptr<Downloader>& job);
    // Drops the run of `id` if `job` still holds it. Under the lock.
    void dropRun(std::int32_t id, const std::shared_ptr<Downloader>& job);
    void onJobFinished(const std::shared_ptr<Downloader>& job);
    void onRunEnded();

    void sendName(const char* name);

    Sender send_;
    JobFactory makeJob_;
    std::atomic<bool> stopRequest_{false};
    StopSignal stopSignal_;  // every running entry's stop, grouped by entry id

    mutable std::mutex lock_;
    std::map<std::int32_t, std::shared_ptr<DownItem>> waiting_;
    std::unordered_map<std::int32_t, Run> runs_;
    std::multimap<std::int32_t, std::shared_ptr<Downloader>> idle_;  // by job kind
    bool threadRuns_ = false;  // the running mark: a queue thread exists
    bool ending_ = false;      // the queue thread has left its loop for good
    bool restart_ = false;     // a start_queue came while it was ending
    int activeRuns_ = 0;       // runs started whose worker has not yet sent its last message
};
