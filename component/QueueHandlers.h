#pragma once
// The handlers of the page's messages that feed the download queue. The control registers them
// with its dispatcher; each runs on the page's thread.
#include <json/value.h>

namespace QueueHandlers {

void addFile(Json::Value& message);    // "add_file"
void addFolder(Json::Value& message);  // "add_folder"
void stopFile(Json::Value& message);   // "stop_file"
void startQueue(Json::Value& message); // "start_queue"
void stopQueue(Json::Value& message);  // "stop_queue"

}  // namespace QueueHandlers
