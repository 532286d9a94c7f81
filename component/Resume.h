#pragma once
// Resuming a file: the check of the resume position against the disk, the open mode, what a
// response says about where its body starts, and the checkpoint rule. The page keeps the figures
// between runs; the partly written file is the only other state.
#include <cstdint>
#include <optional>
#include <string>

class DownItem;

// Sets lenLoc to 0 unless a file at pathLoc holds at least lenLoc bytes and the file's whole
// length is known: without a length no answer can say that it continues the same file. A path
// that was free when the entry was added (pathIsNew) holds none of its bytes either: a file
// there now is someone else's. lenSvr is not touched.
void checkResume(DownItem& file);

// What a request that resumes expects of the file when its body arrives: the validator it sent and
// the file that stood at the path then. Empty for a request from zero.
struct ResumeExpectation {
    std::string validator;
    std::optional<std::uint64_t> inode;
};

// True when every byte is on disk already (lenLoc equal to a known lenSvr): there is nothing left
// to ask the server for, and a range starting at the end would be refused.
bool resumeIsComplete(const DownItem& file);

// "wb" creates or empties the file for a fresh start; "rb+" keeps the bytes to resume after.
std::u16string openMode(std::int64_t lenLoc);

// Where the body of an accepted response goes.
enum class BodyStart {
    AtResume,  // at the requested position
    FromZero,  // a whole body: the file starts over at byte 0
    Changed,   // the rest of another version of the file: start over with a fresh request
    Refused,   // a body that belongs elsewhere; nothing of it may be written
};

// What a response says about its body.
struct ResponseStart {
    std::int64_t requested = 0;  // the resume position the request asked for (0: none)
    std::int32_t status = 0;
    std::optional<std::int64_t> rangeFirst;  // the first byte of its Content-Range, if any
    std::int64_t rangeTotal = 0;             // the total of its Content-Range
    std::int64_t knownLength = 0;            // the file's length as known before (0: unknown)
};

// A part is taken only when a part was asked for, from the position asked, of a file whose
// length is still the one known.
BodyStart judgeBody(const ResponseStart& response);

// True when `count` lies at least `interval` bytes past the last checkpoint `mark`; an interval
// of 0 or less makes every block a checkpoint.
bool checkpointDue(std::int64_t count, std::int64_t mark, std::int32_t interval);
