#pragma once
// The run of one file entry, made fresh for it on the worker's thread: it checks the resume
// position, runs the tries of the transfer (once more from byte 0 when the server's file changed
// under a resume), writes the body into its target and reports to the page. A name the control
// chooses takes a free variant, created exclusively.
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <string>

#include "component/DownloadTarget.h"
#include "component/JobFailure.h"
#include "component/RetryLoop.h"
#include "component/RunContext.h"
#include "component/RunProgress.h"
#include "component/TransferAttempt.h"

class DownItem;

class FileRun {
public:
    FileRun(DownItem& file, const RunContext& context);
    FileRun(const FileRun&) = delete;
    FileRun& operator=(const FileRun&) = delete;

    // Fetches and reports the file; true when the run ended stopped, as its outcome read the flag.
    bool run();

    // "down_error" for a run that no thread could take.
    static void refuse(const DownItem& file);

private:
    // How the run ended, before it is reported.
    struct RunEnd {
        enum class Kind { Complete, Failed, Stopped };
        Kind kind = Kind::Failed;
        std::int32_t seconds = 0;  // elapsed time of a complete run
        bool unchanged = false;    // complete: the server's copy is not newer than the page's
        JobFailure failure;        // failed: why
    };

    // The run's end: refused for a checksum that cannot be read, else the transfer's, checked.
    RunEnd fetch();
    RunEnd checked(RunEnd end) const;
    // The file from the bytes on disk to its end, through tries, parts and a start-over.
    RunEnd transfer();
    AttemptResult transferOrStartOver();
    AttemptResult transferOnce();
    // Whether the page heard this run's begin already: a further try or part does not tell it
    // again.
    bool begunBefore() const { return retries_.retrying() || nextPart_; }
    void connect(TransferAttempt& attempt);
    void report(const RunEnd& end) const;

    // ---- the engine's findings, on the worker's thread ----
    void onBegin(TransferAttempt& attempt);
    // Opens the target for the body; false, reported, when it cannot be opened.
    bool openForBody(const TransferAttempt& attempt, BodyStart bodyStart);
    void onData(TransferAttempt& attempt, const char* data, std::uint32_t count);
    void onBlockEnd(TransferAttempt& attempt);
    void onProgress(TransferAttempt& attempt, std::uint32_t count);
    void onSize(TransferAttempt& attempt, std::int64_t length);
    void onRange(TransferAttempt& attempt, std::int64_t first, std::int64_t last,
                 std::int64_t total);
    void onName(TransferAttempt& attempt, const std::u16string& name);
    // Takes the name the control chose, creating the file under a free variant of it; false,
    // reported, when no file can be created.
    bool chooseFreeName(const TransferAttempt& attempt, const std::u16string& name);
    // The file's whole length from now on, and "down_recv_size" to tell the page.
    void takeFileLength(std::int64_t length);

    DownItem& file_;
    const RunContext& context_;
    RunStop& stop_;
    DownloadTarget target_;
    RunProgress progress_;
    RetryLoop retries_;
    // Why the resumed bytes were given up: the file starts over at 0, which the page learns
    // first, with this cause. Empty while nothing was given up.
    std::string wentBack_;
    // A request for the rest after a shorter part is running.
    bool nextPart_ = false;
    boost::signals2::scoped_connection tick_;
};
