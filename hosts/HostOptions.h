#pragma once
// The command line of vantrel-host.
#include <string>
#include <vector>

enum class HostMode {
    Stdio,  // plays the page over standard input and output
    Get,    // downloads the given addresses for a person
    Help,
};

struct HostOptions {
    static constexpr int kMaxThreads = 5;
    static constexpr int kDefaultThreads = 2;

    HostMode mode = HostMode::Stdio;
    std::string folderChooser;  // command for "open_folder"; empty picks the desktop's dialog
    bool insecureTls = false;
    std::string progId;             // when set, the control comes from the class registry
    int threads = kDefaultThreads;  // "ThreadCount" of get
    std::string folder;             // download folder of get; empty is the current folder
    std::string name;               // "nameCustom" of get's one address
    std::vector<std::string> urls;
};

// Reads the arguments after the program name. False with `error` set for an unknown option, a
// missing or bad value, an option of the other mode, or get without a usable address.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);

// The text of --help.
std::string hostUsage();
