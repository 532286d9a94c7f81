#include "tests/e2e/HostRun.h"

#include <filesystem>

#include "tests/e2e/HostMessages.h"
#include "tests/fixtures/Files.h"

namespace vantrel::test {

namespace fs = std::filesystem;

HostRun::HostRun(const std::string& folderInSandbox) : folder(sandbox.file(folderInSandbox)) {
    fs::create_directories(work);
}

HostProcess& HostRun::start(const std::vector<std::string>& args) {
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
    process.send(kStartQueue);
    return process;
}

void HostRun::get(const std::vector<std::string>& urls) {
    std::vector<std::string> args = {"get"};
    args.insert(args.end(), urls.begin(), urls.end());
    args.insert(args.end(), {"--folder", folder});
    start(args);
    finish();
}

void HostRun::finish() {
    exitCode = host->finish();
}

void HostRun::keep(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(writeFile(path, bytes)) << path;
    kept[path] = bytes;
    allowed.push_back(path);
}

void HostRun::expectUserFilesKept() const {
    EXPECT_EQ(strayPaths(sandbox.path(), folder, allowed), Names{});
    for (const auto& [path, bytes] : kept) {
        EXPECT_TRUE(readFile(path) == bytes) << path;
    }
}

}  // namespace vantrel::test
