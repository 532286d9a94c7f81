/*
 * Wraps POSIX calls for descriptor ownership, whole-file reads, durable file replacement,
 * exclusive flock locks and locating the home and configuration folders, each reporting failure as
 * an errno value with 0 for success. replaceFile writes a temporary sibling through writeDurably
 * and writeAll, then renames it into place. Both lockFile overloads open the lock file through
 * openLockFile and differ only in how they wait for flock.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

namespace platform {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int UniqueFd::close() {
    const int fd = release();
    // A descriptor never held or already released counts as closed successfully.
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int readWholeFile(const std::string& path, std::string& text, AtLink atLink) {
    text.clear();
    const int noFollow = atLink == AtLink::Refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps open from hanging on a FIFO with no writer; the S_ISREG check below then
    // refuses it.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // An interrupted read is retried; a read of 0 bytes is end of file and ends the loop with
        // success.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 ? 0 : errno;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that reports 0 bytes without an error would loop forever, so it is reported as
        // EIO.
        if (put <= 0) {
            return put < 0 ? errno : EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

namespace {

// Writes `text` into a fresh file at `path` and flushes it to disk.
int writeDurably(const std::string& path, std::string_view text, mode_t mode) {
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.valid()) {
        return errno;
    }
    // A file that was there already kept its own mode through the open.
    if (::fchmod(fd.get(), mode) != 0) {
        return errno;
    }
    if (const int error = writeAll(fd.get(), text); error != 0) {
        return error;
    }
    // fd.close() reports a failed close, since a close error can mean written data did not reach
    // the file.
    return ::fsync(fd.get()) != 0 ? errno : fd.close();
}

// The lock file, created when missing, never through a link.
int openLockFile(const std::string& path, UniqueFd& lock) {
    lock = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    return lock.valid() ? 0 : errno;
}

}  // namespace

int replaceFile(const std::string& path, std::string_view text, mode_t mode) {
    const std::string temporary = path + ".tmp";
    int error = writeDurably(temporary, text, mode);
    // rename swaps the file in one step, so readers see either the old file or the whole new one.
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // A bare file name has an empty parent, so the current folder is flushed instead.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const UniqueFd dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place already; a folder that cannot be flushed only weakens the promise.
    if (dir.valid()) {
        ::fsync(dir.get());
    }
    return 0;
}

int lockFile(const std::string& path, UniqueFd& lock) {
    if (const int failed = openLockFile(path, lock); failed != 0) {
        return failed;
    }
    // A signal may interrupt the blocking wait, which is then retried; any other error drops the
    // descriptor, so the caller holds nothing.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            lock.reset();
            return error;
        }
    }
    return 0;
}

int lockFile(const std::string& path, UniqueFd& lock, const LockWait& wait) {
    if (const int failed = openLockFile(path, lock); failed != 0) {
        return failed;
    }
    // With patience 120 ms, tries fall near 0, 50, 100 and 150 ms, and the failure at 150 ms ends
    // the wait with EWOULDBLOCK.
    constexpr std::chrono::milliseconds kTry{50};
    const auto deadline = std::chrono::steady_clock::now() + wait.patience;
    bool told = false;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            lock.reset();
            return error;
        }
        // std::exchange makes `waiting` run only on the first failed try.
        if (!std::exchange(told, true) && wait.waiting) {
            wait.waiting();
        }
        const bool givenUp = wait.giveUp && wait.giveUp();
        if (givenUp || std::chrono::steady_clock::now() >= deadline) {
            lock.reset();
            // When giveUp and the deadline both hold, giveUp decides the result.
            return givenUp ? EINTR : EWOULDBLOCK;
        }
        std::this_thread::sleep_for(kTry);
    }
    return 0;
}

std::string processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string homeFolder(const Environment& env) {
    if (std::string home = env("HOME"); !home.empty()) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
}

std::string configHome(const Environment& env) {
    const std::string config = env("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME is not absolute either, so it falls back to the home folder.
    if (std::filesystem::path(config).is_absolute()) {
        return config;
    }
    return (std::filesystem::path(homeFolder(env)) / ".config").string();
}

}  // namespace platform
