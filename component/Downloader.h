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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "component/DownItem.h"
#include "component/ProgressText.h"
#include "component/Protocol.h"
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
    static constexpr std::uint32_t kTransferError = protocol::kTransferError;
    static constexpr std::uint32_t kOpenError = protocol::kOpenError;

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
        bool unchanged = false;    // complete: the server's copy is not newer than the page's
    };

    // How one transfer ended; StartOver when the server's file changed under a resume, Unchanged
    // when the server says its copy is not newer than "ifModifiedSince".
    enum class Attempt { Complete, Failed, Stopped, StartOver, Unchanged };

    // Why a transfer failed, as "down_error" tells it.
    using Failure = protocol::DownError;
    // A failure of the local file (code 2), or of the transfer (code 1).
    static Failure localFailure(std::int32_t status, std::string reason);
    static Failure transferFailure(std::int32_t status, std::string reason);

    // What the response in progress says about where its body starts.
    struct Response {
        std::int64_t requested = 0;    // resume position the request asked for
        std::int64_t knownLength = 0;  // the file's length as known when it was asked for
        std::optional<std::int64_t> rangeFirst;
        std::int64_t rangeTotal = 0;
        bool lengthKnown = true;  // false for a chunked body
        const HttpDowner* engine = nullptr;
        std::string sentValidator;  // the If-Range of the request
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
    // The same, keeping `reason` (and the response's status) as the first cause of the failure;
    // kOpenError for a failure of the local file.
    void failTransfer(std::string reason, std::uint32_t code = kTransferError);
    // The failure of the transfer that just ended: the cause kept by the job, else the engine's.
    Failure failureOf(const HttpDowner& engine) const;
    // True when the transfer that just ended asks for a fresh start at byte 0: the answer to the
    // resume was of another version of the file (a changed total, or 416).
    bool startsOver(const HttpDowner& engine) const;
    // Connects the timer's tick to onTick, once per job.
    void ensureTickConnected();

    // ---- the request and its response ----
    // The request header block: when resuming, Range from lenLoc and If-Range with the
    // validator kept with the file, else If-Modified-Since when the page asked for it; Cookie
    // from the settings; nothing else.
    static std::string buildHeaders(const DownItem& file);
    // Starts watching the response of `engine` to the request for `file`.
    void watchResponse(const HttpDowner& engine, const DownItem& file);
    BodyStart judgeResponse() const;
    // Why a body was refused, for "down_error" and the log.
    std::string refusalReason() const;
    // The length that a 200 answer or a part's total says the file has; 0 when unknown.
    void takeLength(std::int64_t length);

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
    // Closes a target that is open; a failed close also counts as a failed write. A file whose
    // body came `whole` is cut to its length, since old bytes may lie beyond it, and loses the
    // validator that only a partial file needs, and takes the server's modification time.
    bool closeTarget(Korbex::IO::FileWriter& target, DownItem& file, bool whole);
    // The folder below which every target must lie, entered without following links.
    static std::u16string rootFor(const std::u16string& path);
    // The download folder of the settings, else the current folder, named in full.
    static std::u16string downloadFolder();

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
    // The file's whole length from now on, and "down_recv_size" to tell the page.
    void takeFileLength(DownItem& file, std::int64_t length);
    void onRange(std::int64_t first, std::int64_t last, std::int64_t total);
    void onName(std::u16string name);
    void onTick();

    static void sendComplete(const DownItem& file, const RunEnd& end);
    static void sendError(const DownItem& file, const Failure& failure);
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
    std::optional<Failure> failure;  // the job's own cause of the failure, first one kept
    bool changed = false;            // the body belongs to another version of the file
    std::int64_t savedLen = 0;
    Response response;

    // Runs `once` again after a transient failure while the "Retry" tries last, each time after a
    // pause that doubles from 1 s up to 30 s; a stop during a pause ends it at once. The next try
    // resumes from the bytes on disk.
    // A try that brought bytes of `file` gives the tries and the pause back.
    Attempt withRetries(const std::function<Attempt()>& once, const DownItem& file);
    // Whether a try is running after a transient failure: its begin is not told again.
    bool retrying() const { return retrying_; }

    // How the transfer that just ended for `file` ended, from the engine's `result` and whether
    // its target `closed` well; a failure is kept in `failure`.
    Attempt judgeAttempt(const HttpDowner& engine, std::uint32_t result, bool closed,
                         const DownItem& file);

private:
    RunEnd fetch(DownItem& file);
    // One transfer, and once more from byte 0 when the server's file changed under a resume.
    Attempt transferOrStartOver(DownItem& file);
    Attempt transferOnce(DownItem& file);
    // False when the job was stopped during the pause.
    bool pauseBeforeRetry(std::chrono::seconds pause);
    // Opens the target for a body that starts as `bodyStart` says; false, reported, when it
    // cannot be opened.
    bool openForBody(DownItem& file, BodyStart bodyStart);
    // A file this run created is marked (validator and unfinished mark) only once bytes of it may
    // reach the disk: a small file that arrives whole stays in the writer's buffer until it is
    // complete, and never needs the marks, nor their removal.
    void keepMarks(const DownItem& file, const std::string& validator);
    void applyDeferredMarks(const DownItem& file);
    // Whether the answer is a whole file no newer than the page's copy: a server that ignores
    // If-Modified-Since still names its copy's time.
    bool notNewer(const DownItem& file) const;
    // Takes the name the control chose for `file`, creating the file exclusively under a free
    // variant of it; false, reported, when no file can be created.
    bool chooseFreeName(DownItem& file, const std::u16string& name);
    void connectHandlers(HttpDowner& engine);
    void report(const DownItem& file, const RunEnd& end);

    std::once_flag tickConnected_;
    bool transient_ = false;  // the last transfer failed in a way a later try may not
    bool retrying_ = false;
    bool unchanged_ = false;  // the transfer was ended as the server's copy is not newer
    bool wentBack_ = false;   // the resumed bytes were given up: the file starts over at 0
    std::mutex pauseLock_;
    std::condition_variable pauseWake_;
    // The target was created by this run under a name the control chose, and is open already.
    bool createdTarget_ = false;
    // The marks of the created target wait for its first bytes on disk; the validator to keep.
    bool marksDeferred_ = false;
    std::string deferredValidator_;
    // The file this run created under a free name; removed again when the run fails before a
    // byte of it was written, so a refused download leaves nothing behind.
    std::u16string createdPath_;
};
