#include "control/PageSender.h"

#include <cstdio>
#include <string>
#include <utility>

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

void reportUndelivered(platform::HRESULT result) {
    if (platform::FAILED(result)) {
        VLOG_DEBUG("sendJson:消息未送达,hr:" << result);
    }
}

platform::HRESULT fire(IDownloaderPartition& target, const std::u16string& text) {
    return target.FireRecvMessage(text);
}

}  // namespace

void PageSender::send(const Json::Value& message) {
    platform::Proxy<IDownloaderPartition> control;
    if (platform::FAILED(platform::InterfaceTable::get(cookie_.load(), control))) {
        reportLookupFailure();
        return;
    }
    const std::u16string text = MessageDispatcher::writeMessage(message);
    reportUndelivered(
        control.invoke([&text](IDownloaderPartition& target) { return fire(target, text); }));
}

void PageSender::queue(const Json::Value& message) {
    platform::Proxy<IDownloaderPartition> control;
    if (platform::FAILED(platform::InterfaceTable::get(cookie_.load(), control))) {
        reportLookupFailure();
        return;
    }
    const int before = inFlight_->fetch_add(1);
    const platform::HRESULT queued =
        control.post([inFlight = inFlight_, text = MessageDispatcher::writeMessage(message)](
                         IDownloaderPartition& target) {
            reportUndelivered(fire(target, text));
            inFlight->fetch_sub(1);
        });
    if (platform::FAILED(queued)) {
        inFlight_->fetch_sub(1);
        reportUndelivered(queued);
        return;
    }
    if (before >= kMostQueued) {
        settle();
    }
}

void PageSender::settle() {
    platform::Proxy<IDownloaderPartition> control;
    if (platform::FAILED(platform::InterfaceTable::get(cookie_.load(), control))) {
        return;
    }
    control.invoke([](IDownloaderPartition&) {});
}
