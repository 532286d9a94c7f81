#pragma once
// The run of one file of a folder, made fresh for each file by the folder run: the tries of its
// transfer (once more from byte 0 when the server's file changed under a resume), each into a
// target that is opened only once the response is accepted, so that a failed request leaves the
// file as it was. Its bytes count in the folder's, and every message carries the folder's id.
#include <cstdint>
#include <string>

#include "component/RetryLoop.h"
#include "component/RunContext.h"
#include "component/TransferAttempt.h"

class DownItem;
class DownloadTarget;
class FdDownItem;
class RunProgress;

class FolderFileRun {
public:
    // `progress`: the folder's.
    FolderFileRun(FdDownItem& folder, DownItem& file, const RunContext& context,
                  RunProgress& progress);
    FolderFileRun(const FolderFileRun&) = delete;
    FolderFileRun& operator=(const FolderFileRun&) = delete;

    // Resumes and transfers the file, then counts it in the folder's `success` or `errors`.
    void run();

private:
    // Holds the file's path for all of its transfers, the one from byte 0 included.
    AttemptResult transferFile();
    AttemptResult transfer(DownloadTarget& target);
    void connect(TransferAttempt& attempt, DownloadTarget& target);

    // ---- the engine's findings, on the worker's thread ----
    void onBegin(TransferAttempt& attempt, DownloadTarget& target);
    void onData(TransferAttempt& attempt, DownloadTarget& target, const char* data,
                std::uint32_t count);
    // Checks for a checkpoint at the end of a block, with the folder's count.
    void onBlockEnd(TransferAttempt& attempt, DownloadTarget& target);
    void onProgress();
    void onSize(TransferAttempt& attempt, std::int64_t length);
    void onName(const std::u16string& name);

    // Follows a change of the file's count in the folder's, held between 0 and the folder's
    // lenSvr: bytes that did not reach the disk leave both counts again.
    void countInFolder(std::int64_t change);

    FdDownItem& folder_;
    DownItem& file_;
    const RunContext& context_;
    RunStop& stop_;
    RunProgress& progress_;
    RetryLoop retries_;
    // A request for the rest after a shorter part is running.
    bool nextPart_ = false;
};
