#pragma once
// What get knows of each of its downloads, kept up to date from the control's messages.
#include <json/value.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hosts/get/FailureKind.h"
#include "hosts/get/StateFile.h"

enum class EntryState { Waiting, Running, Complete, Failed, Stopped, Skipped };

struct DownloadEntry {
    std::int32_t id = 0;
    std::string url;
    std::string name;  // shown to the person: the file's name on disk, the address's last segment
                       // until that is known
    std::string pathLoc;
    std::int64_t lenLoc = 0;
    std::int64_t lenSvr = 0;
    std::int64_t beganAt = 0;  // lenLoc when the body began: above 0 for a resumed file
    std::string percent = "0%";
    std::string speed;
    std::string remaining;
    std::string elapsed;  // the run's time, once complete
    EntryState state = EntryState::Waiting;
    std::string reason;  // why it failed
    Network::FailureKind failure = Network::FailureKind::Transfer;
    std::string replaces;  // -N: the complete file that a newer copy of the server's replaces
    std::optional<FileIdentity> replacing;  // that file as it was when the copy began
    std::string validator;  // the server's validator of the bytes on disk

    bool ended() const { return state != EntryState::Waiting && state != EntryState::Running; }
    ResumeFigures figures() const;
};

// What a message changed for the person.
// StartedOver: a resumed entry's bytes went back to the start, as when the server's file changed.
// Unchanged: the server's copy is not newer than the file it would replace.
enum class BoardEvent {
    None,
    Began,
    Progress,
    StartedOver,
    Checkpoint,
    Completed,
    Unchanged,
    Failed,
    Stopped
};

class DownloadBoard {
public:
    // A new entry for `url`, waiting; its figures start from `figures`.
    DownloadEntry& add(std::int32_t id, const std::string& url, const ResumeFigures& figures);

    // Applies one message of the control; `entry` is the entry it concerns (null for none).
    BoardEvent apply(const Json::Value& message, DownloadEntry*& entry);

    // After the queue has wound down, the entries that have not ended end as stopped when a stop
    // was asked, else as failed (the run ended silently, or never began). Returns them.
    std::vector<DownloadEntry*> closeOpenEntries(bool stopRequested);

    std::deque<DownloadEntry>& entries() { return entries_; }
    const std::deque<DownloadEntry>& entries() const { return entries_; }

    // The last segment of the address's path, decoded; "download" when it has none.
    static std::string nameFromUrl(const std::string& url);

private:
    DownloadEntry* find(std::int64_t id);
    static BoardEvent applyTo(DownloadEntry& entry, const std::string& name,
                              const Json::Value& message);
    static BoardEvent fail(DownloadEntry& entry, const Json::Value& message);

    // A deque, so that an entry stays where it is while later ones are added.
    std::deque<DownloadEntry> entries_;
};
