#pragma once
// Resuming a file: the check of the resume position against the disk, the open mode, what a
// response says about where its body starts, and the checkpoint rule. The page keeps the figures
// between runs; the partly written file is the only other state.
#include <cstdint>
#include <optional>
#include <string>

class DownItem;

// Sets lenLoc to 0 unless a file at pathLoc holds at least lenLoc bytes. lenSvr is not touched.
void checkResume(DownItem& file);

// True when every byte is on disk already (lenLoc equal to a known lenSvr): there is nothing left
// to ask the server for, and a range starting at the end would be refused.
bool resumeIsComplete(const DownItem& file);

// "wb" creates or empties the file for a fresh start; "rb+" keeps the bytes to resume after.
std::u16string openMode(std::int64_t lenLoc);

// Where the body of an accepted response goes.
enum class BodyStart {
    AtResume,  // at the requested position
    FromZero,  // a whole body: the file starts over at byte 0
    Refused,   // a body that belongs elsewhere; nothing of it may be written
};

// `requested` is the resume position the request asked for (0: none); `rangeFirst` the first
// byte of the response's Content-Range, if it had one.
BodyStart judgeBody(std::int64_t requested, std::int32_t status,
                    std::optional<std::int64_t> rangeFirst);

// True when `count` lies at least `interval` bytes past the last checkpoint `mark`; an interval
// of 0 or less makes every block a checkpoint.
bool checkpointDue(std::int64_t count, std::int64_t mark, std::int32_t interval);
