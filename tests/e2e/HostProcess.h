#pragma once
// A host program run as a child process: its standard input written, its output read line by line
// (or frame by frame) as it comes, its end and exit status awaited.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::test {

struct HostLaunch {
    explicit HostLaunch(std::string path) : program(std::move(path)) {}

    std::string program;
    std::vector<std::string> args;
    std::string workingFolder;  // the test's own when empty
    // NAME=value entries set in the host's environment over the test's own.
    std::vector<std::string> environment;
    // Standard output comes in native-messaging frames (see NmFrames.h), not in lines.
    bool framed = false;
};

class HostProcess {
public:
    // A bound on every wait, so that a hung host fails its test instead of hanging it.
    static constexpr std::chrono::seconds kPatience{60};

    // Starts the vantrel-host built with the tests, with `args`, in `workingFolder` when not
    // empty.
    explicit HostProcess(const std::vector<std::string>& args,
                         const std::string& workingFolder = std::string());
    // Starts the program `launch` names, as it says.
    explicit HostProcess(const HostLaunch& launch);
    // Kills a host still running and reaps it.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes one line (a "\n" is added) to the host's input.
    bool send(const std::string& line);
    // Writes the bytes to the host's input as they are.
    bool sendBytes(std::string_view bytes);
    // Closes the host's input: the end of input.
    void closeInput();
    void signal(int number);

    // Waits for the next line (or frame) of standard output that holds `part`, and returns it; the
    // ones read meanwhile stay in output(). Empty when the output ends or the patience runs out
    // first.
    std::string awaitLine(const std::string& part);
    // Waits until standard error holds `part`: false when it ends or the patience runs out first.
    bool awaitError(const std::string& part);
    // Closes the input, reads the output to its end and reaps the host: its exit status, or -1
    // when it did not end normally within the patience.
    int finish();

    // Stops reading standard output until resumeOutput(): once the pipe is full the host's writes
    // block, as they do for a page that does not read.
    void holdOutput();
    void resumeOutput();
    // Whether the host's main thread (the page's) waits in a write to its standard output.
    bool blockedWritingOutput() const;
    // Waits, without reading the output, until the host ends and reaps it: its exit status, or -1
    // when it did not end normally within the patience.
    int awaitExit();

    // Every line (or frame) of standard output read so far, and standard error once finished.
    std::vector<std::string> output() const;
    std::string errors() const;

private:
    // Waits for the host's end: its exit status, or -1 when it did not end normally.
    int reap();
    void readOutput(int fd, bool framed);
    void readErrors(int fd);

    pid_t pid_ = -1;
    int input_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t awaited_ = 0;  // lines already looked at by awaitLine
    bool outputEnded_ = false;
    bool outputHeld_ = false;
    std::string errors_;
    bool errorsEnded_ = false;
    std::thread outputReader_;
    std::thread errorReader_;
};

}  // namespace vantrel::test
