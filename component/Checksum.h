#pragma once
// A digest the page names for a file ("checksum": "sha-256=<hex>"), and the check of a file
// against it. The file is read back from disk once it is whole: what is checked is what the user
// will open, whichever tries, parts and resumes put it together.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "component/JobFailure.h"

class DownItem;

struct Checksum {
    std::string algorithm;  // "sha-256", "sha-512", "sha-1" or "md5"
    std::vector<std::uint8_t> digest;
};

// "sha-256=<hex>" (also sha-512, sha-1, md5; names and hex in either case, the hex of exactly the
// digest's length); nothing for any other text.
std::optional<Checksum> readChecksum(std::string_view text);

enum class ChecksumCheck { Matches, Differs, Unreadable };

// Reads the regular file at `path` (never through a link) whole and compares its digest.
// `error` says why when the file could not be read.
ChecksumCheck checkFile(const std::string& path, const Checksum& expected, std::string& error);

// Why a file's run must not begin: its "checksum" is given but cannot be read.
std::optional<JobFailure> checksumRefusal(const DownItem& file);
// Why a file that is whole on disk is not the one its "checksum" names, if it is not: "checksum
// mismatch" (code 1; the file is left as it is), or a file that cannot be read (code 2).
std::optional<JobFailure> checksumFailure(const DownItem& file);
