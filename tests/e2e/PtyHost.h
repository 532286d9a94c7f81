#pragma once
// vantrel-host get run on a pseudo-terminal, as a person runs it: its screen output read as it
// comes, the terminal resized as a window is.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class PtyHost {
public:
    static constexpr std::chrono::seconds kPatience{60};

    // Starts the host with `args` on a terminal of `columns` x `rows`.
    PtyHost(const std::vector<std::string>& args, unsigned short columns, unsigned short rows);
    // Kills a host still running and reaps it.
    ~PtyHost();
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    bool started() const { return pid_ > 0; }

    // Changes the terminal's size; the host gets SIGWINCH.
    void resize(unsigned short columns, unsigned short rows);
    // Waits until the screen output from `from` on holds `part`; its position, or npos when the
    // output ends or the patience runs out first.
    std::size_t await(const std::string& part, std::size_t from = 0);
    // Reads the output to its end and reaps the host: its exit status, or -1.
    int finish();
    // Everything written to the terminal so far.
    std::string screen() const;

private:
    void read();

    pid_t pid_ = -1;
    int master_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace vantrel::test
