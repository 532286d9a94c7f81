#pragma once
// The worker that runs one entry at a time for the queue: a file run or a folder run, built fresh
// for each entry on a detached thread, which reports to the page through TaskMgr::send. The worker
// keeps only what serves every run alike: the file writer with its buffer and the timer. The task
// manager keeps the object and reuses it.
//
// Every run ends in the same order: when the run was stopped, "down_stoped" is sent for the run's
// own entry. A run that was not stopped then asks `nextEntry` for another entry and, given one,
// runs it at once on the same thread and with the same token: a queue of small files costs no wake of the queue's
// thread and no hand-off to another worker per entry. Given none, `finished` is raised, the token
// is set, and `runEnded` comes last. Every message of the worker's runs is delivered before its
// token is set, so the queue never reports its end ahead of an entry's. From `finished` on the
// object may already serve the next run, so nothing after it touches the worker's fields.
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "component/DownItem.h"
#include "component/JobFailure.h"
#include "component/RunStop.h"
#include "component/Settings.h"
#include "support/EventPool.h"
#include "support/FileWriter.h"
#include "support/Timer.h"

struct RunContext;

class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    using FinishedSignal = boost::signals2::signal<void(std::shared_ptr<Downloader>)>;
    using Token = std::shared_ptr<Korbex::Threading::event_item>;
    // The next entry for a worker whose run has ended, already filed as running with this worker
    // (`item` set and beginRun called), or empty to give the token back.
    using NextEntry = std::function<std::shared_ptr<DownItem>(const std::shared_ptr<Downloader>&)>;

    // The entries a worker runs: files, or folders.
    static constexpr std::int32_t kFileKind = 0;
    static constexpr std::int32_t kFolderKind = 1;

    // The codes of "down_error".
    static constexpr std::uint32_t kTransferError = protocol::kTransferError;
    static constexpr std::uint32_t kOpenError = protocol::kOpenError;

    // `runs`: the kind of entry the worker takes.
    explicit Downloader(std::int32_t runs = kFileKind);
    virtual ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    FinishedSignal finished;
    // Raised last of all, after the run's final message and its token: from then on the run sends
    // nothing more. The object may already be running its next entry.
    FinishedSignal runEnded;
    std::int32_t kind = kFileKind;
    // Set by the task manager before each start; the worker takes its own hold of both.
    std::shared_ptr<DownItem> item;
    Token doneEvent;
    // Set by the task manager before the first start; called on the worker's thread.
    NextEntry nextEntry;

    // An owning pointer to this worker; empty when it was not created inside a shared pointer.
    virtual std::shared_ptr<Downloader> getSelf();
    // Begins a run of `item` on a worker thread of its own and returns at once. The run takes the
    // settings as they stand now, and a stop of its own.
    virtual void start();
    // Asks the current run to end: from any thread, any number of times; returns at once.
    virtual void stop();

    // Whether the current (or last) run has been asked to stop.
    bool stopping() const { return currentStop()->requested(); }
    // Gives the run about to start a stop of its own: a stop asked before does not reach it.
    void beginRun();

protected:
    // "down_stoped" for `file` when `stopped`, then `finished`, the token and `runEnded`.
    // `stopped` is the flag as the run's outcome read it: a stop that comes later must not add a
    // second end to a run that already reported one.
    void endRun(const std::shared_ptr<DownItem>& file, const Token& token, bool stopped);
    // The same with the stop flag as it stands now, for a run that has reported nothing yet.
    void endRun(const std::shared_ptr<DownItem>& file, const Token& token);

private:
    std::shared_ptr<RunStop> currentStop() const;
    // Whether this worker's kind of run can take `entry`.
    bool takes(const std::shared_ptr<DownItem>& entry) const;
    // Runs `entry`, then every entry that `nextEntry` hands over, then ends with `token`.
    void runOn(std::shared_ptr<DownItem> entry, const Token& token, std::shared_ptr<RunStop> stop,
               SettingsValues settings);
    // One run; true when it was stopped.
    bool runOne(DownItem& entry, const RunContext& context);

    mutable std::mutex stopLock_;
    std::shared_ptr<RunStop> stop_ = std::make_shared<RunStop>();
    // Kept for the worker's life, so that its buffer is not allocated and faulted in again for
    // every file; each run closes it before it ends.
    Korbex::IO::FileWriter writer_;
    Korbex::Threading::Timer timer_;
};
