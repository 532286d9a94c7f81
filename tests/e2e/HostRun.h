#pragma once
// One run of vantrel-host in a sandbox of its own, what every row of a process table works with:
// the test server, a temporary folder holding the download folder and the host's working folder,
// the host started there, and the user's files that the run must leave as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/HostProcess.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestServer.h"

namespace vantrel::test {

inline const std::string kUserBytes = "the user's own bytes";

class HostRun {
public:
    // The download folder lies at `folderInSandbox` below the sandbox; it is not created, the
    // working folder is.
    explicit HostRun(const std::string& folderInSandbox = "dl");

    std::string url(const std::string& target) const { return server.url(target); }
    std::string file(const std::string& name) const { return folder + "/" + name; }

    // Starts the host with `args` in the working folder.
    HostProcess& start(const std::vector<std::string>& args = {});
    // Starts the host, sends "init" for the download folder and the messages, then "start_queue".
    HostProcess& begin(const std::vector<std::string>& messages, std::int32_t filePart = 1048576,
                       const std::vector<std::string>& args = {});
    // Runs `get` with `args` (addresses and options) into the download folder, to its end.
    void get(const std::vector<std::string>& args);
    // Runs `get` with `args` into the download folder, one file at a time, and stops it with
    // SIGINT once it has passed its first checkpoint.
    void getStopped(const std::vector<std::string>& args);
    // The command line of `get` with `args` into the download folder.
    std::vector<std::string> getCommand(const std::vector<std::string>& args) const;
    // Closes the host's input and waits for its end; its status lands in exitCode.
    void finish();
    std::vector<std::string> lines() const { return host->output(); }

    // A file of the user's, created with its folders, expected byte for byte after the run.
    void keep(const std::string& path, const std::string& bytes = kUserBytes);
    // Nothing was written outside the download folder but the paths allowed, and every kept file
    // is as it was.
    void expectUserFilesKept() const;

    TestServer server;
    TempDir sandbox;
    std::string folder;
    const std::string work = sandbox.file("work");
    std::unique_ptr<HostProcess> host;
    std::map<std::string, std::string> kept;
    // Paths outside the download folder that the run may find there.
    std::vector<std::string> allowed = {work};
    int exitCode = -1;
};

// Waits until `get`, one file at a time, has passed its first checkpoint (1 MiB: the third tenth
// of a file of 4 MB), and stops it with SIGINT, as Ctrl-C does.
void stopPastACheckpoint(HostProcess& get);

// A table row's name as its test's name.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

}  // namespace vantrel::test
