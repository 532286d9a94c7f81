/*
 * Records calls to the page callback. A call on the page's thread is stored, counted and passed to
 * onMessage; a call on any other thread is only counted. The stored texts are parsed into JSON
 * each time they are asked for.
 */
#include "tests/control/RecordingPage.h"

#include <json/reader.h>

#include <memory>

#include "support/Text.h"

platform::HRESULT RecordingPage::InvokeEx(const std::u16string& text) {
    // An off-thread call returns before it touches texts_, so that vector is written only on the
    // page's thread.
    if (!page_.isCurrentThread()) {
        ++offThread_;
        return answer;
    }
    texts_.push_back(text);
    ++count_;
    if (onMessage) {
        onMessage(parsePageText(text));
    }
    return answer;
}

std::vector<Json::Value> RecordingPage::messages() const {
    std::vector<Json::Value> parsed;
    for (const std::u16string& text : texts_) {
        parsed.push_back(parsePageText(text));
    }
    return parsed;
}

std::vector<std::string> RecordingPage::names() const {
    std::vector<std::string> found;
    for (const Json::Value& message : messages()) {
        found.push_back(message["name"].asString());
    }
    return found;
}

// Parse errors are discarded, and text that is not JSON yields a null value.
Json::Value parsePageText(const std::u16string& text) {
    const std::string utf8 = Korbex::wideToUtf8(text);
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value message;
    if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &message, nullptr)) {
        return Json::Value();
    }
    return message;
}
