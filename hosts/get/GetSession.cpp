#include "hosts/get/GetSession.h"

#include <json/reader.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "component/LocalName.h"
#include "component/Validator.h"
#include "hosts/common/HostSession.h"
#include "hosts/common/WakeTimer.h"
#include "hosts/get/BoardSummary.h"
#include "hosts/get/DownloadBoard.h"
#include "hosts/get/ProgressLine.h"
#include "hosts/get/ProgressView.h"
#include "hosts/get/ResizeWatch.h"
#include "hosts/get/StateFile.h"
#include "platform/Path.h"
#include "platform/Utf.h"

namespace {

// The download folder as an absolute path, created when missing; empty, with `why`, when it
// cannot be.
std::string prepareFolder(const std::string& folder, std::string& why) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(folder.empty() ? "." : folder, error).lexically_normal();
    std::string path = absolute.string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (!error) {
        std::filesystem::create_directories(path, error);
    }
    if (!error && !std::filesystem::is_directory(path, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        why = error.message();
        return std::string();
    }
    return path;
}

// The delivered message, null when the text is not JSON.
Json::Value parseMessage(const std::string& text) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value message;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &message, &errors)) {
        return Json::Value();
    }
    return message;
}

std::int64_t fileLength(const std::string& path) {
    std::error_code error;
    const auto length = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(length);
}

// The file's modification time in seconds since 1970; 0 when it cannot be read.
std::int64_t modifiedTime(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : 0;
}

// The same in nanoseconds: a file changed within the second it was recorded still tells.
std::int64_t modifiedNs(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::string fileNameOf(const std::string& path) {
    return platform::toUtf8(platform::fileNamePart(platform::fromUtf8(path)));
}

class GetSession : public HostSession {
public:
    explicit GetSession(const HostOptions& options)
        : HostSession(options.control), options_(options) {
        if (options_.quiet) {
            view_.silence();
        }
    }

private:
    std::optional<SessionOutcome> prepare() override {
        std::string why;
        folder_ = prepareFolder(options_.folder, why);
        if (folder_.empty()) {
            std::fprintf(stderr, "vantrel-host: cannot use the folder %s: %s\n",
                         options_.folder.c_str(), why.c_str());
            return SessionOutcome{kExitCannotStart, true};
        }
        state_ = StateFile(folder_ + "/" + StateFile::kFileName);
        loadState();
        if (outputTaken()) {
            std::fprintf(stderr,
                         "vantrel-host: %s exists and is no download of this address; it is left "
                         "as it is: remove it or give another path\n",
                         options_.outputPath.c_str());
            return SessionOutcome{kExitLocalFile, true};
        }
        return std::nullopt;
    }

    void begin() override {
        resizes_.emplace(runtime().page().queue(), [this] { view_.redraw(board_); });
        sendInit();
        if (queueAll() > 0) {
            runtime().send(startQueue());
        }
    }

    void deliver(const std::string& text) override {
        if (options_.verbose) {
            view_.tell(text, board_);
        }
        onDelivered(parseMessage(text));
    }

    // get reads no input: the queue's end is all it waits for.
    bool done() const override { return true; }

    void beforeWait() override {
        if (saveTimer_ && saveTimer_->expired()) {
            saveNow();
        }
    }

    static Json::Value startQueue() {
        Json::Value message;
        message["name"] = "start_queue";
        return message;
    }

    void loadState() {
        std::string error;
        if (!state_.load(error)) {
            std::fprintf(stderr, "vantrel-host: %s\n", error.c_str());
        }
        for (std::string& url : state_.dropGone()) {
            gone_.insert(std::move(url));
        }
    }

    // -o names one file: one that is there already and that this address did not download (or
    // is downloading) is neither replaced nor written beside under another name.
    bool outputTaken() const {
        if (options_.outputPath.empty()) {
            return false;
        }
        const std::string path = folder_ + "/" + options_.name;
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            return false;
        }
        const ResumeFigures* kept = state_.find(options_.urls.front());
        return kept == nullptr || (kept->pathLoc != path && kept->replaces != path);
    }

    void sendInit() {
        Json::Value message;
        message["name"] = "init";
        message["config"]["Folder"] = folder_;
        message["config"]["ThreadCount"] = options_.threads;
        message["config"]["Retry"] = options_.retry;
        // "init" takes a 32-bit number; a limit beyond it limits nothing anyway.
        message["config"]["MaxSpeed"] =
            Json::Int(std::min<std::int64_t>(options_.maxSpeed, INT32_MAX));
        runtime().send(message);
    }

    // Adds every address that is not complete already; returns how many were added.
    int queueAll() {
        int queued = 0;
        for (std::size_t i = 0; i < options_.urls.size(); ++i) {
            const auto id = static_cast<std::int32_t>(i + 1);
            queued += queueOne(id, options_.urls[i]) ? 1 : 0;
        }
        return queued;
    }

    bool queueOne(std::int32_t id, const std::string& url) {
        const Plan plan = planFor(url);
        const ResumeFigures& figures = plan.figures;
        DownloadEntry& entry = board_.add(id, url, figures);
        if (figures.complete) {
            entry.name = fileNameOf(figures.pathLoc);
            // A checksum given now is checked against the file in place: sent with its whole
            // figures, it needs no request.
            if (!options_.timestamping && checksumFor(options_, url).empty()) {
                entry.state = EntryState::Skipped;
                view_.showEnded(entry, board_);
                return false;
            }
        }
        if (!plan.startOver.empty()) {
            view_.note(entry.name + ": starting over: " + plan.startOver, board_);
        }
        Json::Value message;
        message["name"] = "add_file";
        message["id"] = id;
        message["fileUrl"] = url;
        // A newer copy goes to a file of its own and replaces the complete one only once
        // complete; the state keeps which, for a run that ends before that.
        const bool fetchNewer = figures.complete && options_.timestamping;
        entry.replaces = fetchNewer ? figures.pathLoc : figures.replaces;
        if (fetchNewer) {
            message["ifModifiedSince"] = Json::Int64(modifiedTime(figures.pathLoc));
        } else if (!figures.pathLoc.empty()) {
            message["pathLoc"] = figures.pathLoc;
            message["lenLoc"] = Json::Int64(figures.lenLoc);
            message["lenSvr"] = Json::Int64(figures.lenSvr);
        }
        if (!options_.outputPath.empty() && figures.pathLoc.empty()) {
            // -o names the file exactly, hidden or not: the control's own choice would change it.
            message["pathLoc"] = folder_ + "/" + options_.name;
        } else if (!options_.name.empty()) {
            message["nameCustom"] = options_.name;
        }
        if (const std::string checksum = checksumFor(options_, url); !checksum.empty()) {
            message["checksum"] = checksum;
        }
        runtime().send(message);
        return true;
    }

    // What a rerun does with an address: the figures it resumes from, and why it starts over
    // when the state knew the address but its figures cannot be used.
    struct Plan {
        ResumeFigures figures;
        std::string startOver;
    };

    // The kept figures of `url` are used while they still describe a file of this folder (and
    // of the name asked for); a complete file counts as complete only while it is whole on disk.
    Plan planFor(const std::string& url) const {
        const ResumeFigures* kept = state_.find(url);
        if (kept == nullptr) {
            return {ResumeFigures(), gone_.contains(url) ? "the file it had is gone" : ""};
        }
        const std::u16string path = platform::fromUtf8(kept->pathLoc);
        // A newer copy on its way goes by the name of the file it replaces.
        const std::string named = kept->replaces.empty() ? kept->pathLoc : kept->replaces;
        const auto inFolder = [this](const std::string& file) {
            return platform::toUtf8(platform::folderPart(platform::fromUtf8(file))) == folder_;
        };
        const bool ours = inFolder(kept->pathLoc) &&
                          (kept->replaces.empty() || inFolder(kept->replaces)) &&
                          (options_.name.empty() || fileNameOf(named) == wantedName(url));
        if (!ours) {
            return {};
        }
        if (options_.noResume) {
            return {ResumeFigures(), "--no-resume"};
        }
        if (kept->complete && changedOnDisk(*kept)) {
            return {ResumeFigures(), "the file recorded complete has changed on disk"};
        }
        // A partial file carries the mark of the download writing it once bytes of it reached
        // the disk: a file with bytes and without the mark was put in its place, and is the
        // user's to keep.
        if (!kept->complete && fileLength(kept->pathLoc) > 0 && !isUnfinished(path) &&
            keepsMarks(path)) {
            return {ResumeFigures(), "the file at its path is no longer the partial download"};
        }
        return {*kept, ""};
    }

    // The file name that --name or -o asks for: -o's exactly, --name's as the control chooses
    // names (a leading dot made visible, say).
    std::string wantedName(const std::string& url) const {
        if (!options_.outputPath.empty()) {
            return options_.name;
        }
        return platform::toUtf8(chosenFileName(platform::fromUtf8(options_.name), url));
    }

    static bool changedOnDisk(const ResumeFigures& kept) {
        return fileLength(kept.pathLoc) != kept.lenSvr ||
               (kept.modifiedNs != 0 && modifiedNs(kept.pathLoc) != kept.modifiedNs);
    }

    void onDelivered(const Json::Value& message) {
        DownloadEntry* entry = nullptr;
        const BoardEvent event = board_.apply(message, entry);
        if (entry == nullptr) {
            return;
        }
        if (event == BoardEvent::Unchanged) {
            keepOldFile(*entry);
        } else if (event == BoardEvent::Completed && !entry->replaces.empty()) {
            replaceOldFile(*entry);
        }
        // Kept from the begin to the end, so that a run killed outright (or ended by a second
        // signal, which saves nothing more) leaves at most its last second unrecorded: a rerun
        // resumes each file in its own place and takes a finished one as finished.
        if (event == BoardEvent::Began || event == BoardEvent::Checkpoint ||
            event == BoardEvent::Completed || event == BoardEvent::Failed ||
            event == BoardEvent::Stopped) {
            keep(*entry);
            saveSoon();
        }
        view_.show(event, *entry, board_);
    }

    // The entry stands for the file it would have replaced, as recorded.
    void keepOldFile(DownloadEntry& entry) const {
        if (const ResumeFigures* kept = state_.find(entry.url)) {
            entry.pathLoc = kept->pathLoc;
            entry.lenLoc = kept->lenLoc;
            entry.lenSvr = kept->lenSvr;
        }
    }

    // Moves the newer copy over the file it replaces, in one step, so that either stays whole.
    void replaceOldFile(DownloadEntry& entry) {
        const std::string old = std::exchange(entry.replaces, std::string());
        if (entry.pathLoc.empty() || entry.pathLoc == old) {
            return;
        }
        if (std::rename(entry.pathLoc.c_str(), old.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            view_.tell("vantrel-host: the newer copy stays in " + entry.pathLoc +
                           ": cannot replace " + old + ": " + reason,
                       board_);
            return;
        }
        entry.pathLoc = old;
        entry.name = fileNameOf(old);
    }

    void keep(const DownloadEntry& entry) {
        if (entry.pathLoc.empty()) {
            return;
        }
        ResumeFigures figures = entry.figures();
        if (figures.complete) {
            figures.modifiedNs = modifiedNs(figures.pathLoc);
        }
        state_.set(entry.url, figures);
    }

    // Each save reads, merges, writes and flushes the whole state, so a queue of small files saved
    // once per file would cost time that grows with the square of its length: at most one save
    // a second, and a change not saved yet is saved when the second is up, or at the end.
    void saveSoon() {
        const auto since = std::chrono::steady_clock::now() - lastSave_;
        if (since >= kSaveEvery) {
            saveNow();
        } else if (!saveTimer_) {
            saveTimer_.emplace(runtime().page().queue(),
                               std::chrono::ceil<std::chrono::milliseconds>(kSaveEvery - since));
        }
    }

    void saveNow() {
        saveTimer_.reset();
        saveState();
        lastSave_ = std::chrono::steady_clock::now();
    }

    void saveState() {
        std::string error;
        if (!state_.save(error) && !saveFailed_) {
            saveFailed_ = true;
            std::fprintf(stderr, "vantrel-host: %s\n", error.c_str());
        }
    }

    SessionOutcome end() override {
        resizes_.reset();
        for (DownloadEntry* closed : board_.closeOpenEntries(stopped())) {
            view_.showEnded(*closed, board_);
        }
        for (const DownloadEntry& entry : board_.entries()) {
            if (entry.state != EntryState::Skipped) {
                keep(entry);
            }
        }
        if (std::string error; !state_.save(error) || state_.unsaved()) {
            // Said at the end too: a rerun would not know what this run finished.
            std::fprintf(stderr, "vantrel-host: the resume state could not be saved: %s\n",
                         error.c_str());
        }
        view_.finish();
        view_.summarize(summaryLine(board_, view_.seconds()));
        tellFailures();
        if (stopped()) {
            std::fprintf(stderr, "vantrel-host: stopped; run the same command again to resume\n");
            return {stoppedExitCode(stopSignal()), workersIdle()};
        }
        return {exitCode(), workersIdle()};
    }

    // Each failure is told once, in the closing lines, with its address and reason; on standard
    // error, so that --quiet and a redirected view keep them.
    void tellFailures() {
        for (const DownloadEntry& entry : board_.entries()) {
            if (entry.state == EntryState::Failed) {
                view_.tell("vantrel-host: " + eventLine(BoardEvent::Failed, entry), board_);
            }
        }
    }

    // The status of the first failed address in the order given, so that the same run gives
    // the same status whichever download failed first.
    int exitCode() const {
        for (const DownloadEntry& entry : board_.entries()) {
            if (entry.state == EntryState::Failed) {
                return exitCodeFor(entry.failure);
            }
        }
        return 0;
    }

    const HostOptions& options_;
    std::string folder_;
    StateFile state_{std::string()};
    std::set<std::string> gone_;  // addresses whose recorded file was gone
    DownloadBoard board_;
    ProgressView view_ = ProgressView::forStdout();
    std::optional<ResizeWatch> resizes_;
    bool saveFailed_ = false;
    static constexpr std::chrono::seconds kSaveEvery{1};
    std::chrono::steady_clock::time_point lastSave_{};
    std::optional<WakeTimer> saveTimer_;
};

}  // namespace

SessionOutcome runGetSession(const HostOptions& options) {
    return GetSession(options).run();
}
