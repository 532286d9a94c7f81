// The placement of a new folder's files: the input's first line is the folder's "nameLoc", its
// second the page's old folder path, each further line one file's path. Whatever they hold, the
// folder lands directly under the download folder and every placed file inside the folder.
#include <json/value.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "component/FdDownItem.h"
#include "component/FolderPlacement.h"
#include "component/Settings.h"
#include "component/TaskMgr.h"
#include "support/Text.h"

namespace {

const std::u16string kDownloads = u"/downloads";

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         begin = end + 1, end = text.find('\n', begin)) {
        found.push_back(text.substr(begin, end - begin));
    }
    found.push_back(text.substr(begin));
    return found;
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// One plain name: no separator, no control character, not "." or "..", no blank at either end,
// at most 255 bytes of UTF-8.
void checkName(const std::u16string& name) {
    check(!name.empty() && name != u"." && name != u".." && name.front() != u' ' &&
          name.back() != u' ' && Korbex::wideToUtf8(name).size() <= 255);
    for (const char16_t c : name) {
        check(c != u'/' && c != u'\\' && !isControl(c));
    }
}

// Empty, or the folder, a '/' and plain names joined by single '/'.
void checkInside(const std::u16string& placed, const std::u16string& folder) {
    if (placed.empty()) {
        return;
    }
    check(placed.size() > folder.size() + 1 && placed.starts_with(folder + u'/'));
    std::u16string rest = placed.substr(folder.size() + 1);
    for (auto slash = rest.find(u'/'); slash != std::u16string::npos; slash = rest.find(u'/')) {
        checkName(rest.substr(0, slash));
        rest.erase(0, slash + 1);
    }
    checkName(rest);
}

// The same placement through the record that reads an "add_folder" message.
void checkRecord(const std::vector<std::string>& parts, const std::u16string& folder) {
    Json::Value message(Json::objectValue);
    message["name"] = "add_folder";
    message["nameLoc"] = parts[0];
    message["pathLoc"] = parts.size() > 1 ? parts[1] : "";
    message["files"] = Json::Value(Json::arrayValue);
    for (std::size_t i = 2; i < parts.size(); ++i) {
        message["files"].append(Json::Value(Json::objectValue))["pathLoc"] = parts[i];
    }
    FdDownItem record;
    record.fromJson(message);
    check(record.pathLoc == folder);
    for (const auto& file : record.files) {
        checkInside(file->pathLoc, folder);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        Settings::instance().setFolder(kDownloads);
        TaskMgr::instance().setSender([](Json::Value&) {});
        return true;
    }();
    check(ready);
    const std::vector<std::string> parts =
        lines(std::string(reinterpret_cast<const char*>(data), size));
    const std::u16string nameLoc = Korbex::utf8ToWide(parts[0]);
    const std::u16string oldFolder = parts.size() > 1 ? Korbex::utf8ToWide(parts[1]) : u"";
    const std::u16string name = placedFolderName(nameLoc, oldFolder);
    checkName(name);
    const std::u16string folder = kDownloads + u'/' + name;
    for (std::size_t i = 2; i < parts.size(); ++i) {
        checkInside(placedFilePath(Korbex::utf8ToWide(parts[i]), oldFolder, folder), folder);
    }
    checkRecord(parts, folder);
    return 0;
}
