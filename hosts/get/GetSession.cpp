#include "hosts/get/GetSession.h"

#include <json/reader.h>

#include <fcntl.h>
#include <time.h>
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

// Now, by the clock that stamps the files' times: a file made in a later tick of it is stamped
// later.
std::int64_t fileClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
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
        state_.onLockWait(
            [this] {
                view_.tell("vantrel-host: waiting for another run that holds " +
                               state_.lockPath() + " (Ctrl-C stops waiting)",
                           board_);
            },
            [this] { return stopAsked() != 0; });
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
        const int queued = queueAll();
        // The pending records reach the journal before any file is made.
        saveState();
        if (queued > 0) {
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

    // One save for the messages that came together: while they keep coming, one write of the
    // journal carries many changes.
    void beforeSleep() override { saveState(); }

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
        recorded_ = state_.recordedPaths();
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
        if (kept != nullptr && kept->pathLoc.empty()) {
            return takeUp(options_.urls.front(), *kept).figures.pathLoc != path;
        }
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
        if (figures.pathLoc.empty()) {
            ResumeFigures pending;
            pending.pendingSinceNs = fileClockNs();
            state_.set(url, pending);
        }
        if (!figures.pathLoc.empty()) {
            recorded_.insert(figures.pathLoc);  // taken up once, by one address
        }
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
        entry.replacing = fetchNewer ? identityOf(figures.pathLoc) : figures.replacing;
        entry.validator = figures.validator;
        if (fetchNewer) {
            message["ifModifiedSince"] = Json::Int64(modifiedTime(figures.pathLoc));
        } else if (!figures.pathLoc.empty()) {
            message["pathLoc"] = figures.pathLoc;
            message["lenLoc"] = Json::Int64(figures.lenLoc);
            message["lenSvr"] = Json::Int64(figures.lenSvr);
            if (!figures.validator.empty()) {
                message["validator"] = figures.validator;
            }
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
        if (kept->pathLoc.empty()) {
            return takeUp(url, *kept);
        }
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
        // An empty file holds nothing to keep: it is started over in place.
        if (kept->complete || fileLength(kept->pathLoc) == 0) {
            return {*kept, ""};
        }
        if (std::string cause = partialChanged(*kept); !cause.empty()) {
            return {ResumeFigures(), std::move(cause)};
        }
        // The file's own record vouches for every byte up to its length, also past the last
        // checkpoint this state saw: a run killed often still gets on.
        ResumeFigures figures = *kept;
        const std::int64_t marked = markedLength(kept->pathLoc).value_or(0);
        if (marked > figures.lenLoc && (figures.lenSvr <= 0 || marked <= figures.lenSvr)) {
            figures.lenLoc = marked;
        }
        return {figures, ""};
    }

    // Why the partial file at the recorded path is not the one the download left; empty when it
    // is. The file's own record of its last write is exact; the state's is exact for a file
    // recorded closed, and for one recorded while a download wrote it (the run may have been
    // killed since) holds its inode and the bytes recorded.
    static std::string partialChanged(const ResumeFigures& kept) {
        const std::optional<FileIdentity> now = identityOf(kept.pathLoc);
        if (!now) {
            return "";
        }
        // A file with bytes and without the mark of the download, where the file system keeps
        // marks, was put in its place by the user under an older version, and is the user's.
        const std::u16string path = platform::fromUtf8(kept.pathLoc);
        const bool unmarked = !kept.file && !isUnfinished(path) && keepsMarks(path);
        // A file removed and written again may get the same inode: no telling the two apart.
        std::error_code error;
        const bool changed = !std::filesystem::is_regular_file(
                                 std::filesystem::symlink_status(kept.pathLoc, error)) ||
                             (kept.file && kept.file->inode != now->inode) ||
                             (kept.file && kept.closed && !untouchedSince(*kept.file, *now)) ||
                             now->length < kept.lenLoc || !markedLength(kept.pathLoc);
        return changed || unmarked ? "the file at its path was changed or replaced since the "
                                     "download left it"
                                   : "";
    }

    // What the file's own record of its last write says: the length then, while it still holds;
    // none once it no longer does; 0 for a file that keeps no record.
    static std::optional<std::int64_t> markedLength(const std::string& path) {
        const platform::UniqueFd fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const std::optional<FileIdentity> kept = fd.valid() ? keptIdentity(fd.get()) : std::nullopt;
        const std::optional<FileIdentity> now = kept ? identityOf(fd.get()) : std::nullopt;
        if (!kept) {
            return 0;
        }
        if (!now || !stillTheSame(*kept, *now)) {
            return std::nullopt;
        }
        return kept->length;
    }

    // A run killed after the control made a file and before this state kept its name leaves a
    // file that no record names: the one at the name the control would choose, made since that
    // run asked for the address, is taken up and started over in place.
    Plan takeUp(const std::string& url, const ResumeFigures& pending) const {
        const std::string path = folder_ + "/" + wantedName(url);
        const std::optional<FileIdentity> now = identityOf(path);
        std::error_code error;
        const bool orphan = now && now->changedNs > pending.pendingSinceNs &&
                            !recorded_.contains(path) &&
                            std::filesystem::is_regular_file(
                                std::filesystem::symlink_status(path, error));
        if (pending.pendingSinceNs == 0 || !orphan) {
            return {};
        }
        ResumeFigures figures;
        figures.pathLoc = path;
        return {figures, "the run that began it was ended before it could record it"};
    }

    // The file name that --name or -o asks for: -o's exactly, --name's as the control chooses
    // names (a leading dot made visible, say).
    std::string wantedName(const std::string& url) const {
        if (!options_.outputPath.empty()) {
            return options_.name;
        }
        return platform::toUtf8(chosenFileName(platform::fromUtf8(options_.name), url));
    }

    // The recorded identity tells an edit even when its modification time was put back.
    static bool changedOnDisk(const ResumeFigures& kept) {
        const std::optional<FileIdentity> now = identityOf(kept.pathLoc);
        if (kept.file && now) {
            return now->length != kept.lenSvr || !untouchedSince(*kept.file, *now);
        }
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
        if (const Json::Value& validator = message["validator"]; validator.isString()) {
            entry->validator = validator.asString();
        }
        // Kept from the begin to the end, and saved before the loop sleeps again, so that a run
        // killed outright (or ended by a second signal, which saves nothing more) leaves all it
        // saw: a rerun resumes each file in its own place and takes a finished one as finished.
        if (event == BoardEvent::Began || event == BoardEvent::Checkpoint ||
            event == BoardEvent::Completed || event == BoardEvent::Failed ||
            event == BoardEvent::Stopped) {
            keep(*entry, false);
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
        // The user may have edited the complete file while the copy came.
        const std::optional<FileIdentity> now = identityOf(old);
        if (entry.replacing && now && !untouchedSince(*entry.replacing, *now)) {
            view_.tell("vantrel-host: the newer copy stays in " + entry.pathLoc + ": " + old +
                           " was changed since the copy began",
                       board_);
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

    // With the file as it stands; `closed` when no download writes it any more, so that a rerun
    // finds it exactly so or knows it was changed.
    void keep(const DownloadEntry& entry, bool closed) {
        if (entry.pathLoc.empty()) {
            return;
        }
        ResumeFigures figures = entry.figures();
        figures.file = identityOf(figures.pathLoc);
        figures.closed = closed;
        if (figures.complete && figures.file) {
            figures.modifiedNs = figures.file->modifiedNs;
        }
        state_.set(entry.url, figures);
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
                keep(entry, workersIdle());
            }
        }
        const bool saved = compactState();
        view_.finish();
        view_.summarize(summaryLine(board_, view_.seconds()));
        tellFailures();
        // A Ctrl-C that ended the wait for the state's lock stops the run too.
        if (const int stop = stopAsked(); stop != 0) {
            std::fputs(saved ? "vantrel-host: stopped; run the same command again to resume\n"
                             : "vantrel-host: stopped; with no state saved, the same command run "
                               "again starts over beside these files\n",
                       stderr);
            return {stoppedExitCode(stop), workersIdle()};
        }
        return {exitCode(), workersIdle()};
    }

    // Said at the end too: a rerun would not know what this run did.
    bool compactState() {
        std::string error;
        if (state_.compact(error) && !state_.unsaved()) {
            return true;
        }
        std::fprintf(stderr, "vantrel-host: the resume state could not be saved: %s\n",
                     error.c_str());
        return false;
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
    std::set<std::string> recorded_;  // the files the state named when it was read
    DownloadBoard board_;
    ProgressView view_ = ProgressView::forStdout();
    std::optional<ResizeWatch> resizes_;
    bool saveFailed_ = false;
};

}  // namespace

SessionOutcome runGetSession(const HostOptions& options) {
    return GetSession(options).run();
}
