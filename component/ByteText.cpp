/*
 * Builds the page's size and duration texts; only counts of 1024 and above reach the platform
 * formatter.
 */
#include "component/ByteText.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "platform/ByteSize.h"
#include "support/Text.h"

std::u16string formatByteSize(std::int64_t count) {
    if (count == 0) {
        return u"0byte";
    }
    // Negative counts pass this test too: -5 gives "-5bytes".
    if (count < 1024) {
        return Korbex::utf8ToWide(std::to_string(count) + "bytes");
    }
    return platform::formatByteSize(count);
}

std::string formatDuration(std::int32_t seconds) {
    return boost::posix_time::to_simple_string(boost::posix_time::seconds(seconds));
}
