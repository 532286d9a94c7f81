#pragma once
// The run of one folder entry, made fresh for it on the worker's thread: it fetches the folder's
// files one after another, each through a file run of its own, and reports one common progress
// for the folder. A file that fails counts in the folder's `errors`; the folder goes on with its
// next file.
//
// After a stop the remaining files are neither opened nor requested; each still ends with its
// "down_stoped", and files of length 0 are still created.
#include <boost/signals2/connection.hpp>

#include "component/RunContext.h"
#include "component/RunProgress.h"

class DownItem;
class FdDownItem;

class FolderRun {
public:
    FolderRun(FdDownItem& folder, const RunContext& context);
    FolderRun(const FolderRun&) = delete;
    FolderRun& operator=(const FolderRun&) = delete;

    // Fetches the files and reports the folder; true when the run ended stopped.
    bool run();

private:
    void fetchFiles();
    // The step of one file of a known length; "down_stoped" follows it while stopping.
    void runFile(DownItem& file);
    // A file of length 0 is created empty, without a request.
    void makeEmptyFile(DownItem& file);

    FdDownItem& folder_;
    const RunContext& context_;
    // The folder's speed and checkpoints, over the bytes of all its files.
    RunProgress progress_;
    boost::signals2::scoped_connection tick_;
};
