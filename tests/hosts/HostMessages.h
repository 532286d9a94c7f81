#pragma once
// Reading the host's output lines as the control's messages.
#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

// The message of one line; null when the line is not JSON.
Json::Value parseMessage(const std::string& line);

// The "name" of every message, in order, "down_process" left out (its count depends on timing).
std::vector<std::string> messageNames(const std::vector<std::string>& lines);

// The last message named `name`; null when there is none.
Json::Value lastMessage(const std::vector<std::string>& lines, const std::string& name);

// "add_file" for `url` with `id`, and the resume figures when `pathLoc` is not empty.
std::string addFile(std::int32_t id, const std::string& url, const std::string& pathLoc = "",
                    std::int64_t lenLoc = 0, std::int64_t lenSvr = 0);

// "init" with the download folder, two entries at a time and the checkpoint interval.
std::string initMessage(const std::string& folder, std::int32_t filePart = 1048576);

}  // namespace vantrel::test
