#pragma once
// The job that downloads one folder entry: on one worker thread it fetches the folder's files one
// after another, each with its own transfer engine and file writer, and reports one common
// progress for the folder together with the figures of the file in progress. A file that fails
// counts in the folder's `errors`; the folder goes on with its next file.
//
// The run protocol is the file job's: "down_stoped" for a stopped run, then `finished`, the token
// and `runEnded`. After a stop the remaining files are neither opened nor
// requested; each still ends with its "down_stoped", and files of length 0 are still created.

#include <cstdint>
#include <memory>
#include <string>

#include "component/Downloader.h"
#include "component/FdDownItem.h"

class FdDownloader : public Downloader {
public:
    FdDownloader();
    ~FdDownloader() override;

    // Begins a run of `item`, which must be a folder record, on a worker thread of its own.
    void start() override;
private:
    using Writer = Korbex::IO::FileWriter;

    void runFolder(const std::shared_ptr<FdDownItem>& folder, const Token& token);
    void fetchFiles(FdDownItem& folder);
    // The step of one file of a known length; "down_stoped" follows it while stopping.
    void runFile(FdDownItem& folder, DownItem& file);
    // Resumes and transfers the file, then counts it in `success` or `errors`.
    void fetchFile(FdDownItem& folder, DownItem& file);
    // Transfers the file, once more from byte 0 when the server's file changed under a resume.
    Attempt transferFile(FdDownItem& folder, DownItem& file);
    // One request into `target`, which is opened once the response is accepted.
    Attempt transfer(FdDownItem& folder, DownItem& file, Writer& target);
    void connectHandlers(HttpDowner& engine, FdDownItem& folder, DownItem& file, Writer& target);
    // A file of length 0 is created empty, without a request.
    void makeEmptyFile(FdDownItem& folder, const DownItem& file);

    // ---- engine handlers, bound to the folder and the file of the transfer ----
    void onBegin(FdDownItem& folder, DownItem& file, Writer& target);
    void onData(FdDownItem& folder, DownItem& file, const char* data, std::uint32_t count,
                Writer& target);
    // Checks for a checkpoint at the end of a block, with the folder's count.
    void onBlockEnd(FdDownItem& folder, DownItem& file, Writer& target);
    void onProgress(std::uint32_t count, const FdDownItem& folder, const DownItem& file);
    void onSize(const FdDownItem& folder, DownItem& file, std::int64_t length);
    void onRange(std::int64_t first, std::int64_t total);
    void onName(const FdDownItem& folder, const std::u16string& name);

    // Follows a change of the file's count in the folder's, held between 0 and the folder's
    // lenSvr: bytes that did not reach the disk leave both counts again.
    static void countInFolder(FdDownItem& folder, std::int64_t change);

    // ---- messages, all under the folder's id ("down_stoped" is the file job's) ----
    static void sendFolderBegin(const FdDownItem& folder);
    static void sendComplete(const FdDownItem& folder, const DownItem& file);
    static void sendFolderComplete(const FdDownItem& folder);
    void sendPart(const FdDownItem& folder, const DownItem& file);
};
