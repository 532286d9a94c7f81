#pragma once
// The texts with which get shows its downloads to a person.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/get/DownloadBoard.h"

// Columns that `utf8` takes on a terminal: East Asian wide characters take two, combining marks
// none.
std::size_t displayColumns(std::string_view utf8);

// `utf8` cut to at most `columns` columns, with "…" where it was cut; whole characters only.
std::string fitColumns(std::string_view utf8, std::size_t columns);

// "[#####-----]" with `cells` cells inside, filled in the proportion done/total; empty when the
// total is unknown.
std::string progressBar(std::int64_t done, std::int64_t total, std::size_t cells);

// A count of bytes for a person: "0 bytes", "1 byte", "6 bytes", then "1.00 KB", "2.50 MB".
std::string byteSize(std::int64_t count);

// One live line of a running entry, at most `width` columns:
// "name  [####------]  42%  1.20 MB / 3.00 MB  512 KB/s  00:00:03".
std::string progressLine(const DownloadEntry& entry, std::size_t width);

// The entry's speed and time left as the control told them, "--" while they are not known (the
// control tells "0byte/s" and "00:00:00" then).
std::string shownSpeed(const DownloadEntry& entry);
std::string shownRemaining(const DownloadEntry& entry);

// "1.20 MB / 3.00 MB", or "1.20 MB" while the total is unknown.
std::string sizeText(const DownloadEntry& entry);

// The line that tells a person what `event` means for the entry; empty for events that are not
// told as a line of their own (progress is told by progressLine or plainProgressLine). A failure
// names the address too, since it is told apart from the view.
std::string eventLine(BoardEvent event, const DownloadEntry& entry);

// A progress line for output that is not a terminal: "name: 40% (1.20 MB / 3.00 MB, 512 KB/s,
// 00:00:03 left)".
std::string plainProgressLine(const DownloadEntry& entry);

// The line of an entry skipped because it was complete already.
std::string skippedLine(const DownloadEntry& entry);
