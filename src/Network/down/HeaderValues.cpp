/*
 * Reads response header values into the figures and names a transfer reports, and writes the date
 * a conditional request sends. Content-Range becomes three 64-bit figures that saturate instead of
 * overflowing. A Content-Length is checked to be plain digits, and a file name comes from
 * Content-Disposition or from the address's last segment. Seconds since 1970 are turned into an
 * HTTP date and back, through gmtime_r and curl_getdate. Each function depends only on its
 * argument and keeps no state.
 */
#include "src/Network/down/HeaderValues.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

#include <boost/xpressive/xpressive_static.hpp>

#include "src/Network/down/ContentDisposition.h"
#include "support/Text.h"

namespace Network {

namespace {

// Called only with the digit runs the pattern matched, so the text is never empty. For example, 20
// nines exceed 64 bits and give the largest int64 value.
std::int64_t saturatedNumber(const std::string& digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return value;
}

}  // namespace

ContentRange parseContentRange(const std::string& value) {
    namespace xp = boost::xpressive;
    // Built per call: one response needs it once, and a shared one would be matched by many jobs.
    const xp::sregex pattern =
        (xp::s1 = +xp::_d) >> '-' >> (xp::s2 = +xp::_d) >> '/' >> (xp::s3 = +xp::_d);
    // Only the first "bytes " is removed, wherever it stands. For example, "bytes 0-499/1234"
    // becomes "0-499/1234", which gives 0, 499 and 1234.
    std::string rest = value;
    if (const auto unit = rest.find("bytes "); unit != std::string::npos) {
        rest.erase(unit, 6);
    }
    ContentRange range;
    for (xp::sregex_iterator it(rest.begin(), rest.end(), pattern), end; it != end; ++it) {
        range = {saturatedNumber((*it)[1].str()), saturatedNumber((*it)[2].str()),
                 saturatedNumber((*it)[3].str())};
    }
    return range;
}

std::u16string dispositionName(const std::string& value) {
    return Korbex::utf8ToWide(dispositionFileName(value));
}

bool isPlainLength(const std::string& value) {
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::u16string lastSegment(const std::u16string& url) {
    const std::u16string address = url.substr(0, url.find(u'#'));
    const auto slash = address.rfind(u'/');
    return slash == std::u16string::npos ? address : address.substr(slash + 1);
}

std::string httpDate(std::int64_t seconds) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // A year past 9999 would not fit the four-digit field, so it gives an empty text, as a failed
    // conversion does.
    if (gmtime_r(&time, &parts) == nullptr || parts.tm_year + 1900 > 9999) {
        return std::string();
    }
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kDays[static_cast<std::size_t>(parts.tm_wday)], parts.tm_mday,
                  kMonths[static_cast<std::size_t>(parts.tm_mon)], parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text.data();
}

std::int64_t parseHttpDate(const std::string& text) {
    // curl_getdate itself returns -1 for text it cannot read; empty text skips the call.
    return text.empty() ? -1 : static_cast<std::int64_t>(curl_getdate(text.c_str(), nullptr));
}

}  // namespace Network
