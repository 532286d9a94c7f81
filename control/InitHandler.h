#pragma once
// The handler of "init": the page's configuration becomes the process-wide settings, the log may
// be switched on, waiting entries are dropped, and the page learns that the control is ready.
#include <json/value.h>

#include <functional>

class InitHandler {
public:
    using Reply = std::function<void(const Json::Value&)>;

    // `reply` delivers "load_complete" to the page: the control's own sendJson.
    explicit InitHandler(Reply reply);

    // Ignores an "init" whose "config" is not an object with members, and one whose keys do not
    // convert to what they are read as; nothing changes and no reply is sent then. Numbers and
    // booleans given as text are read from the text instead ("3", "true"); such a text that holds
    // no value of its kind leaves that one setting at its default, is logged, and the rest applies.
    void operator()(Json::Value& message) const;

    // {"browser":"ie32","name":"load_complete","version":...}
    static Json::Value loadComplete();

private:
    Reply reply_;
};
