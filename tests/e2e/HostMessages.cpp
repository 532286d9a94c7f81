/*
 * Helpers that let end-to-end tests read the host's standard output as JSON messages, one per
 * line, and build the JSON lines sent to it. parseMessage underlies every reader: messageNames,
 * lastMessage and closingMessages each parse every line and skip or mark whatever is not a JSON
 * object. addFile and initMessage fill a Json::Value and print it through messageText, so each
 * message goes out as a single line. escaped, strayPaths and closedPortUrl serve tests that pass
 * raw bytes to the test server, look for paths written outside the download folder, or need a port
 * where nothing listens.
 */
#include "tests/e2e/HostMessages.h"

#include <json/reader.h>
#include <json/writer.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tests/fixtures/LoopbackListen.h"

namespace vantrel::test {

namespace fs = std::filesystem;

std::string messageText(const Json::Value& message) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line, because the host reads one message
    // per line.
    builder["indentation"] = "";
    return Json::writeString(builder, message);
}

Json::Value parseMessage(const std::string& line) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    std::string errors;
    // A line that fails to parse yields a null value, which callers rule out with isObject.
    if (!reader->parse(line.data(), line.data() + line.size(), &message, &errors)) {
        return Json::Value();
    }
    return message;
}

std::vector<std::string> messageNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        // A line that is not an object is recorded as "(not json)", so it still shows in the
        // compared sequence.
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
            last = message;
        }
    }
    return last;
}

Ends closingMessages(const std::vector<std::string>& lines) {
    Ends ends;
    for (const std::string& line : lines) {
        const Json::Value message = parseMessage(line);
        const std::string name = message.isObject() ? message["name"].asString() : "";
        // Compared with false, so a message with no "all" field, or with "all" true, still counts
        // as an end.
        const bool fileOfFolder = message.isObject() && message["all"] == false;
        if (name == "down_complete" && !fileOfFolder) {
            ends[message["id"].asInt64()].push_back(name);
        } else if (name == "down_error") {
            ends[message["id"].asInt64()].push_back(name + ":" + message["code"].asString());
        } else if (name == "down_stoped") {
            ends[message["id"].asInt64()].push_back(name);
        }
    }
    return ends;
}

std::string addFile(std::int32_t id, const std::string& url, const std::string& pathLoc,
                    std::int64_t lenLoc, std::int64_t lenSvr) {
    Json::Value message;
    message["name"] = "add_file";
    message["id"] = id;
    message["fileUrl"] = url;
    if (!pathLoc.empty()) {
        message["pathLoc"] = pathLoc;
        message["lenLoc"] = Json::Int64(lenLoc);
        message["lenSvr"] = Json::Int64(lenSvr);
    }
    return messageText(message);
}

std::string initMessage(const std::string& folder, std::int32_t filePart) {
    Json::Value message;
    message["name"] = "init";
    message["config"]["Folder"] = folder;
    message["config"]["ThreadCount"] = 2;
    message["config"]["FilePart"] = filePart;
    return messageText(message);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        constexpr char kHex[] = "0123456789ABCDEF";
        // Every byte is encoded, letters too: 'A' (0x41) becomes "%41".
        out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

std::vector<std::string> strayPaths(const std::string& root, const std::string& folder,
                                    const std::vector<std::string>& allowed) {
    std::vector<std::string> stray;
    // Both sides are normalised, so the component-by-component comparison below matches like with
    // like.
    const fs::path inside = fs::path(folder).lexically_normal();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path path = entry.path().lexically_normal();
        // `within` means `folder`'s components are a prefix of the path; `above` means the path's
        // components are a prefix of `folder`, as for its parents under `root`.
        const bool within =
            std::mismatch(inside.begin(), inside.end(), path.begin(), path.end()).first ==
            inside.end();
        const bool above =
            std::mismatch(path.begin(), path.end(), inside.begin(), inside.end()).first ==
            path.end();
        const bool known =
            std::find(allowed.begin(), allowed.end(), path.string()) != allowed.end();
        if (!within && !above && !known) {
            stray.push_back(path.string());
        }
    }
    return stray;
}

std::string closedPortUrl(const std::string& target) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context);
    boost::system::error_code ec;
    // A port is taken by listening on loopback and then closed, so at the moment this returns
    // nothing listens on it.
    const std::uint16_t port = listenOnLoopback(acceptor, ec);
    acceptor.close(ec);
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

}  // namespace vantrel::test
