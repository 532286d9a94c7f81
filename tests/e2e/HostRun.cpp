/*
 * Sets up and drives one vantrel-host run for a test. The constructor places the download folder
 * in the sandbox and creates the working folder. start launches a host there, replacing any
 * earlier one. begin layers the message protocol over start, and get and getStopped layer the get
 * command line over it. keep plants user files and lists them as allowed, which
 * expectUserFilesKept then checks against the sandbox.
 */
#include "tests/e2e/HostRun.h"

#include <csignal>
#include <filesystem>

#include "tests/e2e/HostMessages.h"
#include "tests/fixtures/Files.h"

namespace vantrel::test {

namespace fs = std::filesystem;

HostRun::HostRun(const std::string& folderInSandbox) : folder(sandbox.file(folderInSandbox)) {
    fs::create_directories(work);
}

HostProcess& HostRun::start(const std::vector<std::string>& args) {
    // Replacing host destroys the previous HostProcess, which kills and reaps a host still
    // running.
    host = std::make_unique<HostProcess>(args, work);
    return *host;
}

HostProcess& HostRun::begin(const std::vector<std::string>& messages, std::int32_t filePart,
                            const std::vector<std::string>& args) {
    HostProcess& process = start(args);
    process.send(initMessage(folder, filePart));
    for (const std::string& message : messages) {
        process.send(message);
    }
    // start_queue goes after init and every message.
    process.send(kStartQueue);
    return process;
}

std::vector<std::string> HostRun::getCommand(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"get"};
    command.insert(command.end(), args.begin(), args.end());
    // The folder option always comes after the caller's arguments.
    command.insert(command.end(), {"--folder", folder});
    return command;
}

void HostRun::get(const std::vector<std::string>& args) {
    start(getCommand(args));
    finish();
}

void HostRun::getStopped(const std::vector<std::string>& args) {
    std::vector<std::string> command = getCommand(args);
    // One thread keeps every progress line on a single file, so the checkpoints counted below are
    // that file's.
    command.insert(command.end(), {"--threads", "1"});
    stopPastACheckpoint(start(command));
}

void stopPastACheckpoint(HostProcess& get) {
    for (int tenth = 1; tenth <= 3; ++tenth) {
        // Each awaitLine consumes the line it matches, so these are three distinct progress lines.
        ASSERT_FALSE(get.awaitLine("% (").empty());
    }
    get.signal(SIGINT);
    // The host is expected to exit with 128 plus the signal's number, 130 for SIGINT's 2.
    ASSERT_EQ(get.finish(), 128 + SIGINT) << get.errors();
}

void HostRun::finish() {
    exitCode = host->finish();
}

void HostRun::keep(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, bytes)) << path;
    kept[path] = bytes;
    // Listed as allowed so strayPaths does not report the planted file.
    allowed.push_back(path);
}

void HostRun::expectUserFilesKept() const {
    EXPECT_EQ(strayPaths(sandbox.path(), folder, allowed), Names{});
    for (const auto& [path, bytes] : kept) {
        EXPECT_TRUE(readFile(path) == bytes) << path;
    }
}

}  // namespace vantrel::test
