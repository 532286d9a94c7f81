#pragma once
// The job that downloads one file entry. Each run happens on a detached worker thread of its own:
// it checks the resume position, runs one transfer engine, writes the body into the target file
// and reports to the page through TaskMgr::send. The task manager keeps the object and reuses it.
//
// Every run ends in the same order: when the run was stopped, "down_stoped" is sent for the run's
// own entry; then `finished` is raised, the run's token is set, and `runEnded` comes last. Every
// message of a run is delivered before its token is set, so the queue never reports its end ahead
// of an entry's. From `finished` on the object may already serve the next run, so nothing after
// it touches the job's fields.
#include <json/value.h>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "component/DownItem.h"
#include "component/ProgressText.h"
#include "component/Resume.h"
#include "component/SpeedCalculater.h"
#include "component/TargetClaim.h"
#include "support/EventPool.h"
#include "support/FileWriter.h"
#include "support/Timer.h"

class HttpDowner;

class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    using FinishedSignal = boost::signals2::signal<void(std::shared_ptr<Downloader>)>;
    using Token = std::shared_ptr<Korbex::Threading::event_item>;

    // The codes of "down_error".
    static constexpr std::uint32_t kTransferError = 1;  // the transfer did not reach its end
    static constexpr std::uint32_t kOpenError = 2;      // the target file cannot be opened

    Downloader();
    virtual ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    FinishedSignal finished;
    // Raised last of all, after the run's final message and its token: from then on the run sends
    // nothing more. The object may already be running its next entry.
    FinishedSignal runEnded;
    std::int32_t kind = 0;
    // Set by the task manager before each start; the worker takes its own hold of both.
    std::shared_ptr<DownItem> item;
    Token doneEvent;

    // An owning pointer to this job; empty when it was not created inside a shared pointer.
    virtual std::shared_ptr<Downloader> getSelf();
    // Begins a run of `item` on a worker thread of its own and returns at once. A reused job
    // starts clean.
    virtual void start();
    // Asks the current run to end: from any thread, any number of times; returns at once.
    virtual void stop();

    // Whether the current (or last) run has been asked to stop.
    bool stopping() const { return stopFlag->load(); }

protected:
    // How one run ended, before it is reported.
    struct RunEnd {
        enum class Kind { Complete, Failed, Stopped };
        Kind kind = Kind::Failed;
        std::int32_t seconds = 0;  // elapsed time of a complete run
    };

    // What the response in progress says about where its body starts.
    struct Response {
        std::int64_t requested = 0;  // resume position the request asked for
        std::optional<std::int64_t> rangeFirst;
        const HttpDowner* engine = nullptr;
    };

    // ---- run protocol, shared with the folder job ----
    // Clears what a run depends on: partMark, the speed calculator, the stop flag.
    void resetForRun();
    // "down_stoped" for `file` when `stopped`, then `finished`, the token and `runEnded`.
    // `stopped` is the flag as the run's outcome read it: a stop that comes later must not add a
    // second end to a run that already reported one.
    void endRun(const std::shared_ptr<DownItem>& file, const Token& token, bool stopped);
    // The same with the stop flag as it stands now, for a run that has reported nothing yet.
    void endRun(const std::shared_ptr<DownItem>& file, const Token& token);
    void setStopHook(std::function<void()> hook);
    void clearStopHook();
    // Ends the running transfer as failed (code 1 for the file job), leaving the stop flag clear.
    void abortTransfer();
    // Connects the timer's tick to onTick, once per job.
    void ensureTickConnected();

    // ---- the request and its response ----
    // The request header block: Range from lenLoc and lenSvr when resuming, Cookie from the
    // settings, nothing else.
    static std::string buildHeaders(const DownItem& file);
    // Starts watching the response of `engine` to a request from `requested` on.
    void watchResponse(const HttpDowner& engine, std::int64_t requested);
    BodyStart judgeResponse() const;

    // ---- the target file: `savedLen` is lenLoc when its bytes were last known to be on disk ----
    // Opens with the mode that lenLoc asks for and moves to lenLoc. `keepBytes` is for a body
    // that starts over at byte 0: the file is not emptied, so that a stop before the new bytes
    // reach the old length loses none of them.
    bool openTarget(Korbex::IO::FileWriter& target, DownItem& file, bool keepBytes = false);
    // Writes one piece of the body and counts it in lenLoc. When the file does not take it all,
    // lenLoc falls back to savedLen, since buffered bytes may not have reached the file either.
    bool writeCounted(Korbex::IO::FileWriter& target, DownItem& file, const char* data,
                      std::uint32_t count);
    // The checkpoint rule over any running count: true, with partMark moved, when one is due.
    bool passCheckpoint(std::int64_t count);
    // Flushes before a checkpoint is reported, as the page saves its figures at that moment.
    bool saveForPart(Korbex::IO::FileWriter& target, DownItem& file);
    // Closes a target that is open; a failed close also counts as a failed write. A complete
    // file that started over is cut to its length, since old bytes may lie beyond it.
    bool closeTarget(Korbex::IO::FileWriter& target, DownItem& file);

    // ---- messages ----
    static Json::Value jobMessage(const char* name, std::int32_t id);
    static void send(Json::Value message);
    // "down_process" for the figures (lenLoc, lenSvr, id) of `figures` and the job's speed.
    Json::Value progressMessage(const DownItem& figures);

    // ---- the file job's run and handlers ----
    void runDownload(const std::shared_ptr<DownItem>& file, const Token& token);
    void onBegin();
    void onData(const char* data, std::uint32_t count);
    void onBlockEnd();
    void onProgress(std::uint32_t count);
    void onSize(std::int64_t length);
    void onRange(std::int64_t first, std::int64_t last, std::int64_t total);
    void onName(std::u16string name);
    void onTick();

    static void sendComplete(const DownItem& file, std::int32_t seconds);
    static void sendError(const DownItem& file, std::uint32_t code);
    void sendPart(const DownItem& file);
    static void sendStopped(const DownItem& file);

    std::atomic<std::int64_t> speedValue{0};
    std::shared_ptr<std::atomic<bool>> stopFlag;
    // Aborts the transfer in progress; set, called and cleared under its lock only.
    std::mutex stopHookLock;
    std::function<void()> stopHook;
    // Kept for the job's life, so its buffer is not allocated and faulted in again for every
    // file; closed at the end of each transfer.
    Korbex::IO::FileWriter writer;
    std::unique_ptr<TargetClaim> claim;  // the path `writer` writes, held for the run
    Korbex::Threading::Timer timer;
    // The figures that `progress` reads, copied from a record before each report.
    std::atomic<std::int64_t> shownLoc{0};
    std::atomic<std::int64_t> shownSvr{0};
    ProgressText progress;
    SpeedCalculater speedCalc;
    std::atomic<std::int64_t> partMark{0};

    // Per transfer, on the worker thread.
    std::atomic<bool> transferFailed{false};
    std::int64_t savedLen = 0;
    bool restarted = false;  // the open file's body started over at byte 0 over kept bytes
    Response response;

private:
    RunEnd fetch(DownItem& file);
    void connectHandlers(HttpDowner& engine);
    static void report(const DownItem& file, const RunEnd& end);

    std::once_flag tickConnected_;
};
