/*
 * Builds and judges one HTTP GET of a run. The constructor fixes what was asked (resume position,
 * known length, validator and inode) and sets the engine's headers. The run's callbacks then feed
 * status, range and length in through takeRange and takeLength, and acceptBody checks where the
 * body starts. After run returns, judge turns those facts into one AttemptResult, and
 * transferParts repeats a request while each answer is a shorter part than asked.
 */
#include "component/TransferAttempt.h"

#include <algorithm>
#include <utility>

#include "component/DownItem.h"
#include "component/Validator.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "src/Network/down/HeaderValues.h"
#include "src/Network/down/HttpHeader.h"
#include "support/OnExit.h"
#include "support/Text.h"

namespace {

constexpr std::int32_t kWhole = 200;
constexpr std::int32_t kPartial = 206;
constexpr std::int32_t kNotModified = 304;
constexpr std::int32_t kRangeNotSatisfiable = 416;

// Range starts at lenLoc, so 0 asks from the beginning; at most one of If-Range and
// If-Modified-Since is sent, and the latter only for a fresh request with a positive time.
std::string requestHeaders(const DownItem& file, const std::string& validator,
                           const std::string& cookie) {
    HttpHeader header;
    header.remove("Content-Type");
    header.remove("Accept");
    header.range(file.lenLoc);
    if (file.lenLoc > 0) {
        // The part is sent only if the server's file is still the one the bytes came from;
        // otherwise the whole new file comes, which starts the file over.
        header.set("If-Range", validator);
    } else if (file.ifModifiedSince > 0) {
        header.set("If-Modified-Since", Network::httpDate(file.ifModifiedSince));
    }
    header.cookie(cookie);
    return header.build();
}

// The validator kept with the file, else the one the page kept where the file system keeps none.
ResumeExpectation expectationFor(const DownItem& file) {
    // Only built for a resume. The inode comes from lstat on the path, so a link gives its own
    // inode; a path that cannot be converted or read leaves the inode at the expectation's
    // default.
    ResumeExpectation expected;
    expected.validator = readValidator(file.pathLoc);
    if (expected.validator.empty()) {
        expected.validator = file.validator;
    }
    std::string path;
    if (platform::toSystemPath(file.pathLoc, path)) {
        if (const std::optional<FileIdentity> identity = identityOf(path)) {
            expected.inode = identity->inode;
        }
    }
    return expected;
}

}  // namespace

AttemptResult transferParts(const std::function<AttemptResult()>& once, bool& nextPart) {
    // Resets nextPart to false on every way out, an exception from once included, so the flag
    // never stays true after this returns.
    const Korbex::OnExit firstAgain([&nextPart] { nextPart = false; });
    AttemptResult result = once();
    // For example, asking for all of a 1000-byte file and getting 0-499 leads to a second request
    // for the rest.
    while (result.end == AttemptEnd::PartDone) {
        VLOG_DEBUG("服务器只发送了部分范围,继续请求其余部分");
        nextPart = true;
        result = once();
    }
    return result;
}

// expected_ may read requested_ in its initialiser because requested_ is declared before it; the
// expectation is read only when resuming, so a fresh request reads no attributes.
TransferAttempt::TransferAttempt(const DownItem& file, const SettingsValues& settings,
                                 std::shared_ptr<std::atomic<bool>> stopFlag)
    : requested_(file.lenLoc),
      knownLength_(file.lenSvr),
      expected_(requested_ > 0 ? expectationFor(file) : ResumeExpectation()) {
    engine_.verb = u"GET";
    engine_.stopFlag = std::move(stopFlag);
    engine_.setMaxSpeed(settings.maxSpeed);
    // The headers take expected_.validator, so the If-Range sent and the validator compared later
    // in judgeStart are the same string.
    engine_.setHeaders(requestHeaders(file, expected_.validator, settings.cookie));
}

bool TransferAttempt::run(const std::string& url) {
    return engine_.download(Korbex::utf8ToWide(url), u"");
}

void TransferAttempt::takeRange(std::int64_t first, std::int64_t last, std::int64_t total) {
    rangeFirst_ = first;
    rangeLast_ = last;
    rangeTotal_ = total;
}

void TransferAttempt::takeLength(std::int64_t length) {
    // Any known length, 0 included, counts as known; only the engine's kUnknownLength marker
    // clears it.
    lengthKnown_ = length != HttpDowner::kUnknownLength;
}

bool TransferAttempt::answeredWhole() const {
    return status() == kWhole;
}

bool TransferAttempt::answeredPart() const {
    return status() == kPartial;
}

bool TransferAttempt::reachesFileEnd() const {
    // A whole answer always reaches the end. A part does when its last byte is the file's last,
    // e.g. range 500-999 of 1000 gives 1000 >= 1000.
    return !answeredPart() || rangeLast_ + 1 >= rangeTotal_;
}

bool TransferAttempt::notNewer(std::int64_t ifModifiedSince) const {
    // Only a fresh whole answer to a conditional request qualifies, and a negative server time is
    // never taken as a time.
    if (requested_ > 0 || ifModifiedSince <= 0 || !answeredWhole()) {
        return false;
    }
    const std::int64_t time = serverTime();
    return time >= 0 && time <= ifModifiedSince;
}

BodyStart TransferAttempt::acceptBody() {
    const BodyStart start = judgeStart();
    if (start == BodyStart::Refused) {
        VLOG_DEBUG("响应的起始位置与请求不符,已拒绝");
        fail(requested_ < 1 ? "the server sent part of the file to a request for all of it"
                            : "the server sent another part of the file than the one asked for");
    } else if (start == BodyStart::Changed) {
        VLOG_DEBUG("服务器文件长度已改变");
        changed_ = true;
        abort();
    }
    return start;
}

BodyStart TransferAttempt::judgeStart() const {
    const BodyStart start =
        judgeBody(ResponseStart{requested_, status(), rangeFirst_, rangeTotal_, knownLength_});
    // A server that ignores If-Range still names the version it sends: another one's part must
    // not be joined to the old bytes.
    if (start == BodyStart::AtResume && requested_ > 0 && !expected_.validator.empty() &&
        !validator().empty() && validator() != expected_.validator) {
        // For example, resuming at 500 with validator A while the answer names B: the part is
        // taken as another version's, so the file starts over instead of joining it to the old
        // bytes.
        return BodyStart::Changed;
    }
    return start;
}

void TransferAttempt::uncountPastRange(DownItem& file) const {
    if (engine_.sentPastRange()) {
        // Clamps rather than sets: requested 500 and lenLoc 900 give 500, while a lenLoc already
        // below 500 stays.
        file.lenLoc = std::min(file.lenLoc.load(), requested_);
    }
}

void TransferAttempt::fail(std::string reason, std::uint32_t code) {
    // Only the first cause is kept; a later fail still cancels the engine.
    if (!failure_) {
        failure_ = failureWithCode(code, status(), std::move(reason));
    }
    abort();
}

void TransferAttempt::abort() {
    // failed_ is set before the cancel, so whatever observes the cancellation already sees
    // failed() true.
    failed_ = true;
    engine_.cancel();
}

void TransferAttempt::endUnchanged() {
    unchanged_ = true;
    abort();
}

bool TransferAttempt::startsOver() const {
    // Only a resume can start over; a 416 or a changed body on a request from 0 is judged as an
    // ordinary failure.
    return requested_ > 0 && (changed_ || status() == kRangeNotSatisfiable);
}

JobFailure TransferAttempt::failureOf() const {
    if (failure_) {
        return *failure_;
    }
    // Without a cause of the run's own, the engine's failure is reported under kTransferError with
    // the status.
    JobFailure told{protocol::kTransferError, status(), engine_.failure()};
    if (told.failure.reason.empty()) {
        told.failure = {Network::FailureKind::Transfer,
                        "the transfer ended before the end of the file"};
    }
    return told;
}

AttemptResult TransferAttempt::judge(bool arrived,
                                     const std::optional<std::string>& closeFault,
                                     const DownItem& file, bool stopping) const {
    // The order decides which end wins when several hold: a stop outranks a start-over, which
    // outranks an unchanged copy, which outranks any failure.
    if (stopping) {
        return AttemptResult{AttemptEnd::Stopped, {}, false};
    }
    if (startsOver()) {
        return AttemptResult{AttemptEnd::StartOver, {}, false};
    }
    const std::int32_t code = status();
    // A 304 counts only for a fresh conditional request; a 304 to a resume is not accepted and
    // ends as Failed.
    if (unchanged_ || (code == kNotModified && requested_ == 0 && file.ifModifiedSince > 0)) {
        return AttemptResult{AttemptEnd::Unchanged, {}, false};
    }
    const bool accepted = arrived && (code == kWhole || code == kPartial) && !failed();
    // A body that arrived whole still fails when closing the target reported a fault, as a local
    // failure rather than a transfer one.
    if (accepted && closeFault) {
        return AttemptResult{AttemptEnd::Failed, localFailure(code, *closeFault), false};
    }
    if (!accepted) {
        // A cause of the run's own (a write that failed) is not the network's to mend.
        return AttemptResult{AttemptEnd::Failed, failureOf(),
                             !failure_ && engine_.failedTransiently()};
    }
    // The engine took the whole range, so a part that ends before the file does is only shorter
    // than asked: legal, and the rest is asked for next.
    if (!reachesFileEnd()) {
        return AttemptResult{AttemptEnd::PartDone, {}, false};
    }
    // A part's length is always known, from its range.
    if ((lengthKnown_ || answeredPart()) && file.lenLoc != file.lenSvr) {
        return AttemptResult{AttemptEnd::Failed,
                             transferFailure(code, "the file ended short of its length"), false};
    }
    return AttemptResult{AttemptEnd::Complete, {}, false};
}
