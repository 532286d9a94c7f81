#include "component/FolderPlacement.h"

#include "component/LocalName.h"

namespace {

constexpr char16_t kSeparator = u'/';

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

std::u16string trimTrailingSeparators(const std::u16string& path) {
    std::u16string trimmed = path;
    while (!trimmed.empty() && isSeparator(trimmed.back())) {
        trimmed.pop_back();
    }
    return trimmed;
}

// The parts of `rest` joined with '/', each a safe name; empty when a part is not usable.
std::u16string safeRelativePath(const std::u16string& rest) {
    std::u16string joined;
    std::size_t begin = 0;
    while (begin <= rest.size()) {
        std::size_t end = begin;
        while (end < rest.size() && !isSeparator(rest[end])) {
            ++end;
        }
        const std::u16string part = rest.substr(begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == u".") {
            continue;  // doubled separators and "." stay where they are
        }
        const std::u16string name = safeBaseName(part);
        if (name.empty()) {
            return u"";  // "..", or nothing usable: the file has no safe place
        }
        joined += joined.empty() ? name : kSeparator + name;
    }
    return joined;
}

}  // namespace

std::u16string placedFolderName(const std::u16string& nameLoc, const std::u16string& oldFolder) {
    for (const std::u16string& wanted : {nameLoc, oldFolder}) {
        const std::u16string name = safeBaseName(trimTrailingSeparators(wanted));
        if (!name.empty()) {
            return name;
        }
    }
    return u"download";
}

std::u16string placedFilePath(const std::u16string& filePath, const std::u16string& oldFolder,
                              const std::u16string& newFolder) {
    std::u16string rest = filePath;
    // Without its closing separator, so that the rest keeps the one that begins it.
    const std::u16string old = trimTrailingSeparators(oldFolder);
    if (!old.empty()) {
        const auto at = rest.find(old);
        if (at != std::u16string::npos) {
            rest.erase(at, old.size());
        }
    }
    if (rest.empty() || !isSeparator(rest.front())) {
        return u"";
    }
    const std::u16string relative = safeRelativePath(rest);
    return relative.empty() ? u"" : newFolder + kSeparator + relative;
}
