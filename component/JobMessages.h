#pragma once
// Every message a run sends to the page, built and handed to the task manager's outlet in one
// place. A file entry's messages carry its own id; a folder's carry the folder's id, with the file
// in progress under "file".
#include <json/value.h>

#include <cstdint>
#include <string>

#include "component/JobFailure.h"

class DownItem;
class FdDownItem;

namespace JobMessages {

void send(Json::Value message);

// ---- a file entry, or the parts both kinds share ----
void begin(const DownItem& file);
// "down_recv_size": the length told, and its text.
void receivedSize(std::int32_t id, std::int64_t length);
void receivedName(std::int32_t id, const std::u16string& name, const std::u16string& path);
// "down_process" for the figures (lenLoc, lenSvr, id) of `figures` at `speed` bytes per second.
Json::Value progress(const DownItem& figures, std::int64_t speed);
void complete(const DownItem& file, std::int32_t seconds, bool unchanged);
void error(const DownItem& file, const JobFailure& failure);
void part(const DownItem& file);
void stopped(std::int32_t id);

// ---- a folder ----
void folderBegin(const FdDownItem& folder);
void fileBegin(const FdDownItem& folder, const DownItem& file);
// The folder's progress with the figures of the file in progress.
void folderProgress(const FdDownItem& folder, const DownItem& file, std::int64_t speed);
void fileComplete(const FdDownItem& folder, const DownItem& file);
void folderComplete(const FdDownItem& folder);
void filePart(const FdDownItem& folder, const DownItem& file);

}  // namespace JobMessages
