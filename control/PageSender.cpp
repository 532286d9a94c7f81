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
    if (!joinBatch(text)) {
        startBatch(control, std::move(text));
    }
    if (before >= kMostQueued) {
        settle();
    }
}

bool PageSender::joinBatch(std::u16string& text) {
    const std::lock_guard lock(batch_->lock);
    if (!batch_->posted) {
        return false;
    }
    batch_->texts.push_back(std::move(text));
    return true;
}

// Whoever posts a delivery holds postLock_ until it is queued, and settle() passes through that
// lock: a settle can never be queued ahead of a delivery that carries its thread's messages.
void PageSender::startBatch(const platform::Proxy<IDownloaderPartition>& control,
                            std::u16string text) {
    const std::lock_guard posting(postLock_);
    {
        const std::lock_guard lock(batch_->lock);
        batch_->texts.push_back(std::move(text));
        if (batch_->posted) {
            return;
        }
        batch_->posted = true;
    }
    // Queued outside the batch's lock: the wake of the page's thread is a system call, and the
    // workers that add to the batch meanwhile must not wait for it.
    const platform::HRESULT queued = control.post(
        [batch = batch_](IDownloaderPartition& target) { deliverWaiting(*batch, target); });
    if (platform::FAILED(queued)) {
        const std::lock_guard lock(batch_->lock);
        batch_->posted = false;
        batch_->inFlight.fetch_sub(static_cast<int>(batch_->texts.size()));
        batch_->texts.clear();
        reportUndelivered(queued);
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
    {
        // Waits out a delivery being queued that may carry this thread's last messages.
        const std::lock_guard posting(postLock_);
    }
    control.invoke([](IDownloaderPartition&) {});
}
