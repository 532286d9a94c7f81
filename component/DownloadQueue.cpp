#include "component/DownloadQueue.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "component/Protocol.h"
#include "component/Settings.h"
#include "src/Biz/Log.h"

namespace {

using Korbex::Threading::EventHandler;

// A ThreadCount below 1 would start nothing and leave the queue thread waiting for ever.
std::int32_t tokenCount() {
    return std::clamp(Settings::instance().threadCount(), 1, Korbex::Threading::EventPool::kCount);
}

}  // namespace

std::shared_ptr<DownloadQueue> DownloadQueue::create(Sender send, JobFactory makeJob) {
    return std::shared_ptr<DownloadQueue>(new DownloadQueue(std::move(send), std::move(makeJob)));
}

DownloadQueue::DownloadQueue(Sender send, JobFactory makeJob)
    : send_(std::move(send)), makeJob_(std::move(makeJob)) {}

void DownloadQueue::addTask(std::shared_ptr<DownItem> entry) {
    if (!entry) {
        return;
    }
    const std::int32_t id = entry->id;
    const std::lock_guard lock(lock_);
    if (waiting_.contains(id)) {
        return;
    }
    VLOG_DEBUG("添加任务,id:" << id);
    waiting_.emplace(id, std::move(entry));
}

void DownloadQueue::startQueue() {
    {
        const std::lock_guard lock(lock_);
        stopRequest_ = false;
        if (threadRuns_) {
            // A thread that has already left its loop starts over after its "queue_end", so this
            // request is not lost and the page sees the messages in their order.
            restart_ = restart_ || ending_;
            return;
        }
        threadRuns_ = true;
        ending_ = false;
    }
    sendName(protocol::kQueueBegin);
    if (!launchThread()) {
        sendName(protocol::kQueueEnd);
        restartOrEnd();
    }
}

// Stops are handed to jobs under the lock: a job leaves its run and is given another only under
// it too, so a stop can never land on a job that has moved on to another entry. A job's stop
// only sets its flag and ends its transfer, so holding the lock meanwhile is cheap.
void DownloadQueue::stopQueue() {
    const std::lock_guard lock(lock_);
    stopRequest_ = true;
    restart_ = false;
    stopSignal_();
}

void DownloadQueue::stopTask(std::int32_t id) {
    const std::lock_guard lock(lock_);
    waiting_.erase(id);
    const auto run = runs_.find(id);
    if (run != runs_.end()) {
        run->second.stopAsked = true;
        run->second.job->stop();
    }
}

void DownloadQueue::clearWaiting() {
    const std::lock_guard lock(lock_);
    waiting_.clear();
}

bool DownloadQueue::busy() const {
    const std::lock_guard lock(lock_);
    return threadRuns_ || activeRuns_ > 0;
}

void DownloadQueue::runThread(const std::shared_ptr<DownloadQueue>& self) {
    do {
        self->runPool();
        self->sendName(protocol::kQueueEnd);
    } while (self->restartOrEnd());
}

bool DownloadQueue::launchThread() {
    try {
        std::thread(&DownloadQueue::runThread, shared_from_this()).detach();
        return true;
    } catch (const std::system_error& error) {
        VLOG_DEBUG("队列线程无法启动:" << error.what());
        return false;
    }
}

void DownloadQueue::runPool() {
    EventPool pool;
    pool.freed.connect([this, &pool] { startTaken(pool, 1); });
    // The first round is taken in one step, so a token that finds nothing at the start stays
    // free until a job ends, whatever the page adds while the first jobs start.
    startTaken(pool, tokenCount());
    Outcome outcome = afterWake(pool);
    while (outcome == Outcome::Continue) {
        // Each token that comes back starts the next entry inside the wait.
        const bool woken = pool.wait(EventHandler::kInfinite) != EventHandler::kFailed;
        outcome = woken ? afterWake(pool) : giveUp();
    }
    if (outcome == Outcome::RanDry) {
        sendName(protocol::kQueueComplete);
    }
}

// While a token is out, its job will wake this thread again, also after a stop: the run ends only
// when all tokens are back, so no job of an ended run outlives its pool. With every token back,
// nothing else would wake this thread, so an entry that waits is started here.
DownloadQueue::Outcome DownloadQueue::afterWake(EventPool& pool) {
    while (pool.allFree()) {
        const Outcome outcome = decide();
        if (outcome != Outcome::Continue) {
            return outcome;
        }
        startTaken(pool, 1);
    }
    return Outcome::Continue;
}

// Decided under the lock, so that a start_queue either comes before the end and the run goes on,
// or finds the thread ending and restarts it.
DownloadQueue::Outcome DownloadQueue::decide() {
    const std::lock_guard lock(lock_);
    if (stopRequest_) {
        ending_ = true;
        return Outcome::Stopped;
    }
    if (waiting_.empty() && runs_.empty()) {
        ending_ = true;
        return Outcome::RanDry;
    }
    return Outcome::Continue;
}

DownloadQueue::Outcome DownloadQueue::giveUp() {
    VLOG_DEBUG("队列等待失败");
    const std::lock_guard lock(lock_);
    ending_ = true;
    return Outcome::Stopped;
}

bool DownloadQueue::restartOrEnd() {
    bool restart = false;
    bool idle = false;
    {
        const std::lock_guard lock(lock_);
        restart = restart_;
        restart_ = false;
        ending_ = !restart;
        threadRuns_ = restart;
        idle = !restart && activeRuns_ == 0;
    }
    if (restart) {
        sendName(protocol::kQueueBegin);
    } else if (idle) {
        becameIdle();
    }
    return restart;
}

void DownloadQueue::startTaken(EventPool& pool, std::int32_t count) {
    for (std::shared_ptr<DownItem>& entry : take(count)) {
        startEntry(pool, std::move(entry));
    }
}

void DownloadQueue::startEntry(EventPool& pool, std::shared_ptr<DownItem> entry) {
    const std::int32_t id = entry->id;
    const std::shared_ptr<Downloader> job = jobFor(entry->kind);
    if (!job) {
        VLOG_DEBUG("没有任务类型可运行,id:" << id);
        return;
    }
    job->item = entry;
    job->doneEvent = pool.acquire();
    {
        const std::lock_guard lock(lock_);
        fileRun(entry, job);
        ++activeRuns_;
    }
    job->start();
    // start() gives the run a stop of its own, so a stop that came since the entry was taken is
    // repeated here.
    if (stopRequest_ || stopAskedFor(id)) {
        job->stop();
    }
}

std::vector<std::shared_ptr<DownItem>> DownloadQueue::take(std::int32_t count) {
    std::vector<std::shared_ptr<DownItem>> entries;
    const std::lock_guard lock(lock_);
    while (!stopRequest_ && std::cmp_less(entries.size(), count)) {
        const auto next = firstStartable();
        if (next == waiting_.end()) {
            break;
        }
        VLOG_DEBUG("获取任务,id:" << next->first);
        entries.push_back(std::move(next->second));
        waiting_.erase(next);
    }
    return entries;
}

// The smallest waiting id that is not running: a second entry with the id of a running one waits
// until that one has ended, so that stop_file and the stop connections meet one job per id.
std::map<std::int32_t, std::shared_ptr<DownItem>>::iterator DownloadQueue::firstStartable() {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [this](const auto& waiting) { return !runs_.contains(waiting.first); });
}

// The worker keeps its token and its thread: no wake of the queue thread, no hand-off to another
// worker. Decided under the lock, as every start and stop is, so a stop_queue either comes first
// and nothing is handed over, or finds the new run filed with its fresh stop. An entry of another
// kind is left for the queue thread, so entries still start in the order of their ids.
std::shared_ptr<DownItem> DownloadQueue::handOver(const std::shared_ptr<Downloader>& job) {
    const std::int32_t ended = job->item->id;
    stopSignal_.disconnect(ended);
    const std::lock_guard lock(lock_);
    dropRun(ended, job);
    if (stopRequest_) {
        return nullptr;
    }
    const auto next = firstStartable();
    if (next == waiting_.end() || next->second->kind != job->kind) {
        return nullptr;
    }
    std::shared_ptr<DownItem> entry = std::move(next->second);
    waiting_.erase(next);
    VLOG_DEBUG("接手任务,id:" << entry->id);
    job->item = entry;
    job->beginRun();
    fileRun(entry, job);
    return entry;
}

void DownloadQueue::fileRun(const std::shared_ptr<DownItem>& entry,
                            const std::shared_ptr<Downloader>& job) {
    runs_.emplace(entry->id, Run{job});
    stopSignal_.connect(entry->id, [job] { job->stop(); });
}

void DownloadQueue::dropRun(std::int32_t id, const std::shared_ptr<Downloader>& job) {
    const auto run = runs_.find(id);
    if (run != runs_.end() && run->second.job == job) {
        runs_.erase(run);
    }
}

std::shared_ptr<Downloader> DownloadQueue::jobFor(std::int32_t kind) {
    {
        const std::lock_guard lock(lock_);
        const auto idle = idle_.find(kind);
        if (idle != idle_.end()) {
            std::shared_ptr<Downloader> job = std::move(idle->second);
            idle_.erase(idle);
            return job;
        }
    }
    std::shared_ptr<Downloader> job = makeJob_(kind);
    if (!job) {
        return nullptr;
    }
    // Weak: the jobs belong to this queue and must not keep it alive in turn.
    const std::weak_ptr<DownloadQueue> queue = weak_from_this();
    job->finished.connect([queue](const std::shared_ptr<Downloader>& ended) {
        if (const auto self = queue.lock()) {
            self->onJobFinished(ended);
        }
    });
    job->nextEntry = [queue](const std::shared_ptr<Downloader>& ended) {
        const auto self = queue.lock();
        return self ? self->handOver(ended) : nullptr;
    };
    job->runEnded.connect([queue](const std::shared_ptr<Downloader>&) {
        if (const auto self = queue.lock()) {
            self->onRunEnded();
        }
    });
    return job;
}

bool DownloadQueue::stopAskedFor(std::int32_t id) {
    const std::lock_guard lock(lock_);
    const auto run = runs_.find(id);
    return run != runs_.end() && run->second.stopAsked;
}

void DownloadQueue::onJobFinished(const std::shared_ptr<Downloader>& job) {
    const std::int32_t id = job->item->id;
    stopSignal_.disconnect(id);
    const std::lock_guard lock(lock_);
    dropRun(id, job);
    idle_.emplace(job->kind, job);
}

void DownloadQueue::onRunEnded() {
    bool idle = false;
    {
        const std::lock_guard lock(lock_);
        --activeRuns_;
        idle = activeRuns_ == 0 && !threadRuns_;
    }
    if (idle) {
        becameIdle();
    }
}

void DownloadQueue::sendName(const char* name) {
    Json::Value message = protocol::message(name);
    send_(message);
}
