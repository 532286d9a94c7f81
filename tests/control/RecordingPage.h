#pragma once
// Plays the page's callback: records every text delivered to it and the thread it came on.
#include <json/value.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/Apartment.h"
#include "platform/PageCallback.h"

class RecordingPage final : public platform::PageCallback {
public:
    explicit RecordingPage(const platform::Apartment& page) : page_(page) {}

    // Records `text` and then runs onMessage with it, inside the call; answers `answer`.
    platform::HRESULT InvokeEx(const std::u16string& text) override;

    // On the page's thread only.
    const std::vector<std::u16string>& texts() const { return texts_; }
    std::vector<Json::Value> messages() const;
    std::vector<std::string> names() const;

    // From any thread.
    std::size_t count() const { return count_.load(); }
    std::size_t callsOffThePageThread() const { return offThread_.load(); }

    // Runs on the page's thread for each message, inside the callback.
    std::function<void(const Json::Value&)> onMessage;
    platform::HRESULT answer = platform::S_OK;

private:
    const platform::Apartment& page_;
    std::vector<std::u16string> texts_;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> offThread_{0};
};

// The message that `text` holds; null when it is not JSON.
Json::Value parsePageText(const std::u16string& text);
