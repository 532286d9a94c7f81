#pragma once
// Reading the host's output lines as the control's messages, writing the page's messages, and the
// checks that every end-to-end run of the host shares.
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vantrel::test {

using Names = std::vector<std::string>;
// The closing messages of each entry by id: "down_complete", "down_error:<code>", "down_stoped".
using Ends = std::map<std::int64_t, Names>;

// The message of one line; null when the line is not JSON.
Json::Value parseMessage(const std::string& line);

// The "name" of every message, in order, "down_process" left out (its count depends on timing).
std::vector<std::string> messageNames(const std::vector<std::string>& lines);

// The last message named `name`; null when there is none.
Json::Value lastMessage(const std::vector<std::string>& lines, const std::string& name);

// The closing messages in `lines`; a folder's "down_complete" for one of its files (with "all":
// false) is progress, not its end.
Ends closingMessages(const std::vector<std::string>& lines);

inline const std::string kStartQueue = R"({"name":"start_queue"})";

// The message as one line, as the host reads it.
std::string messageText(const Json::Value& message);

// "add_file" for `url` with `id`, and the resume figures when `pathLoc` is not empty.
std::string addFile(std::int32_t id, const std::string& url, const std::string& pathLoc = "",
                    std::int64_t lenLoc = 0, std::int64_t lenSvr = 0);

// "init" with the download folder, two entries at a time and the checkpoint interval.
std::string initMessage(const std::string& folder, std::int32_t filePart = 1048576);

// Every byte of `text` as %XX, for a test server option that carries any bytes.
std::string escaped(const std::string& text);

// Every path under `root` that is neither `folder`, inside it, above it, nor one of `allowed`.
std::vector<std::string> strayPaths(const std::string& root, const std::string& folder,
                                    const std::vector<std::string>& allowed);

// An address on 127.0.0.1 where nothing listens: a port just opened and closed again.
std::string closedPortUrl(const std::string& target);

}  // namespace vantrel::test
