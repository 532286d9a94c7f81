// The texts a page hands to postMessage, read as UTF-8 and separated by NULs (which no message can
// hold), given in turn to a control with every handler registered. Each input runs until no queue
// and no job is left, then the queue and the settings start over. Downloads go through a proxy
// address that refuses every connection, so nothing leaves the machine; run the program as a user
// who cannot write outside its own folder, since a page may name any folder. Every text the page
// receives must be one JSON object with a "name".
#include <arpa/inet.h>
#include <json/reader.h>
#include <json/value.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "control/CDownloaderPartition.h"
#include "platform/Apartment.h"
#include "platform/PageCallback.h"
#include "support/Text.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// A bound loopback port that never listens: a connection to it is refused at once. The socket
// stays open for the life of the process, so that no other program takes the port.
int refusingPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    check(fd >= 0 && bind(fd, generic, length) == 0 && getsockname(fd, generic, &length) == 0);
    return ntohs(address.sin_port);
}

void checkPageText(const std::u16string& text) {
    check(!text.empty() && text.back() == u'\n');
    const std::string utf8 = Korbex::wideToUtf8(text);
    Json::Value message;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    check(reader->parse(utf8.data(), utf8.data() + utf8.size(), &message, nullptr));
    check(message.isObject() && message["name"].isString());
}

// The page's thread (the fuzzer's own) with its control.
struct Page {
    Page() {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(refusingPort());
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
            setenv(name, proxy.c_str(), 1);
        }
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        control = CDownloaderPartition::create(apartment, nullptr);
        check(control != nullptr);
        control->recvMessage(platform::makePageCallback([](const std::u16string& text) {
            checkPageText(text);
            return platform::S_OK;
        }));
        TaskMgr::instance().becameIdle.connect([queue = apartment.queue()] { queue->post([] {}); });
    }

    platform::Apartment apartment;
    std::shared_ptr<CDownloaderPartition> control;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Page* page = new Page;
    const std::string texts(reinterpret_cast<const char*>(data), size);
    for (std::size_t begin = 0; begin <= texts.size();) {
        const std::size_t end = std::min(texts.find('\0', begin), texts.size());
        const std::u16string text = Korbex::utf8ToWide(texts.substr(begin, end - begin));
        check(page->control->postMessage(text) == platform::S_OK);
        begin = end + 1;
    }
    TaskMgr& tasks = TaskMgr::instance();
    page->apartment.runUntil([&tasks] { return !tasks.busy(); });
    tasks.clearWaiting();
    Settings::instance().restoreDefaults();
    return 0;
}
