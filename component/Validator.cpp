#include "component/Validator.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>

#include "platform/Path.h"

namespace {

constexpr const char* kAttribute = "user.vantrel.validator";
constexpr const char* kUnfinished = "user.vantrel.unfinished";
// Longer validators are not worth keeping: no server sends them, and they would not fit a header.
constexpr std::size_t kLongest = 1024;

// Never through a link: the attributes belong to the file the job writes.
std::string readAttribute(const std::u16string& path, const char* attribute) {
    std::string name;
    if (!platform::toSystemPath(path, name)) {
        return {};
    }
    std::array<char, kLongest> value{};
    const ssize_t length = lgetxattr(name.c_str(), attribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string();
}

bool writeAttribute(const std::u16string& path, const char* attribute, const std::string& value) {
    std::string name;
    if (!platform::toSystemPath(path, name) || value.size() > kLongest) {
        return false;
    }
    if (value.empty()) {
        return lremovexattr(name.c_str(), attribute) == 0 || errno == ENODATA;
    }
    return lsetxattr(name.c_str(), attribute, value.data(), value.size(), 0) == 0;
}

}  // namespace

std::string readValidator(const std::u16string& path) {
    return readAttribute(path, kAttribute);
}

bool keepValidator(const std::u16string& path, const std::string& validator) {
    return writeAttribute(path, kAttribute, validator);
}

bool markUnfinished(const std::u16string& path, bool unfinished) {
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
    return lgetxattr(name.c_str(), kUnfinished, nullptr, 0) >= 0 || errno != ENOTSUP;
}
