/*
 * Sets both timestamps of a downloaded file to one whole second, changing a symbolic link itself
 * rather than what it points to.
 */
#include "component/FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/Path.h"

bool setModifiedTime(const std::u16string& path, std::int64_t seconds) {
    std::string name;
    if (seconds < 0 || !platform::toSystemPath(path, name)) {
        return false;
    }
    const timespec when{static_cast<time_t>(seconds), 0};
    // utimensat takes the access time first and the modification time second, so both get this
    // same value.
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
