/*
 * Reduces names proposed by a server, the page or an address to one plain file name, and picks
 * free names on disk. safeBaseName is the gate for every proposed name; visibleName removes a
 * leading dot; numberedName produces the browser-style variants that createFreeFile and
 * createFreeFolder try in turn. Each variant is created exclusively, so a taken name shows up as a
 * failure rather than through a separate check.
 */
#include "component/LocalName.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/Path.h"
#include "support/Text.h"

namespace {

// The per-name limit, counted in UTF-8 bytes rather than characters.
constexpr std::size_t kMaxNameBytes = 255;

// Control characters, and the marks that reorder text on screen: "gpj.exe" shown as "exe.jpg"
// would pass a program off as a picture.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The UTF-8 length of UTF-16 text; a surrogate pair takes 4 bytes, 2 for each half.
std::size_t utf8Length(const std::u16string& text) {
    std::size_t bytes = 0;
    for (const char16_t c : text) {
        // For example "é€" counts 2 + 3 = 5 bytes.
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
    }
    return bytes;
}

// `stem` cut, at a character boundary, so that `bytes` more still fit in one name.
std::u16string shortenedStem(std::u16string stem, std::size_t bytes) {
    std::size_t length = utf8Length(stem);
    // Drops one character at a time from the end, both halves of a surrogate pair together; an
    // empty stem ends the loop even if the rest still does not fit.
    while (!stem.empty() && length + bytes > kMaxNameBytes) {
        const std::size_t size = stem.size();
        const std::size_t drop =
            size >= 2 && isLowSurrogate(stem[size - 1]) && isHighSurrogate(stem[size - 2]) ? 2 : 1;
        // The dropped part's length is subtracted, so the whole stem is not measured again on each
        // turn.
        length -= utf8Length(stem.substr(size - drop));
        stem.resize(size - drop);
    }
    return stem;
}

std::u16string trimBlanks(const std::u16string& text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) {
        return u"";
    }
    // Only spaces are trimmed, not other blanks.
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

std::u16string safeBaseName(const std::u16string& name) {
    std::u16string kept;
    for (const char16_t c : name) {
        if (isSeparator(c)) {
            // For "a/b\c" only "c" is kept.
            kept.clear();  // only the last component counts
        } else if (!isControl(c)) {
            kept.push_back(c);
        }
    }
    // Trimmed after control characters are dropped, so a space that stood beside one is trimmed
    // too.
    kept = trimBlanks(kept);
    if (kept.empty() || kept == u"." || kept == u".." ||
        Korbex::wideToUtf8(kept).size() > kMaxNameBytes) {
        return u"";
    }
    return kept;
}

std::u16string addressName(const std::string& url) {
    // Query and fragment are cut first, so that a '/' inside them is not taken for part of the
    // path.
    std::string rest = url.substr(0, url.find_first_of("?#"));
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos) {
        // Past the host: without a '/' after it the address has no path at all.
        const auto path = rest.find('/', scheme + 3);
        rest = path == std::string::npos ? "" : rest.substr(path);
    }
    return Korbex::utf8ToWide(rest.substr(rest.find_last_of('/') + 1));
}

std::u16string localFileName(const std::u16string& wanted, const std::string& url) {
    std::u16string name = safeBaseName(wanted);
    if (name.empty()) {
        // The address's last segment is used only when the wanted name leaves nothing usable.
        name = safeBaseName(addressName(url));
    }
    return name.empty() ? u"download" : name;
}

std::u16string chosenFileName(const std::u16string& wanted, const std::string& url) {
    return visibleName(localFileName(wanted, url));
}

std::u16string visibleName(const std::u16string& name) {
    if (name.empty() || name.front() != u'.') {
        return name;
    }
    // ".bashrc" becomes "_bashrc".
    return u'_' + name.substr(1);
}

std::u16string numberedName(const std::u16string& name, int index) {
    const std::u16string suffix =
        index == 0 ? u"" : u" (" + Korbex::utf8ToWide(std::to_string(index)) + u")";
    const auto dot = name.rfind(u'.');
    std::u16string stem = name;
    std::u16string extension;
    // Room for one character of the stem (up to 4 bytes) must stay, or the number would lead
    // the name.
    if (dot != std::u16string::npos && dot > 0 &&
        utf8Length(name.substr(dot)) + utf8Length(suffix) + 4 <= kMaxNameBytes) {
        // Worked: "report.pdf" with index 2 splits into "report" and ".pdf" and gives "report
        // (2).pdf"; ".bashrc" has its dot at 0, so it is all stem and becomes ".bashrc (2)".
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // Only the stem is shortened; the number and the extension stay whole.
    return shortenedStem(stem, utf8Length(suffix) + utf8Length(extension)) + suffix + extension;
}

bool createFreeFile(Korbex::IO::FileWriter& writer, const std::u16string& folder,
                    const std::u16string& name, std::u16string& path, const std::u16string& root) {
    const std::u16string visible = visibleName(name);
    const std::u16string reserved = Korbex::utf8ToWide(kStateFileName);
    for (int index = 0; index < kFreeNameTries; ++index) {
        const std::u16string candidate = numberedName(visible, index);
        // The reserved state file's name is skipped, even as variant 0.
        if (candidate == reserved) {
            continue;
        }
        const std::u16string tried = platform::combinePath(folder, candidate);
        // Mode "wbx" fails when the file already exists.
        if (writer.open(tried, u"wbx", root)) {
            path = tried;
            return true;
        }
        // Only a taken name moves on to the next index; any other fault ends the search with
        // writer.error() set.
        if (writer.error().fault != Korbex::IO::FileFault::Exists) {
            return false;
        }
    }
    return false;
}

bool createFreeFolder(const std::u16string& parent, const std::u16string& name,
                      std::u16string& path) {
    // Missing parents are made first, so mkdir below has to create only the final folder.
    if (!platform::createFolders(parent)) {
        return false;
    }
    const std::u16string visible = visibleName(name);
    for (int index = 0; index < kFreeNameTries; ++index) {
        const std::u16string candidate =
            platform::combinePath(parent, numberedName(visible, index));
        std::string system;
        if (!platform::toSystemPath(candidate, system)) {
            return false;
        }
        // mkdir fails with EEXIST when the name is taken, which keeps the choice atomic; the mode
        // 0777 is narrowed by the process umask.
        if (::mkdir(system.c_str(), 0777) == 0) {
            path = candidate;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

std::u16string downloadFolder(const std::u16string& settingsFolder) {
    if (!settingsFolder.empty()) {
        return settingsFolder;
    }
    std::error_code ignored;
    // If the current folder cannot be read, the error is ignored and the result is empty.
    return Korbex::utf8ToWide(std::filesystem::current_path(ignored).string());
}
