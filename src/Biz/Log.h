#pragma once
// The diagnostic log: off until the page switches it on, then every line goes to the named file(s).
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace Biz {

class Log {
public:
    static constexpr int kDebug = 10000;
    static constexpr int kWarn = 30000;

    static Log& instance();

    // Attaches one more truncating file output; does nothing when `on` is false or `path` empty.
    void switchOn(bool on, const std::u16string& path);

    // Tests the level and writes one line under one lock; `compose` runs only when the level passes.
    void write(int level, const std::function<void(std::ostream&)>& compose, const char* file,
               int line);

    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    Log();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Biz

// VLOG_DEBUG("添加任务,id:" << id): the text is built only when the log is on.
#define VLOG_AT(level, expr)                                                              \
    ::Biz::Log::instance().write(                                                         \
        (level), [&](std::ostream& vlog_os_) { vlog_os_ << expr; }, __FILE__, __LINE__)
#define VLOG_DEBUG(expr) VLOG_AT(::Biz::Log::kDebug, expr)
#define VLOG_WARN(expr) VLOG_AT(::Biz::Log::kWarn, expr)
