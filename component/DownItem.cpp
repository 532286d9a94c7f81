/*
 * Converts a DownItem to and from the page's JSON. fromJson reads loosely typed messages through
 * small helpers: counts may be JSON integers or decimal text, and a value of the wrong type
 * becomes 0, false or empty rather than failing. toJson writes the report keys, and resolvePath
 * settles the local path once the server's name is known.
 */
#include "component/DownItem.h"

#include <cctype>
#include <limits>

#include "component/ByteText.h"
#include "component/LocalName.h"
#include "platform/Path.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Leading blanks, an optional sign, then digits up to the first other character; a value beyond
// 64 bits gives the nearest limit.
std::int64_t parseDecimal(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    // A sign with no digits after it, such as " -", yields 0.
    const bool negative = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        ++pos;
    }
    // Accumulated toward the sign's limit, so that the smallest value needs no special case.
    std::int64_t value = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        const int digit = text[pos] - '0';
        if (negative) {
            // The bound rounds toward zero: with value -922337203685477580, digit 8 gives exactly
            // the minimum, while digit 9 returns the limit.
            if (value < (kMin64 + digit) / 10) {
                return kMin64;
            }
            value = value * 10 - digit;
        } else {
            // With value 922337203685477580, digit 7 gives exactly the maximum; digit 8 makes
            // (kMax64 - 8) / 10 smaller than value, so the limit is returned.
            if (value > (kMax64 - digit) / 10) {
                return kMax64;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

// The library's text form of a scalar; arrays and objects, which have none, read as empty.
std::string textOf(const Json::Value& value) {
    return value.isArray() || value.isObject() ? std::string() : value.asString();
}

std::int32_t intOf(const Json::Value& value) {
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

bool boolOf(const Json::Value& value) {
    return value.isConvertibleTo(Json::booleanValue) && value.asBool();
}

}  // namespace

void DownItem::fromJson(const Json::Value& message) {
    if (!message.isObject()) {
        return;
    }
    // Keys missing from the const object read as null values, which the helpers turn into 0, false
    // or empty.
    lenSvr = jsonToInt64(message["lenSvr"]);
    lenLoc = jsonToInt64(message["lenLoc"]);
    pathLoc = Korbex::utf8ToWide(textOf(message["pathLoc"]));
    nameLoc = Korbex::utf8ToWide(textOf(message["nameLoc"]));
    fileUrl = textOf(message["fileUrl"]);
    nameCustom = Korbex::utf8ToWide(textOf(message["nameCustom"]));
    idSvr = intOf(message["idSvr"]);
    complete = boolOf(message["complete"]);
    id = intOf(message["id"]);
    ifModifiedSince = jsonToInt64(message["ifModifiedSince"]);
    checksum = textOf(message["checksum"]);
    validator = textOf(message["validator"]);
    pathIsNew = platform::nothingAt(pathLoc);
    VLOG_DEBUG("本地文件路径：" << Korbex::wideToAnsi(pathLoc));
}

void DownItem::toJson(Json::Value& object) const {
    // Each atomic length is loaded once, so the number and its size text in the report agree while
    // a worker may change it.
    const std::int64_t loc = lenLoc;
    const std::int64_t svr = lenSvr;
    object["nameLoc"] = Korbex::wideToUtf8(platform::fileNamePart(pathLoc));
    object["ext"] = Korbex::wideToUtf8(platform::extensionPart(pathLoc));
    object["lenLoc"] = Json::Int64{loc};
    object["lenSvr"] = Json::Int64{svr};
    object["sizeSvr"] = Korbex::wideToUtf8(formatByteSize(svr));
    object["sizeLoc"] = Korbex::wideToUtf8(formatByteSize(loc));
    object["pathLoc"] = Korbex::wideToUtf8(pathLoc);
    object["fileUrl"] = fileUrl;
}

std::int64_t DownItem::jsonToInt64(const Json::Value& value) {
    // Text goes through parseDecimal; any other value counts only if jsoncpp says it fits in 64
    // bits, else 0.
    if (value.isString()) {
        return parseDecimal(value.asString());
    }
    return value.isInt64() ? value.asInt64() : 0;
}

std::u16string DownItem::resolvePath(const std::u16string& serverName,
                                     const std::u16string& folder) {
    nameSvr = serverName;
    // nameSvr is recorded even when the page's path is kept.
    if (!pathLoc.empty()) {
        return serverName;  // the page chose the path, normally to resume the file
    }
    const std::u16string name =
        localFileName(nameCustom.empty() ? serverName : nameCustom, fileUrl);
    // Storing the path makes a later call keep it and return the server's name.
    pathLoc = platform::combinePath(folder, name);
    VLOG_DEBUG("本地文件路径：" << Korbex::wideToAnsi(pathLoc));
    return name;
}
