#pragma once
// The control's scriptable interface: what the page calls, and what a worker's delivery reaches
// through the interface table.
#include <string>

#include "platform/PageCallback.h"
#include "platform/Result.h"

class IDownloaderPartition {
public:
    virtual ~IDownloaderPartition() = default;

    // Dispatch identifier 1, property get.
    virtual platform::HRESULT Version(std::u16string& version) = 0;
    // Dispatch identifier 2: hands `text` to the page's callback.
    virtual platform::HRESULT FireRecvMessage(const std::u16string& text) = 0;
    // Dispatch identifier 3: one message from the page.
    virtual platform::HRESULT postMessage(const std::u16string& text) = 0;
    // Dispatch identifier 4, property put only: the page's callback, null to remove it.
    virtual platform::HRESULT recvMessage(platform::PageCallbackPtr callback) = 0;
};
