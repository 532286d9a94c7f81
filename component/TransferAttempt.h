#pragma once
// One request of a run: what was asked (the resume position, the length known then, the validator
// sent with it), what came back (status, range, length) and how it is judged. A run makes one for
// every request, so nothing of one answer can leak into the judgement of the next.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "component/JobFailure.h"
#include "component/Resume.h"
#include "component/Settings.h"
#include "src/Network/down/HttpDowner.h"

class DownItem;

// How one request ended. StartOver: the server's file changed under a resume, the bytes on disk
// are of another version. Unchanged: the server's copy is not newer than "ifModifiedSince".
// PartDone: the server answered with a shorter part than asked for, which came whole; the rest is
// still to be asked for.
enum class AttemptEnd { Complete, Failed, Stopped, StartOver, Unchanged, PartDone };

struct AttemptResult {
    AttemptEnd end = AttemptEnd::Failed;
    JobFailure failure;      // for Failed
    bool transient = false;  // failed in a way that a later try may not
};

// Runs `once` (one request) again from where its last part ended while the server answers with
// shorter parts than asked for; `nextPart` holds true during the further requests. Every part that
// came whole brought at least a byte, so this ends.
AttemptResult transferParts(const std::function<AttemptResult()>& once, bool& nextPart);

class TransferAttempt {
public:
    // The request for `file` as it stands: Range from lenLoc and If-Range with the validator kept
    // with the file when resuming, else If-Modified-Since when the page asked for it; Cookie and
    // the speed limit from `settings`; `stopFlag` ends it.
    TransferAttempt(const DownItem& file, const SettingsValues& settings,
                    std::shared_ptr<std::atomic<bool>> stopFlag);
    TransferAttempt(const TransferAttempt&) = delete;
    TransferAttempt& operator=(const TransferAttempt&) = delete;

    // What the file must still be when the body arrives, for a request that resumes.
    const ResumeExpectation& expectation() const { return expected_; }

    // Connect its signals before run().
    HttpDowner& engine() { return engine_; }
    // Runs the request on this thread: 1 when the body arrived in full.
    bool run(const std::string& url);
    // Ends the request from any thread.
    void cancel() { engine_.cancel(); }

    // ---- what came back ----
    void takeRange(std::int64_t first, std::int64_t last, std::int64_t total);
    void takeLength(std::int64_t length);
    std::int32_t status() const { return engine_.status(); }
    bool answeredWhole() const;
    bool answeredPart() const;
    // Whether the body runs to the end of the file: not so for a part that ends before it.
    bool reachesFileEnd() const;
    const std::string& validator() const { return engine_.validator(); }
    std::int64_t serverTime() const { return engine_.serverTime(); }
    // Whether the answer is a whole file no newer than the page's copy: a server that ignores
    // If-Modified-Since still names its copy's time.
    bool notNewer(std::int64_t ifModifiedSince) const;

    // ---- how it is judged ----
    // Where the accepted body starts. A Refused or Changed body ends the request here.
    BodyStart acceptBody();
    // Ends the request as failed, keeping `reason` (and the status) as its first cause.
    void fail(std::string reason, std::uint32_t code = protocol::kTransferError);
    // Ends the request as failed with no cause of its own.
    void abort();
    // Ends the request: the server's copy is not newer than the page's.
    void endUnchanged();
    bool failed() const { return failed_.load(); }
    // Once the request has ended: when the answer broke its own range, none of its bytes count,
    // not even those within it, and lenLoc goes back to where the request asked from.
    void uncountPastRange(DownItem& file) const;
    // How the request ended, from whether its body `arrived` whole, the fault of the target's
    // close (none when it closed well) and whether the run was stopped.
    AttemptResult judge(bool arrived, const std::optional<std::string>& closeFault,
                        const DownItem& file, bool stopping) const;

private:
    BodyStart judgeStart() const;
    // True when the answer asks for a fresh start at byte 0: it was of another version of the
    // file (a changed total, or 416).
    bool startsOver() const;
    JobFailure failureOf() const;

    HttpDowner engine_;
    const std::int64_t requested_;     // the resume position asked for
    const std::int64_t knownLength_;   // the file's length as known when it was asked for
    // The If-Range of the request and the file it was read from.
    const ResumeExpectation expected_;
    std::optional<std::int64_t> rangeFirst_;
    std::int64_t rangeLast_ = 0;
    std::int64_t rangeTotal_ = 0;
    bool lengthKnown_ = true;  // false for a chunked body
    std::atomic<bool> failed_{false};
    bool changed_ = false;               // the body belongs to another version of the file
    bool unchanged_ = false;             // ended as the server's copy is not newer
    std::optional<JobFailure> failure_;  // the run's own cause, the first one kept
};
