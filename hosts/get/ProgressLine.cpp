/*
 * Builds the texts that show downloads to a person: it measures UTF-8 text in terminal columns,
 * cuts it to fit, and assembles bars, byte sizes and the lines of each entry. nextCharacter reads
 * one character at a time for displayColumns and fitColumns, and columnsOf weighs it. progressLine
 * pads each figure to a fixed width, gives the name what is left, and fits the whole line to the
 * terminal. eventLine, plainProgressLine and skippedLine are the single lines printed for events,
 * for output that is not a terminal, and for skipped entries.
 */
#include "hosts/get/ProgressLine.h"

#include <algorithm>
#include <array>
#include <utility>

#include "component/ByteText.h"
#include "platform/Utf.h"

namespace {

constexpr std::size_t kMinNameColumns = 12;
constexpr std::size_t kMaxNameColumns = 30;
// A wide terminal gets a longer bar.
constexpr std::size_t kWideTerminal = 100;

// One character of UTF-8 text: its code point and its length in bytes; a stray byte is a
// character of its own.
std::pair<char32_t, std::size_t> nextCharacter(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the length: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF three,
    // 0xF0 and up four; a continuation byte (0x80 to 0xBF) met as a lead counts as one.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    // A sequence cut short by the end of the text yields the lead byte alone, so the caller still
    // moves on by one byte.
    if (length > text.size()) {
        return {lead, 1};
    }
    // The mask keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        // A byte that is not a continuation ends the sequence early; only the lead is used, so
        // that byte is read next as a character of its own.
        if ((next & 0xC0) != 0x80) {
            return {lead, 1};
        }
        point = (point << 6) | (next & 0x3F);
    }
    return {point, length};
}

bool isWide(char32_t c) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 10> kWide = {{
        {0x1100, 0x115F},
        {0x2E80, 0x303E},
        {0x3041, 0x33FF},
        {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},
        {0xFF00, 0xFF60},
        {0x20000, 0x3FFFD},
    }};
    return std::any_of(kWide.begin(), kWide.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool isCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFE0F;
}

std::size_t columnsOf(char32_t c) {
    return isCombining(c) ? 0 : isWide(c) ? 2 : 1;
}

std::string padded(std::string_view text, std::size_t columns) {
    std::string out = fitColumns(text, columns);
    // fitColumns never returns more than `columns` columns, so the subtraction cannot wrap.
    // padded("42%", 4) gives "42% ".
    out.append(columns - displayColumns(out), ' ');
    return out;
}

bool speedUnknown(const std::string& speed) {
    return speed.empty() || speed.starts_with("0byte");
}

}  // namespace

std::size_t displayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    while (!utf8.empty()) {
        const auto [point, length] = nextCharacter(utf8);
        columns += columnsOf(point);
        utf8.remove_prefix(length);
    }
    return columns;
}

std::string fitColumns(std::string_view utf8, std::size_t columns) {
    // Text that already fits is returned whole, with no "…".
    if (displayColumns(utf8) <= columns) {
        return std::string(utf8);
    }
    // Even "…" would not fit in zero columns.
    if (columns == 0) {
        return std::string();
    }
    std::string out;
    std::size_t used = 0;
    while (!utf8.empty()) {
        const auto [point, length] = nextCharacter(utf8);
        // One column is kept for "…": "abcdef" in 4 columns gives "abc…". A wide character that
        // would cross the limit stops the cut early, so "日本語" in 4 columns gives "日…", which is 3
        // columns.
        if (used + columnsOf(point) > columns - 1) {
            break;
        }
        used += columnsOf(point);
        out.append(utf8.substr(0, length));
        utf8.remove_prefix(length);
    }
    return out + "…";
}

std::string progressBar(std::int64_t done, std::int64_t total, std::size_t cells) {
    std::size_t filled = 0;
    if (total > 0) {
        // done is clamped to 0..total, so filled never exceeds cells. Truncation fills the last
        // cell only at the end: 512 of 1024 in 10 cells gives 5, and 1023 of 1024 gives 9.
        const double share = static_cast<double>(std::clamp<std::int64_t>(done, 0, total)) /
                             static_cast<double>(total);
        filled = static_cast<std::size_t>(share * static_cast<double>(cells));
    }
    return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]";
}

std::string byteSize(std::int64_t count) {
    // The control's own texts ("0byte", "6bytes") stay as pages know them; a person reads these.
    if (count >= 0 && count < 1024) {
        return std::to_string(count) + (count == 1 ? " byte" : " bytes");
    }
    return platform::toUtf8(formatByteSize(count));
}

std::string shownSpeed(const DownloadEntry& entry) {
    return speedUnknown(entry.speed) ? "--" : entry.speed;
}

std::string shownRemaining(const DownloadEntry& entry) {
    // Time left is shown only when the speed, the control's text and the total are all known.
    return speedUnknown(entry.speed) || entry.remaining.empty() || entry.lenSvr <= 0
               ? "--"
               : entry.remaining;
}

std::string sizeText(const DownloadEntry& entry) {
    return entry.lenSvr > 0 ? byteSize(entry.lenLoc) + " / " + byteSize(entry.lenSvr)
                            : byteSize(entry.lenLoc);
}

std::string progressLine(const DownloadEntry& entry, std::size_t width) {
    // Padded so that the columns of the lines stay put while the figures change.
    const std::size_t barCells = width >= kWideTerminal ? 20 : 10;
    const std::string figures = "  " + progressBar(entry.lenLoc, entry.lenSvr, barCells) + " " +
                                padded(entry.percent, 4) + "  " + padded(sizeText(entry), 17) +
                                "  " + padded(shownSpeed(entry), 10) + "  " + shownRemaining(entry);
    const std::size_t figureColumns = displayColumns(figures);
    // Figures with a 10-cell bar and an 8-column time take 60 columns, so an 80-column width
    // leaves 20 for the name. The name always gets 12 to 30 columns; on a narrow terminal
    // fitColumns then cuts the end of the line.
    const std::size_t nameColumns = std::clamp(width > figureColumns ? width - figureColumns : 0,
                                               kMinNameColumns, kMaxNameColumns);
    return fitColumns(padded(entry.name, nameColumns) + figures, width);
}

std::string eventLine(BoardEvent event, const DownloadEntry& entry) {
    switch (event) {
        case BoardEvent::Began:
            // A nonzero beganAt means earlier bytes were kept, so the line says where it resumes.
            return entry.beganAt > 0 ? entry.name + ": resuming at " + byteSize(entry.beganAt)
                                     : entry.name + ": downloading";
        case BoardEvent::StartedOver:
            return entry.name + ": starting over: " + entry.restart;
        case BoardEvent::Completed:
            return entry.name + ": complete, " + byteSize(entry.lenLoc) + " in " + entry.elapsed;
        case BoardEvent::Unchanged:
            return entry.name + ": the server's copy is not newer; kept (" +
                   byteSize(entry.lenSvr) + ")";
        case BoardEvent::Failed:
            return "failed: " + entry.name + " (" + entry.url + "): " + entry.reason;
        case BoardEvent::Stopped:
            return entry.name + ": stopped at " + sizeText(entry);
        // Progress, checkpoints and any other event give an empty line, which callers skip.
        default:
            return std::string();
    }
}

std::string plainProgressLine(const DownloadEntry& entry) {
    return entry.name + ": " + entry.percent + " (" + sizeText(entry) + ", " + shownSpeed(entry) +
           ", " + shownRemaining(entry) + " left)";
}

std::string skippedLine(const DownloadEntry& entry) {
    return entry.name + ": already complete (" + byteSize(entry.lenSvr) + ")";
}
