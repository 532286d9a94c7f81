/*
 * Keeps a partial file's validator, unfinished mark and last-write identity as extended attributes
 * in the user namespace. The path versions use the l- calls, so they act on a link itself rather
 * than its target, and treat a path that cannot be converted as absent or unwritable. keepIdentity
 * stores the identity as four space-separated decimal numbers that keptIdentity parses back, and
 * stillTheSame and untouchedSince compare such an identity with one read from the file now.
 */
#include "component/Validator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/Path.h"

namespace {

constexpr const char* kAttribute = "user.vantrel.validator";
constexpr const char* kUnfinished = "user.vantrel.unfinished";
constexpr const char* kWritten = "user.vantrel.written";
// Longer validators are not worth keeping: no server sends them, and they would not fit a header.
constexpr std::size_t kLongest = 1024;

// Never through a link: the attributes belong to the file the job writes.
std::string readAttribute(const std::u16string& path, const char* attribute) {
    std::string name;
    if (!platform::toSystemPath(path, name)) {
        return {};
    }
    // A value longer than kLongest makes the call fail; a failure and an empty value both read as
    // empty, so an empty value cannot be told apart from none.
    std::array<char, kLongest> value{};
    const ssize_t length = lgetxattr(name.c_str(), attribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string();
}

bool writeAttribute(const std::u16string& path, const char* attribute, const std::string& value) {
    std::string name;
    // An overlong value is refused before the file is touched.
    if (!platform::toSystemPath(path, name) || value.size() > kLongest) {
        return false;
    }
    if (value.empty()) {
        // Removing an attribute that was never set fails with ENODATA, which still counts as
        // success; errno is read only when the removal failed.
        return lremovexattr(name.c_str(), attribute) == 0 || errno == ENODATA;
    }
    // Flags 0 create the attribute or replace an existing one.
    return lsetxattr(name.c_str(), attribute, value.data(), value.size(), 0) == 0;
}

std::string readAttribute(int fd, const char* attribute) {
    std::array<char, kLongest> value{};
    const ssize_t length = fgetxattr(fd, attribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string();
}

FileIdentity identityOf(const struct stat& status) {
    // Times become nanoseconds, e.g. 2 s and 5 ns give 2000000005; the change time is filled here,
    // so only identities read from the file carry it.
    return FileIdentity{
        static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

}  // namespace

std::string readValidator(const std::u16string& path) {
    return readAttribute(path, kAttribute);
}

std::string readValidator(int fd) {
    return readAttribute(fd, kAttribute);
}

bool keepValidator(const std::u16string& path, const std::string& validator) {
    return writeAttribute(path, kAttribute, validator);
}

bool markUnfinished(const std::u16string& path, bool unfinished) {
    // The mark is stored as "1" and cleared by removal, since writing an empty value removes the
    // attribute.
    return writeAttribute(path, kUnfinished, unfinished ? "1" : "");
}

bool isUnfinished(const std::u16string& path) {
    return readAttribute(path, kUnfinished) == "1";
}

bool keepsMarks(const std::u16string& path) {
    std::string name;
    if (!platform::toSystemPath(path, name)) {
        return false;
    }
    // Asks only for the size. ENODATA means attributes work but the mark is absent, so only
    // ENOTSUP answers false; any other error also answers true.
    return lgetxattr(name.c_str(), kUnfinished, nullptr, 0) >= 0 || errno != ENOTSUP;
}

std::optional<FileIdentity> identityOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    // lstat, so a path that is a link yields the link's identity, not its target's.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identityOf(status);
}

bool keepIdentity(int fd) {
    const std::optional<FileIdentity> now = identityOf(fd);
    if (!now) {
        return false;
    }
    // Each 64-bit field takes at most 20 characters, so four of them with three spaces fit the 96
    // bytes.
    std::array<char, 96> text{};
    // The change time is left out: writing this attribute changes it, so a kept value could never
    // match.
    const int length = std::snprintf(text.data(), text.size(),
                                     "%" PRId64 " %" PRId64 " %" PRIu64 " %" PRIu64, now->length,
                                     now->modifiedNs, now->device, now->inode);
    return length > 0 &&
           fsetxattr(fd, kWritten, text.data(), static_cast<std::size_t>(length), 0) == 0;
}

std::optional<FileIdentity> keptIdentity(int fd) {
    const std::string text = readAttribute(fd, kWritten);
    FileIdentity kept;
    // All four fields must parse; changedNs stays 0, which untouchedSince reads as not known.
    if (text.empty() || std::sscanf(text.c_str(), "%" SCNd64 " %" SCNd64 " %" SCNu64 " %" SCNu64,
                                    &kept.length, &kept.modifiedNs, &kept.device,
                                    &kept.inode) != 4) {
        return std::nullopt;
    }
    return kept;
}

bool dropIdentity(const std::u16string& path) {
    return writeAttribute(path, kWritten, "");
}

bool stillTheSame(const FileIdentity& kept, const FileIdentity& now) {
    // Same length, modification time and inode match even when the device number differs, as on a
    // disk mounted again.
    return kept.length == now.length && kept.modifiedNs == now.modifiedNs &&
           kept.inode == now.inode;
}

bool untouchedSince(const FileIdentity& kept, const FileIdentity& now) {
    // An identity from keptIdentity has changedNs 0 and so passes on the other fields alone.
    return stillTheSame(kept, now) && (kept.changedNs == 0 || kept.changedNs == now.changedNs);
}
