#pragma once
// The scriptable control that the page holds: it takes the page's messages, keeps the page's
// callback and delivers every outgoing message to it on the page's thread.
#include <boost/signals2/connection.hpp>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>

#include "control/FolderChooser.h"
#include "control/IControlRuntime.h"
#include "control/IDownloaderPartition.h"
#include "control/IObjectSafety.h"
#include "control/IObjectWithSite.h"
#include "control/MessageDispatcher.h"
#include "control/PageSender.h"
#include "platform/Apartment.h"
#include "platform/CallQueue.h"
#include "platform/PageCallback.h"
#include "platform/Result.h"

// Lives in the page's apartment. Every member but Version and sendJson belongs to the page's
// thread and answers RPC_E_WRONG_THREAD anywhere else; reach it from other threads through the
// interface table.
class CDownloaderPartition final : public IDownloaderPartition,
                                   public IObjectWithSite,
                                   public IObjectSafety,
                                   public IControlRuntime {
public:
    // Builds a control whose home is `page`, on the page's thread: binds the task manager's
    // outlet to its sendJson, registers the handlers of the seven messages, and registers it in
    // the interface table, which keeps it alive until the table is torn down. `chooser` serves
    // "open_folder"; without one the choice is cancelled. Null when `page` has shut down.
    static std::shared_ptr<CDownloaderPartition> create(platform::Apartment& page,
                                                        std::shared_ptr<FolderChooser> chooser);

    ~CDownloaderPartition() override;
    CDownloaderPartition(const CDownloaderPartition&) = delete;
    CDownloaderPartition& operator=(const CDownloaderPartition&) = delete;

    // Always "1,2,56,31650".
    platform::HRESULT Version(std::u16string& version) override;
    // Calls the page's callback with `text` itself; nothing without a callback. The callback's
    // failures are ignored.
    platform::HRESULT FireRecvMessage(const std::u16string& text) override;
    // Hands the message to the handler of its "name"; S_OK whatever the handler did.
    platform::HRESULT postMessage(const std::u16string& text) override;
    // Replaces the callback; the same object again changes nothing, null removes it.
    platform::HRESULT recvMessage(platform::PageCallbackPtr callback) override;

    platform::HRESULT SetSite(SitePtr site) override;
    platform::HRESULT GetSite(std::type_index iid, std::shared_ptr<void>& object) override;

    // Safe for untrusted callers is the one option supported, for each interface above.
    platform::HRESULT GetInterfaceSafetyOptions(std::type_index iid, std::uint32_t& supported,
                                                std::uint32_t& enabled) override;
    platform::HRESULT SetInterfaceSafetyOptions(std::type_index iid, std::uint32_t mask,
                                                std::uint32_t enabled) override;

    void setInsecureTls(bool insecure) override;
    bool queueBusy() const override;
    void onQueueIdle(std::function<void()> wake) override;
    void tearDownRuntime() override;

    // Delivers `message` to the page's callback from any thread; see PageSender::send.
    void sendJson(const Json::Value& message);

private:
    explicit CDownloaderPartition(std::shared_ptr<platform::CallQueue> page);

    void registerHandlers(std::shared_ptr<FolderChooser> chooser);
    bool onPageThread() const { return page_->isCurrentThread(); }
    static bool implements(std::type_index iid);

    const std::shared_ptr<platform::CallQueue> page_;
    const std::shared_ptr<PageSender> sender_ = std::make_shared<PageSender>();
    MessageDispatcher dispatcher_;
    platform::PageCallbackPtr callback_;
    SitePtr site_;
    std::uint32_t safetyOptions_ = 0;
    boost::signals2::scoped_connection idleWake_;
};
