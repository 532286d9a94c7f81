#include "platform/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/ClassResult.h"

namespace platform {

namespace {

constexpr char kMachineDefault[] = "/var/lib/vantrel/registry";
constexpr char kFileName[] = "classes.json";
constexpr char kLockName[] = "classes.lock";

// Owns one open file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, reporting whether the last writes reached the file.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) {
            home = entry->pw_dir;
        }
    }
    return home;
}

HRESULT writeFailure(int error) {
    return error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED
                                                               : REGDB_E_WRITEREGDB;
}

HRESULT readAll(const std::string& path, std::string& text, bool& exists) {
    text.clear();
    exists = false;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return errno == ENOENT ? S_OK : REGDB_E_READREGDB;
    }
    exists = true;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) {
            return S_OK;
        }
        if (got < 0 && errno != EINTR) {
            return REGDB_E_READREGDB;
        }
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno != EINTR) {
            return false;
        }
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }
    return true;
}

// Writes a temporary file beside `path` and renames it over `path`.
HRESULT replaceFile(const std::string& folder, const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        return writeFailure(errno);
    }
    const bool written = writeAll(file.get(), text) && ::fsync(file.get()) == 0 && file.close();
    const int error = errno;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temporary.c_str());
        return writeFailure(failure);
    }
    // The rename itself must survive a crash too.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return S_OK;
}

HRESULT lockScope(const std::string& folder, int& fd) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return writeFailure(error.value());
    }
    const std::string lockPath = folder + "/" + kLockName;
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return writeFailure(errno);
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return REGDB_E_WRITEREGDB;
        }
    }
    return S_OK;
}

}  // namespace

std::string Registry::root(RegistryScope scope) {
    if (scope == RegistryScope::Machine) {
        const std::string set = environment("VANTREL_MACHINE_REGISTRY");
        return set.empty() ? kMachineDefault : set;
    }
    if (const std::string set = environment("VANTREL_USER_REGISTRY"); !set.empty()) {
        return set;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    const std::string config = environment("XDG_CONFIG_HOME");
    const std::string base = config.starts_with('/') ? config : homeFolder() + "/.config";
    return base + "/vantrel/registry";
}

std::string Registry::filePath(RegistryScope scope) {
    return root(scope) + "/" + kFileName;
}

HRESULT Registry::read(RegistryScope scope, RegistryHive& hive) {
    std::string text;
    bool exists = false;
    const HRESULT result = readAll(filePath(scope), text, exists);
    if (FAILED(result)) {
        return result;
    }
    if (!exists) {
        hive = RegistryHive();
        return S_OK;
    }
    return RegistryHive::fromText(text, hive) ? S_OK : REGDB_E_READREGDB;
}

HRESULT Registry::update(RegistryScope scope, const Edit& edit) {
    const std::string folder = root(scope);
    int lockFd = -1;
    HRESULT result = lockScope(folder, lockFd);
    // Closing the lock file releases the lock.
    const Descriptor lock(lockFd);
    if (FAILED(result)) {
        return result;
    }
    RegistryHive hive;
    result = read(scope, hive);
    if (FAILED(result)) {
        return result;
    }
    const RegistryHive before = hive;
    result = edit(hive);
    if (FAILED(result) || hive == before) {
        return result;
    }
    const HRESULT written = replaceFile(folder, filePath(scope), hive.toText());
    return FAILED(written) ? written : result;
}

}  // namespace platform
