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
    std::u16string text = MessageDispatcher::writeMessage(message);
    const int before = batch_->inFlight.fetch_add(1);
    if (control.isHomeThread()) {
        {
            const std::lock_guard lock(batch_->lock);
            batch_->texts.push_back(std::move(text));
        }
        reportUndelivered(control.invoke(
            [batch = batch_](IDownloaderPartition& target) { deliverWaiting(*batch, target); }));
        return;
    }
    {
        // Posted under the lock: a message that joins a batch must never find its delivery not
        // yet queued, or a settle queued meanwhile would overtake it.
        const std::lock_guard lock(batch_->lock);
        batch_->texts.push_back(std::move(text));
        if (!batch_->posted) {
            const platform::HRESULT queued = control.post(
                [batch = batch_](IDownloaderPartition& target) { deliverWaiting(*batch, target); });
            batch_->posted = platform::SUCCEEDED(queued);
            if (!batch_->posted) {
                batch_->inFlight.fetch_sub(static_cast<int>(batch_->texts.size()));
                batch_->texts.clear();
                reportUndelivered(queued);
                return;
            }
        }
    }
    if (before >= kMostQueued) {
        settle();
    }
}

void PageSender::deliverWaiting(Batch& batch, IDownloaderPartition& target) {
    std::vector<std::u16string> texts;
    {
        const std::lock_guard lock(batch.lock);
        texts.swap(batch.texts);
        batch.posted = false;
    }
    for (const std::u16string& text : texts) {
        reportUndelivered(fire(target, text));
    }
    batch.inFlight.fetch_sub(static_cast<int>(texts.size()));
}

void PageSender::settle() {
    platform::Proxy<IDownloaderPartition> control;
    if (platform::FAILED(platform::InterfaceTable::get(cookie_.load(), control))) {
        return;
    }
    control.invoke([](IDownloaderPartition&) {});
}
