/*
 * Turns one recorded request into a ReplyPlan. planReply splits the target into a path and a raw
 * query map, and route picks a handler by path: /file/N serves N bytes of generated content,
 * honouring a Range header and query options that inject faults; /redirect/K chains redirects;
 * /loop and /hangup misbehave; anything else gets 404. The server then calls head, piece with
 * growing positions, and trailer on the finished plan. The plan is a plain value, so nothing is
 * shared between requests.
 */
#include "tests/support/ReplyPlan.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <boost/beast/http/status.hpp>

#include "tests/support/GeneratedContent.h"

namespace vantrel::test {

namespace {

// When a pause is set, the body goes out in pieces this size with a wait between them, instead of
// kContentViewMax pieces.
constexpr std::size_t kSlowPiece = 16 * 1024;

struct Target {
    std::string path;
    std::map<std::string, std::string> query;  // values still percent-encoded
};

// An inclusive window of byte positions; satisfiable false makes the reply 416 instead of 206.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool satisfiable = true;
};

// -1 marks a non-hex character, and percentDecode treats it as not an escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes %XX only: a '+' stays, so a test can put any byte into a header.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the '%': "%41" decodes to 'A', while a trailing "%4" or a
        // "%zz" is copied as it stands, one character at a time.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The whole text as a decimal number; no sign, no spaces, nothing after the digits.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    // from_chars for an unsigned type accepts no sign or leading space, and it reports overflow as
    // an error; checking ptr against end rejects "12a".
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

Target splitTarget(std::string_view target) {
    Target out;
    // With no '?', find gives npos, so the whole target becomes the path and the query stays
    // empty.
    const std::size_t mark = target.find('?');
    out.path = std::string(target.substr(0, mark));
    std::string_view query = mark == std::string_view::npos ? "" : target.substr(mark + 1);
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        // The min covers the last pair, which has no '&' after it: "a=1&b" first drops 4
        // characters, then drops min(1, 2) = 1.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        const std::size_t equals = pair.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? "" : pair.substr(equals + 1);
        // A pair without '=' is stored as that name with an empty value. A repeated name keeps its
        // last value.
        out.query[std::string(pair.substr(0, equals))] = std::string(value);
    }
    return out;
}

std::optional<std::string> option(const Target& target, const std::string& name) {
    const auto it = target.query.find(name);
    // Values are decoded only when read, so routeRedirect can pass the still-encoded text on to
    // the next hop.
    return it == target.query.end() ? std::nullopt : std::optional(percentDecode(it->second));
}

bool flag(const Target& target, const std::string& name) {
    // An absent option compares unequal to "1", so a missing flag is off.
    return option(target, name) == "1";
}

std::optional<std::uint64_t> numberOption(const Target& target, const std::string& name) {
    std::uint64_t value = 0;
    const auto text = option(target, name);
    return text && parseNumber(*text, value) ? std::optional(value) : std::nullopt;
}

// "bytes=a-b", "bytes=a-" and "bytes=-n" against a body of `total` bytes. Any other form (several
// ranges, b < a, no digits) gives nullopt: the request is served whole, as HTTP allows.
std::optional<ByteRange> resolveRange(std::string_view value, std::uint64_t total) {
    constexpr std::string_view kUnit = "bytes=";
    if (value.substr(0, kUnit.size()) != kUnit) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const std::string_view lastText = value.substr(dash + 1);
    if (dash == 0) {
        if (!parseNumber(lastText, last)) {
            return std::nullopt;
        }
        // Suffix form: the last n bytes. With total 100, "-10" gives 90..99. An n above total
        // starts at 0, and n = 0 or an empty body is unsatisfiable.
        return ByteRange{total - std::min(total, last), total - 1, last > 0 && total > 0};
    }
    if (!parseNumber(value.substr(0, dash), first)) {
        return std::nullopt;
    }
    if (lastText.empty()) {
        // The open-ended form "a-" runs to the last byte of the body.
        last = total - 1;
    } else if (!parseNumber(lastText, last) || last < first) {
        return std::nullopt;
    }
    // last is clamped to the body, so with total 100 "bytes=50-200" gives 50..99. A first at or
    // past the end gives 416.
    return ByteRange{first, std::min(last, total - 1), first < total};
}

ReplyPlan textReply(unsigned status, std::string text) {
    ReplyPlan plan;
    plan.status = status;
    plan.headers = {{"Content-Type", "text/plain"}};
    // The framing header later uses bodyLength, so it must match the text.
    plan.bodyLength = text.size();
    plan.text = std::move(text);
    return plan;
}

ReplyPlan statusReply(unsigned status) {
    const auto reason =
        boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
    return textReply(status, std::string(reason) + "\n");
}

ReplyPlan redirectReply(std::string location) {
    // The headers are replaced, so the redirect carries no Content-Type, and its body is empty.
    ReplyPlan plan = textReply(302, "");
    plan.headers = {{"Location", std::move(location)}};
    return plan;
}

// The body is not stored: pieces are cut from the generated pattern starting at `offset`.
ReplyPlan generatedReply(unsigned status, std::uint64_t offset, std::uint64_t length) {
    ReplyPlan plan;
    plan.status = status;
    plan.headers = {{"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
    plan.generated = true;
    plan.bodyOffset = offset;
    plan.bodyLength = length;
    return plan;
}

std::string contentRange(std::uint64_t first, std::uint64_t last, std::uint64_t total) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(total);
}

ReplyPlan fileReply(const Target& target, std::uint64_t total, const RecordedRequest& request) {
    const auto rangeHeader = request.headers.find("range");
    // With ignorerange=1, a Range header is dropped and the whole body is served with 200.
    const std::optional<ByteRange> range =
        rangeHeader == request.headers.end() || flag(target, "ignorerange")
            ? std::nullopt
            : resolveRange(rangeHeader->second, total);
    if (!range) {
        return generatedReply(200, 0, total);
    }
    if (!range->satisfiable) {
        ReplyPlan plan = statusReply(416);
        plan.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
        return plan;
    }
    // badrange answers the window one byte later than asked, still inside the file where it can.
    const std::uint64_t shift = flag(target, "badrange") ? 1 : 0;
    const std::uint64_t first = range->first + shift;
    // With total 100 and range 90-99 under badrange, the reply is 91..99 (9 bytes). The max keeps
    // last at or after first, so the length is never zero.
    const std::uint64_t last = std::max(first, std::min(range->last + shift, total - 1));
    ReplyPlan plan = generatedReply(206, first, last - first + 1);
    plan.headers.emplace_back("Content-Range", contentRange(first, last, total));
    return plan;
}

// The options that shape any reply of the file route: framing, headers and faults.
void applyOptions(const Target& target, ReplyPlan& plan) {
    // applyOptions runs on status replies too, so status=500&chunked=1 still produces a chunked
    // reply.
    plan.chunked = flag(target, "chunked");
    if (flag(target, "notype")) {
        std::erase_if(plan.headers,
                      [](const auto& header) { return header.first == "Content-Type"; });
    }
    if (const auto disposition = option(target, "cd")) {
        plan.headers.emplace_back("Content-Disposition", *disposition);
    }
    // close=K cuts the connection after K body bytes. slow=ms waits that long between pieces.
    plan.closeAfter = numberOption(target, "close");
    if (const auto ms = numberOption(target, "slow")) {
        plan.pause = std::chrono::milliseconds(*ms);
    }
    plan.silent = flag(target, "silent");
    // length and length2 each add one raw Content-Length line, which replaces the computed one and
    // so can create a conflict.
    for (const char* name : {"length", "length2"}) {
        if (const auto value = option(target, name)) {
            plan.lengthLines.push_back(*value);
        }
    }
}

ReplyPlan routeFile(const Target& target, const RecordedRequest& request) {
    constexpr std::string_view kPrefix = "/file/";
    // route has already checked the prefix. From "1000/name.bin" only "1000" is read as the size,
    // and the rest of the path is ignored.
    const std::string_view rest = std::string_view(target.path).substr(kPrefix.size());
    std::uint64_t total = 0;
    if (!parseNumber(rest.substr(0, rest.find('/')), total)) {
        return statusReply(404);
    }
    // status=N replaces the file reply with a plain status reply, but the options below still
    // apply.
    const auto status = numberOption(target, "status");
    ReplyPlan plan =
        status ? statusReply(static_cast<unsigned>(*status)) : fileReply(target, total, request);
    applyOptions(target, plan);
    return plan;
}

ReplyPlan routeRedirect(const Target& target) {
    constexpr std::string_view kPrefix = "/redirect/";
    std::uint64_t hops = 0;
    const auto to = target.query.find("to");
    if (!parseNumber(std::string_view(target.path).substr(kPrefix.size()), hops) || hops == 0 ||
        to == target.query.end()) {
        return statusReply(400);
    }
    // Each hop counts down while keeping `to` encoded: /redirect/3?to=X goes to /redirect/2?to=X,
    // and /redirect/1 finally sends the decoded X.
    if (hops == 1) {
        return redirectReply(percentDecode(to->second));
    }
    return redirectReply("/redirect/" + std::to_string(hops - 1) + "?to=" + to->second);
}

ReplyPlan route(const Target& target, const RecordedRequest& request) {
    if (target.path.starts_with("/file/")) {
        return routeFile(target, request);
    }
    if (target.path.starts_with("/redirect/")) {
        return routeRedirect(target);
    }
    if (target.path == "/loop") {
        // A redirect to itself, so a client that follows redirects never reaches a final response.
        return redirectReply("/loop");
    }
    if (target.path == "/hangup") {
        ReplyPlan plan;
        // Every other field keeps its default; the session closes as soon as it sees hangUp.
        plan.hangUp = true;
        return plan;
    }
    return statusReply(404);
}

}  // namespace

bool ReplyPlan::hasBody() const {
    // 1xx, 204 and 304 replies carry no body, so they get neither a length nor a chunked encoding.
    return status >= 200 && status != 204 && status != 304;
}

std::string ReplyPlan::head() const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                      std::string(boost::beast::http::obsolete_reason(
                          boost::beast::http::int_to_status(status))) +
                      "\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    // chunked wins over lengthLines, and lengthLines is written even for bodiless statuses.
    // headOnly is not checked here, so a HEAD reply announces the full body.
    if (chunked && hasBody()) {
        out += "Transfer-Encoding: chunked\r\n";
    } else if (!lengthLines.empty()) {
        for (const std::string& value : lengthLines) {
            out += "Content-Length: " + value + "\r\n";
        }
    } else if (hasBody()) {
        out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    }
    if (!keepAlive) {
        out += "Connection: close\r\n";
    }
    return out + "\r\n";
}

std::uint64_t ReplyPlan::bytesToSend() const {
    // The closeAfter cap: with bodyLength 1000 and close=300, only 300 bytes go out.
    if (headOnly || silent || !hasBody()) {
        return 0;
    }
    return std::min(bodyLength, closeAfter.value_or(bodyLength));
}

bool ReplyPlan::truncated() const {
    // close=K with K at or above the body sends all of it and then closes, so the reply is not
    // truncated.
    return closeAfter && *closeAfter < bodyLength;
}

std::string_view ReplyPlan::trailer() const {
    // A cut chunked body ends with no zero-length chunk, so the client can tell it was cut short.
    const bool complete = hasBody() && !headOnly && !silent && !truncated();
    return chunked && complete ? "0\r\n\r\n" : "";
}

std::string_view ReplyPlan::piece(std::uint64_t position) const {
    const std::size_t most = pause ? kSlowPiece : kContentViewMax;
    // Clamping makes `left` 0 once position reaches the end, instead of wrapping around.
    const std::uint64_t left = bytesToSend() - std::min(position, bytesToSend());
    // With 100000 bytes to send, the first piece is the whole 100000, or 16384 when slow.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, most));
    if (generated) {
        // Generated pieces point into the process-wide table. Text pieces point into this plan's
        // text, so they stay valid only while the plan lives.
        return contentView(bodyOffset + position, size);
    }
    return std::string_view(text).substr(static_cast<std::size_t>(position), size);
}

ReplyPlan planReply(const RecordedRequest& request, bool keepAlive) {
    ReplyPlan plan = route(splitTarget(request.target), request);
    // headOnly is set after routing, so the head still describes the body a GET would receive.
    plan.headOnly = request.method == "HEAD";
    plan.keepAlive = keepAlive;
    return plan;
}

}  // namespace vantrel::test
