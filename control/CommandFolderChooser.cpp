/*
 * Runs a shell command as a folder chooser and turns its output into a folder path. choose opens a
 * pipe, and spawnCommand starts /bin/sh -c with input from /dev/null and output into that pipe.
 * readToEnd then collects the output until the child's end closes, exitedWithZero waits for the
 * child and checks its status, and firstLine picks the folder. The small wrapper classes release
 * their handles when they leave scope, so each early return cleans up.
 */
#include "control/CommandFolderChooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "src/Biz/Log.h"
#include "support/Text.h"

namespace {

constexpr char kDesktopChooser[] =
    "zenity --file-selection --directory --title='选择文件夹' 2>/dev/null";

// A folder path is far shorter; the rest of a chatty command's output is read and dropped.
constexpr std::size_t kMostOutput = 64 * 1024;

// Owns one descriptor and closes it on destruction or reset; -1 means none, and reset leaves -1
// behind, so a descriptor is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The host blocks its stop signals to take them in one place; a chooser it starts must still
// answer Ctrl-C and a stop like any program.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The child gets an empty signal mask and the default action for SIGINT and SIGTERM;
    // posix_spawn applies these only with both flags set. False when any step fails.
    bool unblockAndDefaultSignals() {
        sigset_t none;
        sigset_t stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &stops) == 0 &&
               posix_spawnattr_setflags(&attributes_,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }

    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Starts the command with empty input and its output into `output`; -1 when it cannot start.
pid_t spawnCommand(const std::string& command, const FileDescriptor& output) {
    SpawnActions actions;
    SpawnAttributes attributes;
    // dup2 puts the pipe's write end on the child's standard output, and that copy lacks
    // close-on-exec, so it survives the exec while the original closes.
    if (!attributes.unblockAndDefaultSignals() ||
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
            0 ||
        posix_spawn_file_actions_adddup2(actions.get(), output.get(), STDOUT_FILENO) != 0) {
        return -1;
    }
    std::string shell = "sh";
    std::string flag = "-c";
    std::string script = command;
    // posix_spawn takes mutable char pointers, hence the string copies; the child gets this
    // process's environment.
    std::array<char*, 4> argv = {shell.data(), flag.data(), script.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, "/bin/sh", actions.get(), attributes.get(), argv.data(), environ) !=
        0) {
        return -1;
    }
    return child;
}

std::string readToEnd(int fd) {
    std::string text;
    std::array<char, 4096> block{};
    for (;;) {
        const ssize_t count = ::read(fd, block.data(), block.size());
        if (count > 0) {
            // Once kMostOutput bytes are kept, `kept` becomes 0 and later blocks are read and
            // dropped, so the child never stalls on a full pipe.
            const auto kept = std::min(static_cast<std::size_t>(count), kMostOutput - text.size());
            text.append(block.data(), kept);
        } else if (count == 0 || errno != EINTR) {
            return text;
        }
    }
}

bool exitedWithZero(pid_t child) {
    int status = 0;
    // Retries on EINTR; a child killed by a signal or exiting non-zero counts as a cancel.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string firstLine(const std::string& output) {
    // Without a newline, find gives npos and the whole output is the line; a trailing carriage
    // return is dropped, so "/home/a\r\nx" gives "/home/a", and empty output gives an empty
    // folder.
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool hasDisplay() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

CommandFolderChooser::CommandFolderChooser(std::string command) : command_(std::move(command)) {}

bool CommandFolderChooser::choose(std::u16string& folder) {
    std::array<int, 2> ends{};
    // Close-on-exec, so that no other child started meanwhile keeps the pipe open.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        VLOG_DEBUG("文件夹选择器:创建管道失败,errno:" << errno);
        return false;
    }
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    const pid_t child = spawnCommand(command_, writeEnd);
    writeEnd.reset();  // the end of output is seen only once no writer is left here
    if (child < 0) {
        VLOG_DEBUG("文件夹选择器:命令无法启动," << command_);
        return false;
    }
    const std::string output = readToEnd(readEnd.get());
    // All output is read before the wait, so a child that writes much cannot block on the pipe
    // while this thread waits for it to exit.
    if (!exitedWithZero(child)) {
        return false;
    }
    folder = Korbex::utf8ToWide(firstLine(output));
    return true;
}

std::shared_ptr<FolderChooser> CommandFolderChooser::forHost(const std::string& command) {
    if (!command.empty()) {
        return std::make_shared<CommandFolderChooser>(command);
    }
    if (hasDisplay()) {
        return std::make_shared<CommandFolderChooser>(kDesktopChooser);
    }
    return nullptr;
}
