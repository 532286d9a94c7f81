#include "control/PageSender.h"

#include <cstdio>
#include <string>

#include "control/IDownloaderPartition.h"
#include "control/MessageDispatcher.h"
#include "src/Biz/Log.h"

namespace {

constexpr char kLookupFailed[] = "从全局GIT中获取指针失败";

// Nobody is there to close a message box, so the diagnostic goes where the host's user sees it.
void reportLookupFailure() {
    VLOG_DEBUG("sendJson:" << kLookupFailed);
    std::fprintf(stderr, "sendJson: %s\n", kLookupFailed);
}

void deliver(const platform::Proxy<IDownloaderPartition>& control, const std::u16string& text) {
    const platform::HRESULT delivered = control.invoke(
        [&text](IDownloaderPartition& target) { return target.FireRecvMessage(text); });
    if (platform::FAILED(delivered)) {
        VLOG_DEBUG("sendJson:消息未送达,hr:" << delivered);
    }
}

}  // namespace

void PageSender::send(const Json::Value& message) {
    platform::Proxy<IDownloaderPartition> control;
    if (platform::FAILED(platform::InterfaceTable::get(cookie_.load(), control))) {
        reportLookupFailure();
        return;
    }
    deliver(control, MessageDispatcher::writeMessage(message));
}
