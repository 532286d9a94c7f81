#include "src/Network/down/HeaderValues.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <boost/xpressive/xpressive_static.hpp>

#include "src/Network/down/ContentDisposition.h"
#include "support/Text.h"

namespace Network {

namespace {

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

}  // namespace Network
