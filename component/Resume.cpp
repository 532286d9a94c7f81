/*
 * Applies the resume rules declared in the header, as free functions over a DownItem's figures and
 * a response's status and Content-Range.
 */
#include "component/Resume.h"

#include "component/DownItem.h"
#include "platform/Path.h"
#include "support/FileWriter.h"

namespace {

constexpr std::int32_t kWhole = 200;
constexpr std::int32_t kPartial = 206;

}  // namespace

void checkResume(DownItem& file) {
    const std::int64_t resumeAt = file.lenLoc;
    // Example: lenLoc 500 with a 400-byte file on disk fails the last test, so the run starts at
    // 0; with a 600-byte file, 500 is kept.
    if (resumeAt < 1 || file.lenSvr < 1 || file.pathIsNew || !platform::pathExists(file.pathLoc) ||
        Korbex::IO::fileSize(file.pathLoc) < resumeAt) {
        file.lenLoc = 0;
    }
}

bool resumeIsComplete(const DownItem& file) {
    const std::int64_t loc = file.lenLoc;
    return loc > 0 && loc == file.lenSvr;
}

std::u16string openMode(std::int64_t lenLoc) {
    return lenLoc > 0 ? u"rb+" : u"wb";
}

BodyStart judgeBody(const ResponseStart& response) {
    if (response.status == kWhole) {
        // A 200 to a ranged request is the whole file, written from byte 0; without a range,
        // AtResume means position 0 anyway.
        return response.requested > 0 ? BodyStart::FromZero : BodyStart::AtResume;
    }
    if (response.status != kPartial || response.requested < 1 ||
        response.rangeFirst != response.requested) {
        return BodyStart::Refused;
    }
    if (response.knownLength > 0 && response.rangeTotal != response.knownLength) {
        return BodyStart::Changed;
    }
    return BodyStart::AtResume;
}

bool checkpointDue(std::int64_t count, std::int64_t mark, std::int32_t interval) {
    return count - mark >= interval;
}
