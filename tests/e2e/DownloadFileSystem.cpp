#include "tests/e2e/DownloadFileSystem.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace vantrel::test {

namespace {

constexpr const char* kSkipVariable = "VANTREL_TEST_SKIP_RAMFS";

// The test program's mounts are its own, made in a mount namespace that goes with it: a run
// stopped half way leaves none behind. Where that cannot be had, they are made where the program
// stands and unmounted as each case ends.
void ownMounts() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::unshare(CLONE_NEWNS) == 0) {
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        }
    });
}

bool skipAllowed() {
    const char* value = std::getenv(kSkipVariable);
    return value != nullptr && std::string(value) == "1";
}

}  // namespace

std::string fileSystemName(FileSystem fileSystem) {
    return fileSystem == FileSystem::Ramfs ? "Ramfs" : "Plain";
}

void PrintTo(FileSystem fileSystem, std::ostream* out) {
    *out << fileSystemName(fileSystem);
}

DownloadFileSystem::DownloadFileSystem(const std::string& folder, FileSystem fileSystem)
    : folder_(folder), kind_(fileSystem) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        problem_ = "cannot create " + folder + ": " + error.message();
        return;
    }
    if (fileSystem != FileSystem::Ramfs) {
        return;
    }
    ownMounts();
    mounted_ = ::mount("ramfs", folder.c_str(), "ramfs", 0, nullptr) == 0;
    if (!mounted_) {
        problem_ = "cannot mount ramfs on " + folder + ": " + std::strerror(errno) +
                   " (mounting needs root; " + kSkipVariable + "=1 skips the ramfs cases)";
    }
}

DownloadFileSystem::~DownloadFileSystem() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool DownloadFileSystem::ready() const {
    if (problem_.empty()) {
        return true;
    }
    // A lambda, because both macros return from the function they are written in.
    if (kind_ == FileSystem::Ramfs && skipAllowed()) {
        [this] { GTEST_SKIP() << problem_; }();
    } else {
        [this] { FAIL() << problem_; }();
    }
    return false;
}

}  // namespace vantrel::test
