#include "src/Biz/Log.h"

#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/tstring.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "support/CriticalSection.h"
#include "support/Text.h"

// Our texts are UTF-8 and reach the file unchanged only through the char build of the library
// (Debian's liblog4cplus); a UNICODE build would re-encode them through the locale.
static_assert(std::is_same_v<log4cplus::tchar, char>, "the log needs the char build of log4cplus");

namespace Biz {

namespace {

constexpr const char* kLoggerName = "Vantrel";
constexpr const char* kPattern = "%d{%m/%d/%y %H:%M:%S}    - %m [%l]%n";

// "component/TaskMgr.cpp" -> "component/TaskMgr": the location names the source unit.
std::string sourceUnit(const char* file) {
    std::string unit(file != nullptr ? file : "");
    const auto dot = unit.rfind('.');
    const auto slash = unit.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        unit.erase(dot);
    }
    return unit;
}

// Empties the file (creating its folders) so that every output on it appends whole lines; two
// truncating outputs on one path would each keep their own position and overwrite each other.
void truncateFile(const std::filesystem::path& path) {
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::ofstream(path, std::ios_base::out | std::ios_base::trunc);
}

}  // namespace

struct Log::Impl {
    Korbex::Threading::CriticalSection lock;
    log4cplus::Logger logger = log4cplus::Logger::getInstance(kLoggerName);
    // Set at process exit, before the library tears down its statics; later lines are dropped.
    bool closed = false;

    void attachFile(const std::string& path);
};

void Log::Impl::attachFile(const std::string& path) {
    truncateFile(path);
    log4cplus::SharedAppenderPtr file(new log4cplus::FileAppender(LOG4CPLUS_STRING_TO_TSTRING(path),
                                                                  std::ios_base::app, true, true));
    file->setLayout(std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT(kPattern)));
    logger.addAppender(file);
    logger.setLogLevel(log4cplus::ALL_LOG_LEVEL);
}

Log& Log::instance() {
    // Never destroyed: detached workers may still log while the process runs its exit handlers.
    static Log* const log = new Log();
    return *log;
}

Log::Log() : impl_(std::make_unique<Impl>()) {
    impl_->logger.setAdditivity(false);
    impl_->logger.setLogLevel(log4cplus::OFF_LOG_LEVEL);
    std::atexit(+[] {
        std::lock_guard guard(instance().impl_->lock);
        instance().impl_->closed = true;
    });
}

Log::~Log() = default;

void Log::switchOn(bool on, const std::u16string& path) {
    if (!on || path.empty()) {
        return;
    }
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->closed) {
            return;
        }
        try {
            impl_->attachFile(Korbex::wideToUtf8(path));
        } catch (const std::exception&) {
            // The library reports unusable files itself; the caller goes on without a log.
            return;
        }
    }
    VLOG_WARN("日志创建成功");
}

void Log::write(int level, const std::function<void(std::ostream&)>& compose, const char* file,
                int line) {
    std::lock_guard guard(impl_->lock);
    if (impl_->closed || !impl_->logger.isEnabledFor(level)) {
        return;
    }
    try {
        std::ostringstream text;
        compose(text);
        impl_->logger.forcedLog(level, LOG4CPLUS_STRING_TO_TSTRING(text.str()),
                                sourceUnit(file).c_str(), line);
    } catch (const std::exception&) {
        // A line that cannot be built or written is lost; logging never fails its caller.
    }
}

}  // namespace Biz
