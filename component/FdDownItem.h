#pragma once
// The record of one folder entry: a list of plain file records fetched one after another under
// one local folder. A new folder (no bytes downloaded yet) is placed under the download folder
// while it is read, and the page learns the placed paths at once through "init_end".
#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "component/DownItem.h"

class FdDownItem : public DownItem {
public:
    FdDownItem();

    // Reads a whole "add_folder" message with its "files". A folder read with "lenLoc" 0 or less
    // is placed and reported in "init_end" before this returns; otherwise every path stays.
    void fromJson(const Json::Value& message) override;
    // The file record's keys, with "nameLoc" the folder's name, "errors" and "succes".
    void toJson(Json::Value& object) const override;

    // Filled once while the message is read. A file's id is its position here.
    std::vector<std::shared_ptr<DownItem>> files;
    // Counted by the folder job from the values read.
    std::atomic<std::int32_t> errors{0};
    std::atomic<std::int32_t> success{0};

private:
    void readFiles(const Json::Value& list);
    // Moves the folder under the download folder; a file that would leave it gets no path.
    void place();
    void sendInitEnd() const;
};
