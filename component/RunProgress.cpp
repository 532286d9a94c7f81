/*
 * Decides when a run reaches a checkpoint.
 */
#include "component/RunProgress.h"

#include "component/Resume.h"

bool RunProgress::passCheckpoint(std::int64_t count) {
    if (!checkpointDue(count, mark_, filePart_)) {
        return false;
    }
    mark_ = count;
    return true;
}
