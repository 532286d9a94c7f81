#include "component/Downloader.h"

#include <string>
#include <utility>

#include "component/FdDownItem.h"
#include "component/FileRun.h"
#include "component/FolderRun.h"
#include "component/JobMessages.h"
#include "component/LocalName.h"
#include "component/RunContext.h"
#include "component/TaskMgr.h"
#include "src/Biz/Log.h"
#include "support/WorkerThreads.h"

Downloader::Downloader(std::int32_t runs) : kind(runs) {}

Downloader::~Downloader() = default;

std::shared_ptr<Downloader> Downloader::getSelf() {
    return weak_from_this().lock();
}

void Downloader::start() {
    beginRun();
    const std::shared_ptr<Downloader> self = getSelf();
    const std::shared_ptr<DownItem> entry = item;
    const Token token = doneEvent;
    if (!self || !takes(entry)) {
        VLOG_DEBUG("任务无法启动:没有任务对象或下载项");
        endRun(entry, token);
        return;
    }
    // Fixed now: an "init" that comes while the run waits or transfers serves later runs only.
    const SettingsValues settings = Settings::instance().snapshot();
    if (!Korbex::Threading::runDetached([self, entry, token, stop = currentStop(), settings] {
            self->runOn(entry, token, stop, settings);
        })) {
        VLOG_DEBUG("任务无法启动:无法创建线程");
        if (kind == kFileKind) {
            FileRun::refuse(*entry);
        }
        endRun(entry, token, false);
    }
}

void Downloader::stop() {
    VLOG_DEBUG("停止任务");
    currentStop()->request();
}

void Downloader::beginRun() {
    auto fresh = std::make_shared<RunStop>();
    const std::lock_guard lock(stopLock_);
    stop_ = std::move(fresh);
}

std::shared_ptr<RunStop> Downloader::currentStop() const {
    const std::lock_guard lock(stopLock_);
    return stop_;
}

bool Downloader::takes(const std::shared_ptr<DownItem>& entry) const {
    return entry && (kind != kFolderKind || dynamic_cast<const FdDownItem*>(entry.get()));
}

void Downloader::runOn(std::shared_ptr<DownItem> entry, const Token& token,
                       std::shared_ptr<RunStop> stop, SettingsValues settings) {
    for (;;) {
        std::u16string folder = downloadFolder(settings.folder);
        const RunContext context{std::move(stop), writer_, timer_, std::move(settings),
                                 std::move(folder)};
        const bool stopped = runOne(*entry, context);
        // A stopped run ends the worker's turn: its "down_stoped" and the queue's decisions keep
        // the order they always had.
        std::shared_ptr<DownItem> next = (stopped || !nextEntry) ? nullptr : nextEntry(getSelf());
        if (!next) {
            endRun(entry, token, stopped);
            return;
        }
        entry = std::move(next);
        stop = currentStop();
        settings = Settings::instance().snapshot();
    }
}

// Each run lives only inside this call, so it has closed the writer, let its claim go and left
// the timer before the worker takes another entry.
bool Downloader::runOne(DownItem& entry, const RunContext& context) {
    return kind == kFolderKind ? FolderRun(static_cast<FdDownItem&>(entry), context).run()
                               : FileRun(entry, context).run();
}

void Downloader::endRun(const std::shared_ptr<DownItem>& file, const Token& token, bool stopped) {
    // Every message of the run reaches the page before the slot is handed back: once the token
    // is set the queue may report its end, and a page that clears its table then must hear
    // nothing more. The messages were only queued as they were sent; settling waits for them.
    if (stopped && file) {
        JobMessages::stopped(file->id);
    }
    TaskMgr::instance().settle();
    finished(getSelf());
    if (token && token->handle) {
        token->handle->set();
    }
    runEnded(getSelf());
}

void Downloader::endRun(const std::shared_ptr<DownItem>& file, const Token& token) {
    endRun(file, token, stopping());
}
