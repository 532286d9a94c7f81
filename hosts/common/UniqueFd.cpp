/*
 * The descriptor held so far, if any, is closed before the new one is taken.
 */
#include "hosts/common/UniqueFd.h"

#include <unistd.h>

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}
