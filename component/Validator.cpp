#include "component/Validator.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>

#include "platform/Path.h"

namespace {

constexpr const char* kAttribute = "user.vantrel.validator";
// Longer validators are not worth keeping: no server sends them, and they would not fit a header.
constexpr std::size_t kLongest = 1024;

}  // namespace

std::string readValidator(const std::u16string& path) {
    std::string name;
    if (!platform::toSystemPath(path, name)) {
        return {};
    }
    std::array<char, kLongest> value{};
    // Never through a link: the attribute belongs to the file the job writes.
    const ssize_t length = lgetxattr(name.c_str(), kAttribute, value.data(), value.size());
    return length > 0 ? std::string(value.data(), static_cast<std::size_t>(length)) : std::string();
}

bool keepValidator(const std::u16string& path, const std::string& validator) {
    std::string name;
    if (!platform::toSystemPath(path, name)) {
        return false;
    }
    if (validator.empty()) {
        return lremovexattr(name.c_str(), kAttribute) == 0 || errno == ENODATA;
    }
    if (validator.size() > kLongest) {
        return false;
    }
    return lsetxattr(name.c_str(), kAttribute, validator.data(), validator.size(), 0) == 0;
}
