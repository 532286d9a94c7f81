#pragma once
// What get knows of each of its downloads, kept up to date from the control's messages.
#include <json/value.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosts/get/FailureKind.h"
#include "hosts/get/StateFile.h"

enum class EntryState { Waiting, Running, Complete, Failed, Stopped, Skipped };

// The figures of an entry that the board's counts are made of.
struct CountedFigures {
    EntryState state = EntryState::Waiting;
    std::int64_t lenLoc = 0;
    std::int64_t lenSvr = 0;
    std::int64_t beganAt = 0;

    bool operator==(const CountedFigures&) const = default;
};

// The entries of a board counted together.
struct BoardCounts {
    int done = 0;  // complete, in this run or before it
    int running = 0;
    int waiting = 0;
    int failed = 0;
    int stopped = 0;
    std::int64_t received = 0;  // bytes that arrived in this run
    std::int64_t onDisk = 0;    // bytes of the files so far
    std::int64_t total = 0;     // the files' lengths, when every one is known
    int lengthsUnknown = 0;     // entries in the total whose length is not known yet

    bool totalKnown() const { return lengthsUnknown == 0; }
    // Entries that have not ended.
    int open() const { return running + waiting; }
    // Takes an entry's figures in (`sign` 1) or out again (-1).
    void count(const CountedFigures& figures, int sign);
};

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
    std::string restart;    // why the control last started the file over

    bool ended() const { return state != EntryState::Waiting && state != EntryState::Running; }
    ResumeFigures figures() const;
    CountedFigures counted() const { return {state, lenLoc, lenSvr, beganAt}; }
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

// The board finds an entry by its id and keeps its counts and its running entries as the entries
// change, so that a message and a redraw cost the same however long the list is.
class DownloadBoard {
public:
    // A new entry for `url`, waiting; its figures start from `figures`. An entry of an id taken
    // already is listed, but messages of that id go to the first.
    DownloadEntry& add(std::int32_t id, const std::string& url, const ResumeFigures& figures);

    // Applies one message of the control; `entry` is the entry it concerns (null for none).
    // The entry that add() or apply() hands out may be changed by the caller (its state, its
    // figures) until the next add() or apply(): counts() and running() take such a change in.
    BoardEvent apply(const Json::Value& message, DownloadEntry*& entry);

    // After the queue has wound down, the entries that have not ended end as stopped when a stop
    // was asked, else as failed (the run ended silently, or never began). Returns them, to read.
    std::vector<DownloadEntry*> closeOpenEntries(bool stopRequested);

    const std::deque<DownloadEntry>& entries() const { return entries_; }
    // The entries counted together.
    const BoardCounts& counts() const;
    // The running entries, in the order of the list.
    std::vector<const DownloadEntry*> running() const;

    // The last segment of the address's path, decoded; "download" when it has none.
    static std::string nameFromUrl(const std::string& url);

private:
    // Takes in the changes of the entry handed out last.
    void settle() const;
    // Brings the counts and the running entries up to the entry at `position`.
    void recount(std::size_t position) const;
    static BoardEvent applyTo(DownloadEntry& entry, const std::string& name,
                              const Json::Value& message);
    static BoardEvent fail(DownloadEntry& entry, const Json::Value& message);

    // A deque, so that an entry stays where it is while later ones are added.
    std::deque<DownloadEntry> entries_;
    std::unordered_map<std::int64_t, std::size_t> positions_;  // by id, into entries_
    std::optional<std::size_t> handedOut_;                     // the position handed out last
    // Kept up to date by const readers too, for the changes made through a handed-out entry.
    mutable std::deque<CountedFigures> counted_;  // what counts_ holds of each entry
    mutable BoardCounts counts_;
    mutable std::set<std::size_t> running_;  // positions of the running entries
};
