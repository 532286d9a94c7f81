#include "component/FolderRun.h"

#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "component/Checksum.h"
#include "component/DownloadTarget.h"
#include "component/FdDownItem.h"
#include "component/FolderFileRun.h"
#include "component/JobMessages.h"
#include "src/Biz/Log.h"
#include "support/Text.h"

FolderRun::FolderRun(FdDownItem& folder, const RunContext& context)
    : folder_(folder), context_(context), progress_(context.settings.filePart) {
    tick_ = context.timer.tick.connect([this] { progress_.sample(folder_.lenLoc); });
}

bool FolderRun::run() {
    try {
        // The speed counts only what this run receives, not what earlier runs left on disk.
        progress_.restart(folder_.lenLoc);
        // Every file that is not complete is tried again and counted again: a failure told in an
        // earlier run must not stay counted beside the success of this one.
        folder_.errors = 0;
        context_.timer.start();
        JobMessages::folderBegin(folder_);
        fetchFiles();
    } catch (const std::exception& error) {
        // The run still ends: a lost token would stall the queue for good.
        VLOG_DEBUG("下载异常:" << error.what());
    }
    // No tick may run on once the worker lets the run go.
    context_.timer.stopAndWait();
    const bool stopped = context_.stop->requested();
    if (!stopped) {
        JobMessages::folderComplete(folder_);
    }
    return stopped;
}

void FolderRun::fetchFiles() {
    std::set<std::string> paths;
    for (const std::shared_ptr<DownItem>& file : folder_.files) {
        if (file->complete) {
            continue;
        }
        if (file->pathLoc.empty()) {
            ++folder_.errors;  // no place inside the folder: neither requested nor created
            continue;
        }
        // Two files on one path would overwrite each other and both pass for complete.
        const std::string path =
            std::filesystem::path(Korbex::wideToUtf8(file->pathLoc)).lexically_normal().string();
        if (!paths.insert(path).second) {
            VLOG_DEBUG("文件路径重复,不下载:" << path);
            ++folder_.errors;
            continue;
        }
        if (file->lenSvr != 0) {
            runFile(*file);
        } else {
            makeEmptyFile(*file);
        }
    }
}

void FolderRun::runFile(DownItem& file) {
    if (context_.stop->requested()) {
        // Neither opened nor requested, so that a stop destroys no bytes on disk.
        ++folder_.errors;
    } else {
        FolderFileRun(folder_, file, context_, progress_).run();
    }
    if (context_.stop->requested()) {
        JobMessages::stopped(folder_.id);
    }
}

void FolderRun::makeEmptyFile(DownItem& file) {
    DownloadTarget target(context_.writer, context_.folder);
    if (!target.createEmpty(file)) {
        // Reported as complete it would tell the page of a file that is not there.
        VLOG_DEBUG("无法创建空文件:" << Korbex::wideToAnsi(file.pathLoc) << " "
                                     << target.faultText());
        ++folder_.errors;
        return;
    }
    if (checksumRefusal(file) || checksumFailure(file)) {
        ++folder_.errors;  // left in place, as any file that differs from its checksum
        return;
    }
    JobMessages::fileComplete(folder_, file);
}
