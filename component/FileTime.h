#pragma once
// The modification time of a downloaded file, set to the server's, so that a later run can ask
// the server for the file only when its copy is newer.
#include <cstdint>
#include <string>

// Sets the file's modification time (and access time) to `seconds` since 1970, without following
// a link at `path`. False when it cannot, or for a negative time.
bool setModifiedTime(const std::u16string& path, std::int64_t seconds);
