#pragma once
// The record of one file entry: where the file comes from, where it goes, and how much of it is on
// disk. Filled from "add_file" on the page's thread, then written only by the job that runs it.
#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <string>

class DownItem {
public:
    DownItem() = default;
    // Virtual so that a folder record is always destroyed whole, whatever pointer holds it.
    virtual ~DownItem() = default;
    DownItem(const DownItem&) = delete;
    DownItem& operator=(const DownItem&) = delete;

    // Reads the keys of a whole "add_file" message; absent or unreadable keys keep their defaults.
    virtual void fromJson(const Json::Value& message);
    // Adds or replaces the report keys "nameLoc", "ext", "lenLoc", "lenSvr", "sizeSvr", "sizeLoc",
    // "pathLoc" and "fileUrl" in `object`.
    virtual void toJson(Json::Value& object) const;

    // A signed decimal count from a JSON integer or from text such as " 42abc"; anything else is 0.
    static std::int64_t jsonToInt64(const Json::Value& value);

    // Takes the server's name for this run. When the page chose no path, the path becomes the
    // download folder joined with a safe name (nameCustom first, then the server's). Returns the
    // name used for a path chosen here, else the server's name.
    std::u16string resolvePath(const std::u16string& serverName, const std::u16string& folder);

    std::int32_t kind = 0;
    bool complete = false;
    std::int32_t id = 0;
    std::int32_t idSvr = 0;
    // Read by the timer and progress threads while the job's worker writes them.
    std::atomic<std::int64_t> lenSvr{0};
    std::atomic<std::int64_t> lenLoc{0};
    std::u16string pathLoc;
    // Nothing was at pathLoc when the entry was added, and no run of it has made the file yet: the
    // file is made exclusively, and one found there meanwhile is someone else's, never written
    // into. A file there when the entry was added is the page's own, which a lenLoc of 0 starts
    // over.
    bool pathIsNew = false;
    std::u16string nameSvr;
    std::u16string nameLoc;
    std::u16string nameCustom;
    std::string fileUrl;  // UTF-8, exactly as the page sent it
    // "ifModifiedSince": seconds since 1970; a fresh fetch asks for the file only when the
    // server's copy changed after it. 0 asks unconditionally.
    std::int64_t ifModifiedSince = 0;
    // "checksum": "sha-256=<hex>" and the like; a whole file is complete only when it matches.
    std::string checksum;
    // "validator": the server's validator of the bytes at pathLoc, as the page kept it; asked for
    // with a resume where the file system keeps none with the file. The run sets it to the
    // validator of what it writes, and checkpoints tell it.
    std::string validator;
};
