/*
 * Helpers for host tests: they read the host's output lines as JSON messages and build the
 * control's "add_file" and "init" messages as one-line JSON. parseMessage() underlies the two
 * readers, and compact() underlies the two builders.
 */
#include "tests/hosts/HostMessages.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace vantrel::test {

namespace {

std::string compact(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer emit the message on one line, so each message is one
    // line of input.
    builder["indentation"] = "";
    return Json::writeString(builder, message);
}

}  // namespace

Json::Value parseMessage(const std::string& line) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &message, &errors)) {
        // A line that does not parse gives a null value instead of the partial result.
        return Json::Value();
    }
    return message;
}

std::vector<std::string> messageNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        // A line that is not a JSON object is listed as "(not json)" rather than skipped, so stray
        // output shows up among the names.
        const std::string name = message.isObject() ? message["name"].asString() : "(not json)";
        if (name != "down_process") {
            names.push_back(name);
        }
    }
    return names;
}

Json::Value lastMessage(const std::vector<std::string>& lines, const std::string& name) {
    Json::Value last;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        if (message.isObject() && message["name"].asString() == name) {
            // Later matches overwrite earlier ones, so the last one wins; with no match the value
            // stays null.
            last = message;
        }
    }
    return last;
}

std::string addFile(std::int32_t id, const std::string& url, const std::string& pathLoc,
                    std::int64_t lenLoc, std::int64_t lenSvr) {
    Json::Value message;
    message["name"] = "add_file";
    message["id"] = id;
    message["fileUrl"] = url;
    // Without a path, no resume figures are sent, and lenLoc and lenSvr are ignored.
    if (!pathLoc.empty()) {
        message["pathLoc"] = pathLoc;
        message["lenLoc"] = Json::Int64(lenLoc);
        message["lenSvr"] = Json::Int64(lenSvr);
    }
    return compact(message);
}

std::string initMessage(const std::string& folder, std::int32_t filePart) {
    Json::Value message;
    message["name"] = "init";
    message["config"]["Folder"] = folder;
    message["config"]["ThreadCount"] = 2;
    message["config"]["FilePart"] = filePart;
    return compact(message);
}

}  // namespace vantrel::test
