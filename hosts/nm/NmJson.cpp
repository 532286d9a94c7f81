/*
 * Reads page text into a JSON object with comments dropped, and writes values back on one line
 * with none. A parse that throws counts as failed and leaves the value null.
 */
#include "hosts/nm/NmJson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

bool nmParseObject(std::string_view text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        // Valid JSON that is no object, such as an array, fails as well.
        return reader->parse(text.data(), text.data() + text.size(), &value, nullptr) &&
               value.isObject();
    } catch (const Json::Exception&) {
        // The reader throws when the nesting passes its limit.
        value = Json::Value();
        return false;
    }
}

std::string nmCompact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value);
}
