/*
 * Pure string functions split and join UTF-16 paths on '/', and the file-system functions convert
 * a path to UTF-8 through toSystemPath before calling stat, lstat or mkdir. toSystemPath is the
 * single gate, so an empty path or one holding NUL fails every file-system function here before
 * any system call.
 */
#include "platform/Path.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/Utf.h"

namespace platform {

namespace {

constexpr char16_t kSeparator = u'/';

bool isFolder(const std::string& systemPath) {
    struct stat info {};
    return ::stat(systemPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir that counts a folder made by someone else in the meantime as success.
bool makeFolder(const std::string& systemPath) {
    // errno is read only after mkdir has failed, and EEXIST alone is not enough because a plain
    // file of that name also gives it, so the folder check decides.
    return ::mkdir(systemPath.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(systemPath));
}

}  // namespace

// Trailing '/' of the folder and leading '/' of the name are trimmed before one '/' goes between:
// "/a/" and "/b" give "/a/b". A folder of only '/' trims to an empty head, so "/" and "b" give
// "/b", still in the root.
std::u16string combinePath(const std::u16string& folder, const std::u16string& name) {
    const auto nameStart = name.find_first_not_of(kSeparator);
    const std::u16string tail = nameStart == std::u16string::npos ? u"" : name.substr(nameStart);
    if (folder.empty()) {
        return tail;
    }
    const auto folderEnd = folder.find_last_not_of(kSeparator);
    const std::u16string head =
        folderEnd == std::u16string::npos ? u"" : folder.substr(0, folderEnd + 1);
    return head + kSeparator + tail;
}

std::u16string fileNamePart(const std::u16string& path) {
    const auto last = path.rfind(kSeparator);
    return last == std::u16string::npos ? path : path.substr(last + 1);
}

std::u16string folderPart(const std::u16string& path) {
    const auto last = path.rfind(kSeparator);
    if (last == std::u16string::npos) {
        return u"";
    }
    return last == 0 ? std::u16string(1, kSeparator) : path.substr(0, last);
}

std::u16string extensionPart(const std::u16string& path) {
    const std::u16string name = fileNamePart(path);
    const auto dot = name.rfind(u'.');
    return dot == std::u16string::npos ? u"" : name.substr(dot);
}

bool toSystemPath(const std::u16string& path, std::string& out) {
    if (path.empty() || path.find(u'\0') != std::u16string::npos) {
        return false;
    }
    out = toUtf8(path);
    return true;
}

bool pathExists(const std::u16string& path) {
    std::string systemPath;
    struct stat info {};
    return toSystemPath(path, systemPath) && ::stat(systemPath.c_str(), &info) == 0;
}

bool nothingAt(const std::u16string& path) {
    std::string systemPath;
    struct stat info {};
    // errno is tested only when lstat has failed, so a broken link counts as something and a
    // permission error counts as unknown, both false.
    return toSystemPath(path, systemPath) && ::lstat(systemPath.c_str(), &info) != 0 &&
           errno == ENOENT;
}

bool createFolders(const std::u16string& path) {
    std::string systemPath;
    if (!toSystemPath(path, systemPath)) {
        return false;
    }
    if (isFolder(systemPath)) {
        return true;
    }
    // Each prefix that ends before a '/' is a parent; make them top-down, then the folder itself.
    for (auto pos = systemPath.find('/', 1); pos != std::string::npos;
         pos = systemPath.find('/', pos + 1)) {
        const std::string parent = systemPath.substr(0, pos);
        // A doubled '/' gives a prefix ending in '/', which is skipped; the search starts at 1 so
        // the root itself is never a parent to make.
        if (parent.back() != '/' && !isFolder(parent) && !makeFolder(parent)) {
            return false;
        }
    }
    return makeFolder(systemPath);
}

}  // namespace platform
