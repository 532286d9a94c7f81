#pragma once
// What a page may ask of the control. Every message from the page passes here before the control
// sees it: the paths it names must lie inside the allowed roots, and while a "Cookie" is set every
// address must lie on the page's own host, so that the cookie goes nowhere else. An existing file
// may be named only to resume a download the control has not finished, and never as "LogFile".
// A message that breaks a rule does not reach the control; the page is told why in a
// "message_refused" message:
//   {"name":"message_refused","message":"add_file","id":3,"key":"pathLoc","value":"/etc/x",
//    "reason":"..."}
// ("id" only when the refused message had one).
#include <json/value.h>

#include <optional>
#include <string>

#include "hosts/nm/NmRoots.h"

class NmGate {
public:
    // `originHost` is the host of the page's origin, as the browser vouches for it; empty when the
    // page has none, and then no Cookie is let through.
    NmGate(NmRoots roots, std::string originHost);

    struct Verdict {
        std::optional<std::string> forward;  // the text to hand to the control
        std::optional<Json::Value> refusal;  // the message to send to the page
    };

    // `queueBusy`: whether the queue still runs entries added earlier. Neither field is set for a
    // text the control would ignore anyway (not a JSON object, no known name).
    Verdict vet(const std::string& text, bool queueBusy);

    // What the page is told of a message too long to read: "message", "key" and "value" empty.
    static Json::Value tooLongRefusal();

private:
    struct Refusal {
        std::string key;
        std::string value;
        std::string reason;
    };

    // How the control uses a "pathLoc": as the file of an entry, as a file of a begun folder, or
    // as a name it places under the download folder itself.
    enum class PathUse { Entry, FolderFile, Placed };

    static Json::Value refusalMessage(const Json::Value& refused, const Refusal& refusal);
    std::optional<Refusal> vetInit(Json::Value& message, bool queueBusy);
    std::optional<Refusal> vetFile(const Json::Value& file, const std::string& prefix, PathUse use);
    std::optional<Refusal> vetExisting(const Json::Value& file, const std::string& key);
    std::optional<Refusal> vetFolder(const Json::Value& message);
    std::optional<Refusal> vetLocalPath(const Json::Value& entry, const std::string& key);
    std::optional<Refusal> vetPath(const Json::Value& value, const std::string& key);
    std::optional<Refusal> vetAddress(const Json::Value& file, const std::string& key);

    NmRoots roots_;
    std::string originHost_;
    bool cookieSet_ = false;
    bool foreignAdded_ = false;  // an entry for another host was added while no Cookie was set
};
