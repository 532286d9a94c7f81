/*
 * Implements the control the page holds. create checks the page's apartment, binds the task
 * manager's outlet to the control's PageSender, registers the message handlers and enters the
 * control in the interface table. Page messages come in through postMessage to the dispatcher;
 * outgoing ones leave through sendJson or the outlet into the PageSender, while FireRecvMessage
 * calls the stored page callback. Each page-facing method first checks that it runs on the page's
 * thread, and the runtime methods forward to the task manager, the download engine and the
 * interface table.
 */
#include "control/CDownloaderPartition.h"

#include <utility>

#include "component/Protocol.h"
#include "component/QueueHandlers.h"
#include "component/TaskMgr.h"
#include "control/ControlVersion.h"
#include "control/InitHandler.h"
#include "control/OpenFolderHandler.h"
#include "platform/InterfaceTable.h"
#include "src/Network/down/HttpDowner.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

using platform::E_FAIL;
using platform::E_NOINTERFACE;
using platform::HRESULT;
using platform::RPC_E_WRONG_THREAD;
using platform::S_OK;

std::shared_ptr<CDownloaderPartition> CDownloaderPartition::create(
    platform::Apartment& page, std::shared_ptr<FolderChooser> chooser) {
    // Checked first, so that a control that cannot live does not take the outlet.
    if (page.isShutDown()) {
        VLOG_DEBUG("创建控件失败:页面线程已结束");
        return nullptr;
    }
    // The constructor is private, so the shared pointer is built from new rather than make_shared.
    std::shared_ptr<CDownloaderPartition> control(new CDownloaderPartition(page.queue()));
    // Workers hand their messages over without waiting for each; a run settles at its end.
    TaskMgr::instance().setSender(
        [sender = control->sender_](Json::Value& message) { sender->queue(message); },
        [sender = control->sender_] { sender->settle(); });
    // Handlers are registered before the control enters the interface table.
    control->registerHandlers(std::move(chooser));
    platform::InterfaceTable::Cookie cookie = 0;
    const HRESULT registered =
        platform::InterfaceTable::registerInterface<IDownloaderPartition>(control, page, cookie);
    if (platform::FAILED(registered)) {
        VLOG_DEBUG("创建控件失败:注册接口失败,hr:" << registered);
        return nullptr;
    }
    // The cookie is stored only after the registration succeeded.
    control->sender_->setRegistration(cookie);
    return control;
}

CDownloaderPartition::CDownloaderPartition(std::shared_ptr<platform::CallQueue> page)
    : page_(std::move(page)) {}

CDownloaderPartition::~CDownloaderPartition() {
    // Usually the table has already let go; this only covers a control whose creation failed.
    if (const auto cookie = sender_->registration(); cookie != 0) {
        sender_->setRegistration(0);
        platform::InterfaceTable::revoke(cookie);
    }
}

void CDownloaderPartition::registerHandlers(std::shared_ptr<FolderChooser> chooser) {
    dispatcher_.registerHandler(protocol::kInit,
                                InitHandler([this](const Json::Value& reply) { sendJson(reply); }));
    dispatcher_.registerHandler(protocol::kOpenFolder,
                                OpenFolderHandler(page_, std::move(chooser)));
    dispatcher_.registerHandler(protocol::kAddFile, QueueHandlers::addFile);
    dispatcher_.registerHandler(protocol::kAddFolder, QueueHandlers::addFolder);
    dispatcher_.registerHandler(protocol::kStopFile, QueueHandlers::stopFile);
    dispatcher_.registerHandler(protocol::kStartQueue, QueueHandlers::startQueue);
    dispatcher_.registerHandler(protocol::kStopQueue, QueueHandlers::stopQueue);
}

HRESULT CDownloaderPartition::Version(std::u16string& version) {
    version = Korbex::utf8ToWide(kControlVersion);
    return S_OK;
}

HRESULT CDownloaderPartition::FireRecvMessage(const std::u16string& text) {
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    // Held for the call: a callback that replaces itself while it runs must not vanish under it.
    const platform::PageCallbackPtr callback = callback_;
    if (callback == nullptr) {
        return S_OK;
    }
    try {
        // Any exception from the callback is logged and swallowed, so the caller gets S_OK either
        // way.
        callback->InvokeEx(text);
    } catch (...) {
        VLOG_DEBUG("页面回调失败");
    }
    return S_OK;
}

HRESULT CDownloaderPartition::postMessage(const std::u16string& text) {
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    dispatcher_.dispatch(text);
    return S_OK;
}

HRESULT CDownloaderPartition::recvMessage(platform::PageCallbackPtr callback) {
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    if (callback != callback_) {
        callback_ = std::move(callback);
    }
    return S_OK;
}

HRESULT CDownloaderPartition::SetSite(SitePtr site) {
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    site_ = std::move(site);
    return S_OK;
}

HRESULT CDownloaderPartition::GetSite(std::type_index iid, std::shared_ptr<void>& object) {
    // Cleared before any return, so the caller keeps no stale object on an error path.
    object.reset();
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    if (site_ == nullptr) {
        return E_FAIL;
    }
    const HRESULT found = site_->QueryInterface(iid, object);
    if (platform::FAILED(found)) {
        // A failed query may still have set object, so it is cleared to keep failure and null
        // together.
        object.reset();
    }
    return found;
}

HRESULT CDownloaderPartition::GetInterfaceSafetyOptions(std::type_index iid,
                                                        std::uint32_t& supported,
                                                        std::uint32_t& enabled) {
    // Zeroed first, so both read 0 on the error paths.
    supported = 0;
    enabled = 0;
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    if (!implements(iid)) {
        return E_NOINTERFACE;
    }
    supported = kSafeForUntrustedCaller;
    enabled = safetyOptions_;
    return S_OK;
}

HRESULT CDownloaderPartition::SetInterfaceSafetyOptions(std::type_index iid, std::uint32_t mask,
                                                        std::uint32_t enabled) {
    if (!onPageThread()) {
        return RPC_E_WRONG_THREAD;
    }
    if (!implements(iid)) {
        return E_NOINTERFACE;
    }
    // Any bit other than the one supported option makes the whole call fail and leaves the options
    // as they were.
    if ((mask & ~kSafeForUntrustedCaller) != 0) {
        return E_FAIL;
    }
    // Only the masked bits change: mask K with enabled 0 clears K, mask K with enabled K sets it,
    // and mask 0 changes nothing.
    safetyOptions_ = (enabled & mask) | (safetyOptions_ & ~mask);
    return S_OK;
}

void CDownloaderPartition::setInsecureTls(bool insecure) {
    // Sets the engine class's default, not a setting of this control alone.
    HttpDowner::setDefaultInsecureTls(insecure);
}

bool CDownloaderPartition::queueBusy() const {
    return TaskMgr::instance().busy();
}

void CDownloaderPartition::onQueueIdle(std::function<void()> wake) {
    if (wake) {
        // Assigning to the scoped connection disconnects the earlier wake, so at most one wake is
        // connected, and it is disconnected when the control is destroyed.
        idleWake_ = TaskMgr::instance().becameIdle.connect(std::move(wake));
    } else {
        idleWake_.disconnect();
    }
}

void CDownloaderPartition::tearDownRuntime() {
    platform::InterfaceTable::tearDown();
}

void CDownloaderPartition::sendJson(const Json::Value& message) {
    sender_->send(message);
}

bool CDownloaderPartition::implements(std::type_index iid) {
    // IControlRuntime is not among them, so the safety options answer E_NOINTERFACE for it.
    return iid == typeid(IDownloaderPartition) || iid == typeid(IObjectWithSite) ||
           iid == typeid(IObjectSafety);
}
