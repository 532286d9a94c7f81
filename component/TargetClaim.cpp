#include "component/TargetClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>

#include "platform/Path.h"

namespace {

std::mutex claimsLock;

std::set<std::u16string>& claimedPaths() {
    static std::set<std::u16string> paths;
    return paths;
}

}  // namespace

TargetClaim::TargetClaim(std::u16string path) : path_(std::move(path)) {
    if (!claimPath()) {
        return;
    }
    held_ = lockFile();
    if (!held_) {
        releasePath();
    }
}

TargetClaim::TargetClaim(std::u16string path, int openFd) : path_(std::move(path)) {
    if (!claimPath()) {
        return;
    }
    held_ = ::flock(openFd, LOCK_EX | LOCK_NB) == 0;
    if (!held_) {
        releasePath();
    }
}

TargetClaim::~TargetClaim() {
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    if (held_) {
        releasePath();
    }
}

bool TargetClaim::claimPath() {
    const std::lock_guard lock(claimsLock);
    return claimedPaths().insert(path_).second;
}

void TargetClaim::releasePath() {
    const std::lock_guard lock(claimsLock);
    claimedPaths().erase(path_);
}

bool TargetClaim::lockFile() {
    std::string name;
    struct stat status {};
    // Only a regular file is locked: what is not one (a link, a FIFO, a device, which opening
    // alone may disturb) is refused by the writer, and a file not made yet is made exclusively or
    // by this claim's holder.
    if (!platform::toSystemPath(path_, name) || ::lstat(name.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}
