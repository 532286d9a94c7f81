#pragma once
// The few file operations that several layers need, written once: an owned descriptor, a whole
// file read and written, a file replaced atomically, an exclusive lock, and where the user's
// configuration lives. Failures come back as the errno of the failing call (0 for success).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Owner of one file descriptor, closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Closes the one owned and takes `fd`.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now: 0, or the errno of a close that failed (the last writes may be lost then).
    int close();

private:
    int fd_ = -1;
};

// Whether a symbolic link at the path's last component is followed.
enum class AtLink { Follow, Refuse };

// Reads the regular file at `path` whole into `text`. 0, or the errno: ENOENT when there is no
// file, ELOOP for a link refused, EINVAL for anything but a regular file. A FIFO or device at the
// path is refused without blocking.
int readWholeFile(const std::string& path, std::string& text, AtLink atLink = AtLink::Refuse);

// Writes every byte to `fd`, going on after interruptions and short writes. 0, or the errno.
int writeAll(int fd, std::string_view bytes);

// Replaces the file at `path` with `text` so that a crash leaves the old file or the new one,
// whole: writes `path`.tmp (never through a link, emptied first), flushes it to disk, renames it
// over `path` and flushes the folder, so that the rename lasts too. 0, or the errno; the
// temporary file is removed then. Writers of one path must take turns (see lockFile): they share
// the temporary name. The new file has `mode`, whatever a leftover temporary file had.
int replaceFile(const std::string& path, std::string_view text, mode_t mode = 0644);

// Takes an exclusive lock on the file at `path` (created when missing, never through a link),
// waiting for it; the lock lasts while `lock` holds the descriptor. 0, or the errno.
int lockFile(const std::string& path, UniqueFd& lock);

// How long to wait for a lock that another holds: `waiting` is called once, before the wait;
// `giveUp`, asked between tries, ends the wait early.
struct LockWait {
    std::chrono::milliseconds patience;
    std::function<void()> waiting;
    std::function<bool()> giveUp;
};

// As lockFile, waiting as `wait` says: EWOULDBLOCK when the lock did not come in time, EINTR when
// the wait was given up.
int lockFile(const std::string& path, UniqueFd& lock, const LockWait& wait);

// Reads an environment variable; empty when it is not set.
using Environment = std::function<std::string(const char* name)>;

// The process's own environment.
std::string processEnvironment(const char* name);

// $HOME, else the user's home from the password database, else "/".
std::string homeFolder(const Environment& env = processEnvironment);

// Where the user's configuration lives: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. A relative value is invalid and ignored, as the base-directory rules say.
std::string configHome(const Environment& env = processEnvironment);

}  // namespace platform
