#pragma once
// JSON from a page, read as the control reads it and never by an exception: text nested too deep
// counts as unreadable, like any other. Comments are not kept, so nothing written from what was
// read carries the page's text beyond its values.
#include <json/value.h>

#include <string>
#include <string_view>

// Whether `text` holds a JSON object, then in `value`.
bool nmParseObject(std::string_view text, Json::Value& value);

// `value` on one line.
std::string nmCompact(const Json::Value& value);
