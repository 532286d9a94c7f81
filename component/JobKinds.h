#pragma once
// Which job type runs which kind of entry.
#include <cstdint>
#include <memory>

#include "component/Downloader.h"

// A new job for entries of `kind` (0 a file, 1 a folder), or empty when no job type runs that
// kind.
std::shared_ptr<Downloader> makeJob(std::int32_t kind);
