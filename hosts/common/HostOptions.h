#pragma once
// The command line of vantrel-host.
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "hosts/common/ControlSetup.h"

enum class HostMode {
    Stdio,  // plays the page over standard input and output
    Get,    // downloads the given addresses for a person
    Help,
    Version,
};

struct HostOptions {
    static constexpr int kMaxThreads = 5;
    static constexpr int kDefaultThreads = 2;
    static constexpr int kDefaultRetry = 5;
    static constexpr int kMaxRetry = 100;

    HostMode mode = HostMode::Stdio;
    ControlSetup control;           // --folder-chooser, --insecure-tls, --progid
    int threads = kDefaultThreads;  // "ThreadCount" of get
    std::string folder;             // download folder of get; empty is the current folder
    std::string name;               // "nameCustom" of get's one address
    std::vector<std::string> urls;
    std::string checksum;  // --checksum of get's one address
    // "checksum" of the addresses of the -i list that name one.
    std::map<std::string, std::string> listedChecksums;
    int retry = kDefaultRetry;  // "Retry" of get: tries for transient failures
    std::int64_t maxSpeed = 0;  // "MaxSpeed" of get: bytes per second per file, 0 for none
    std::string inputFile;      // -i: a list of addresses, "-" for standard input
    std::string outputPath;     // -o: the path of get's one address
    bool noResume = false;      // fetch again what the state file records
    bool timestamping = false;  // -N: fetch a file recorded complete again only when newer
    bool quiet = false;         // no progress, only failures
    bool verbose = false;       // every message of the control on standard error
};

// Reads the arguments after the program name. False with `error` set for an unknown option, a
// missing or bad value, an option of the other mode, or get without a usable address.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);

// Adds the addresses of the -i list, one a line, each optionally followed by
// "checksum=sha-256=<hex>"; blank lines and lines starting with "#" are skipped. False with
// `error` naming the line of an address that is not http:// or https://, or of a word that is
// not a readable checksum.
bool readAddressList(std::istream& list, std::vector<std::string>& urls,
                     std::map<std::string, std::string>& checksums, std::string& error);

// The "checksum" that get sends for `url`; empty for none.
std::string checksumFor(const HostOptions& options, const std::string& url);

// Reads the -i list (a file, or standard input for "-") when one was given, then checks that get
// has an address, and exactly one for -o and --name. False with `error` set otherwise.
bool loadAddressList(HostOptions& options, std::string& error);

// "2M", "512k", "100000": bytes per second, k/M/G counting 1024s. False for other text.
bool parseRate(const std::string& text, std::int64_t& bytesPerSecond);

// The text of --help.
std::string hostUsage();
