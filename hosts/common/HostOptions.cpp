/*
 * Parses vantrel-host's command line into HostOptions and reads get's address lists. A table of
 * option specs gives each long option its name, whether it takes a value, whether it belongs to
 * get, and a function that stores the value. Parser walks the arguments once, switching to get at
 * a first word "get" and collecting addresses without repeats. It then checks combinations that
 * depend on the whole line: get-only options outside get, quiet with verbose, --output and the
 * number of addresses. A list from -i is read later by loadAddressList, which applies the count
 * checks once the list's addresses are known.
 */
#include "hosts/common/HostOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "component/Checksum.h"

#include "hosts/common/LineSplitter.h"

namespace {

struct OptionSpec {
    // The long form; short forms are mapped to it by longForm before lookup.
    std::string_view name;
    bool takesValue;
    // Set for options that are rejected unless the mode ends up as get.
    bool getOnly;
    // Stores the value; false with `error` set when the value is unusable.
    std::function<bool(HostOptions&, const std::string&, std::string&)> apply;
};

// A whole number from `low` to `high`; `number` is left as it was otherwise.
bool readNumber(const std::string& value, int low, int high, int& number) {
    // from_chars takes no leading spaces or "+", so " 3" and "+3" fail, as does "3x"; "03" reads
    // as 3.
    int read = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), read);
    if (failure != std::errc() || end != value.data() + value.size() || read < low || read > high) {
        return false;
    }
    number = read;
    return true;
}

bool readThreads(HostOptions& options, const std::string& value, std::string& error) {
    // On a bad value, options.threads keeps its earlier value, the default 2 unless --threads came
    // before.
    if (!readNumber(value, 1, HostOptions::kMaxThreads, options.threads)) {
        error = "--threads takes a number from 1 to " + std::to_string(HostOptions::kMaxThreads);
        return false;
    }
    return true;
}

bool readRetry(HostOptions& options, const std::string& value, std::string& error) {
    if (!readNumber(value, 0, HostOptions::kMaxRetry, options.retry)) {
        error = "--retry takes a number from 0 to " + std::to_string(HostOptions::kMaxRetry);
        return false;
    }
    return true;
}

bool readRate(HostOptions& options, const std::string& value, std::string& error) {
    if (!parseRate(value, options.maxSpeed)) {
        error = "--limit-rate takes bytes per second, such as 500k or 2M";
        return false;
    }
    return true;
}

bool setFlag(bool HostOptions::*field, HostOptions& options) {
    options.*field = true;
    return true;
}

bool readText(std::string& field, std::string_view option, const std::string& value,
              std::string& error) {
    if (value.empty()) {
        error = std::string(option) + " takes a value that is not empty";
        return false;
    }
    field = value;
    return true;
}

const std::vector<OptionSpec>& optionSpecs() {
    static const std::vector<OptionSpec> specs = {
        {"--help", false, false,
         [](HostOptions& o, const std::string&, std::string&) {
             o.mode = HostMode::Help;
             return true;
         }},
        {"--version", false, false,
         [](HostOptions& o, const std::string&, std::string&) {
             // Help wins whichever order the two options come in; "--help --version" and
             // "--version --help" both give Help.
             o.mode = o.mode == HostMode::Help ? HostMode::Help : HostMode::Version;
             return true;
         }},
        {"--insecure-tls", false, false,
         [](HostOptions& o, const std::string&, std::string&) {
             o.control.insecureTls = true;
             return true;
         }},
        {"--folder-chooser", true, false,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(o.control.folderChooser, "--folder-chooser", v, e);
         }},
        {"--progid", true, false,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(o.control.progId, "--progid", v, e);
         }},
        {"--threads", true, true, readThreads},
        {"--folder", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(o.folder, "--folder", v, e);
         }},
        {"--name", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             // A name is a single file name; --output sets the name itself later, after this
             // check.
             if (v.find('/') != std::string::npos) {
                 e = "--name takes a file name without '/'; --output takes a path";
                 return false;
             }
             return readText(o.name, "--name", v, e);
         }},
        {"--retry", true, true, readRetry},
        {"--limit-rate", true, true, readRate},
        {"--input-file", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(o.inputFile, "--input-file", v, e);
         }},
        {"--checksum", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             if (!readChecksum(v)) {
                 e = "--checksum takes sha-256=<hex> (or sha-512, sha-1, md5): " + v;
                 return false;
             }
             o.checksum = v;
             return true;
         }},
        {"--output", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(o.outputPath, "--output", v, e);
         }},
        {"--no-resume", false, true,
         [](HostOptions& o, const std::string&, std::string&) {
             return setFlag(&HostOptions::noResume, o);
         }},
        {"--force", false, true,
         [](HostOptions& o, const std::string&, std::string&) {
             // Same effect as --no-resume.
             return setFlag(&HostOptions::noResume, o);
         }},
        {"--timestamping", false, true,
         [](HostOptions& o, const std::string&, std::string&) {
             return setFlag(&HostOptions::timestamping, o);
         }},
        {"--quiet", false, true,
         [](HostOptions& o, const std::string&, std::string&) {
             return setFlag(&HostOptions::quiet, o);
         }},
        {"--verbose", false, true,
         [](HostOptions& o, const std::string&, std::string&) {
             return setFlag(&HostOptions::verbose, o);
         }},
    };
    return specs;
}

// The short forms, each the same as its long option.
std::string_view longForm(std::string_view name) {
    // These are matched whole; "-o=x" is not split at "=" and is reported as an unknown option.
    static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
        {"-h", "--help"},       {"-q", "--quiet"},  {"-v", "--verbose"},
        {"-i", "--input-file"}, {"-o", "--output"}, {"-N", "--timestamping"},
    };
    for (const auto& [shortName, longName] : kShort) {
        if (shortName == name) {
            return longName;
        }
    }
    return name;
}

const OptionSpec* findSpec(std::string_view name) {
    const auto& specs = optionSpecs();
    const auto it = std::find_if(specs.begin(), specs.end(),
                                 [name](const OptionSpec& entry) { return entry.name == name; });
    return it == specs.end() ? nullptr : &*it;
}

bool isWebAddress(const std::string& text) {
    std::string lower = text.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://");
}

bool checkAddressCount(const HostOptions& options, std::string& error) {
    if (options.mode != HostMode::Get) {
        return true;
    }
    if (options.urls.empty()) {
        error = "get needs at least one address";
        return false;
    }
    // A single --checksum cannot say which of several files it belongs to.
    if (!options.checksum.empty() && options.urls.size() != 1) {
        error =
            "--checksum needs exactly one address; in a list, write checksum=... after an "
            "address";
        return false;
    }
    if (!options.name.empty() && options.urls.size() != 1) {
        // --output fills `name`, so this check also covers it; the message names whichever option
        // the user gave.
        error = options.outputPath.empty() ? "--name needs exactly one address"
                                           : "--output needs exactly one address";
        return false;
    }
    return true;
}

// An address given again is fetched once; `seen` holds those in `urls`, so that a list of many
// thousands is not searched for each.
void addAddress(std::vector<std::string>& urls, std::unordered_set<std::string>& seen,
                const std::string& url) {
    // The first occurrence keeps its place; later copies are dropped.
    if (seen.insert(url).second) {
        urls.push_back(url);
    }
}

// The words after a listed address: only "checksum=<algorithm>=<hex>".
bool takeListedWords(std::istringstream& words, const std::string& address,
                     std::map<std::string, std::string>& checksums, std::string& error) {
    std::string word;
    while (words >> word) {
        constexpr std::string_view kChecksum = "checksum=";
        // "checksum=sha-256=ab12" passes "sha-256=ab12" to readChecksum.
        if (!word.starts_with(kChecksum) || !readChecksum(word.substr(kChecksum.size()))) {
            error = "\"" + word + "\" is not checksum=sha-256=<hex> (or sha-512, sha-1, md5)";
            return false;
        }
        // A checksum on a later line for the same address replaces the earlier one, even though
        // the address is fetched once.
        checksums[address] = word.substr(kChecksum.size());
    }
    return true;
}

// One line of a -i list: blank and "#" lines are passed over; anything else must be an address.
bool takeListedAddress(const InputMessage& line, const LineSplitter& splitter,
                       std::vector<std::string>& urls, std::unordered_set<std::string>& seen,
                       std::map<std::string, std::string>& checksums, std::string& error) {
    const std::string where = "line " + std::to_string(line.number) + ": ";
    // The splitter has cut the line short, so its text is not trusted as an address.
    if (line.tooLong) {
        error = where + tooLongReason(splitter);
        return false;
    }
    std::istringstream words(line.text);
    std::string address;
    // Reads the first word; leading spaces are skipped, so an indented "#" line is a comment too.
    words >> address;
    if (address.empty() || address.starts_with('#')) {
        return true;
    }
    if (!isWebAddress(address)) {
        error = where + "\"" + address + "\" is not an http:// or https:// address";
        return false;
    }
    // On failure `error` holds the word's message, and the line's position is put in front of it.
    if (!takeListedWords(words, address, checksums, error)) {
        error = where + error;
        return false;
    }
    addAddress(urls, seen, address);
    return true;
}

// Walks the arguments: options with "--opt value" or "--opt=value", addresses for get, and "--"
// after which everything is an address.
class Parser {
public:
    Parser(const std::vector<std::string>& args, HostOptions& options, std::string& error)
        : args_(args), options_(options), error_(error) {}

    bool run() {
        bool optionsEnded = false;
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            // A lone "-" starts with "-" and is handled as an option, which fails as unknown.
            if (optionsEnded || !arg.starts_with("-")) {
                if (!takeWord(arg)) {
                    return false;
                }
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (!takeOption(arg)) {
                return false;
            }
        }
        return finish();
    }

private:
    bool takeWord(const std::string& word) {
        // With --help given, words are ignored, so "--help get x" is not an error.
        if (options_.mode == HostMode::Help) {
            return true;
        }
        // Only a first word switches to get; options may come before it, so "--threads 3 get URL"
        // works, since get-only options are judged at the end.
        if (options_.mode == HostMode::Stdio && !sawWord_ && word == "get") {
            sawWord_ = true;
            options_.mode = HostMode::Get;
            return true;
        }
        sawWord_ = true;
        if (options_.mode != HostMode::Get) {
            return fail("unexpected argument \"" + word + "\"");
        }
        if (!isWebAddress(word)) {
            return fail("\"" + word + "\" is not an http:// or https:// address");
        }
        addAddress(options_.urls, seen_, word);
        return true;
    }

    bool takeOption(const std::string& arg) {
        // Only long options are split at "=": "--threads=3" gives name "--threads" and value "3".
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionSpec* entry = findSpec(longForm(name));
        if (entry == nullptr) {
            return fail("unknown option " + name);
        }
        std::string value;
        if (equals != std::string::npos) {
            if (!entry->takesValue) {
                return fail(name + " takes no value");
            }
            value = arg.substr(equals + 1);
        } else if (entry->takesValue) {
            if (index_ + 1 >= args_.size()) {
                return fail(name + " needs a value");
            }
            // Takes the next argument as the value even when it starts with "-", so "--folder -x"
            // sets the folder "-x".
            value = args_[++index_];
        }
        if (entry->getOnly) {
            // Only the last get-only option is kept, which is enough to name one in the error.
            getOnlySeen_ = std::string(entry->name);
        }
        return entry->apply(options_, value, error_);
    }

    bool finish() {
        // Help and version need no further checks, so a bad combination with them is not reported.
        if (options_.mode == HostMode::Help || options_.mode == HostMode::Version) {
            return true;
        }
        // The mode is final only here, which is why get-only options are checked after all
        // arguments are read.
        if (options_.mode == HostMode::Stdio && !getOnlySeen_.empty()) {
            return fail(getOnlySeen_ + " belongs to the get mode");
        }
        if (options_.quiet && options_.verbose) {
            return fail("--quiet and --verbose exclude each other");
        }
        if (!options_.outputPath.empty() && !takeOutputPath()) {
            return false;
        }
        // The addresses of a list are checked once it has been read.
        return !options_.inputFile.empty() || checkAddressCount(options_, error_);
    }

    // -o names the folder and the file at once.
    bool takeOutputPath() {
        // The folder and name come from the path, so giving either of them as well is an error.
        if (!options_.folder.empty() || !options_.name.empty()) {
            return fail("--output takes the place of --folder and --name");
        }
        if (options_.outputPath == "-") {
            return fail("--output takes a file's path; writing to standard output is not offered");
        }
        // "-o dl/a.iso" gives folder "dl" and name "a.iso"; "-o a.iso" gives an empty folder, the
        // current one; "dl/" has no file name and fails.
        const std::filesystem::path path(options_.outputPath);
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") {
            return fail("--output needs a path that ends with a file name");
        }
        // A device or a FIFO (/dev/null) would get a free variant of its name beside it, in /dev.
        std::error_code ignored;
        // symlink_status does not follow links, so a symbolic link counts as neither missing nor
        // regular and is refused.
        const auto type = std::filesystem::symlink_status(path, ignored).type();
        if (type != std::filesystem::file_type::not_found &&
            type != std::filesystem::file_type::regular) {
            return fail("--output must name a regular file or a new one: " + options_.outputPath);
        }
        options_.folder = path.parent_path().string();
        options_.name = name;
        return true;
    }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    const std::vector<std::string>& args_;
    HostOptions& options_;
    std::string& error_;
    std::size_t index_ = 0;
    bool sawWord_ = false;
    std::unordered_set<std::string> seen_;  // the addresses given so far
    std::string getOnlySeen_;
};

}  // namespace

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
    // Starts from the defaults, so nothing from an earlier parse carries over.
    options = HostOptions();
    error.clear();
    return Parser(args, options, error).run();
}

bool readAddressList(std::istream& list, std::vector<std::string>& urls,
                     std::map<std::string, std::string>& checksums, std::string& error) {
    LineSplitter splitter;
    // Seeded with the command line's addresses, so a listed address that was also given as an
    // argument is fetched once.
    std::unordered_set<std::string> seen(urls.begin(), urls.end());
    std::array<char, 64 * 1024> buffer;
    bool ended = false;
    while (!ended) {
        list.read(buffer.data(), buffer.size());
        // A short final read still yields its bytes; the following read returns none and sets
        // `ended`, which flushes the splitter's last line.
        ended = list.gcount() == 0;
        const std::vector<InputMessage> lines =
            ended ? splitter.finish()
                  : splitter.feed(
                        std::string_view(buffer.data(), static_cast<std::size_t>(list.gcount())));
        for (const InputMessage& line : lines) {
            if (!takeListedAddress(line, splitter, urls, seen, checksums, error)) {
                return false;
            }
        }
    }
    return true;
}

bool loadAddressList(HostOptions& options, std::string& error) {
    if (options.mode != HostMode::Get || options.inputFile.empty()) {
        return true;
    }
    bool read = false;
    if (options.inputFile == "-") {
        read = readAddressList(std::cin, options.urls, options.listedChecksums, error);
    } else {
        std::ifstream file(options.inputFile);
        if (!file) {
            error = "cannot read " + options.inputFile + ": " + std::strerror(errno);
            return false;
        }
        read = readAddressList(file, options.urls, options.listedChecksums, error);
    }
    if (!read) {
        error = options.inputFile + " " + error;
        return false;
    }
    // The combined count is checked now, so --checksum with a list of two addresses fails here.
    return checkAddressCount(options, error);
}

std::string checksumFor(const HostOptions& options, const std::string& url) {
    const auto listed = options.listedChecksums.find(url);
    // A checksum on the address's own list line wins over --checksum.
    return listed != options.listedChecksums.end() ? listed->second : options.checksum;
}

bool parseRate(const std::string& text, std::int64_t& bytesPerSecond) {
    double number = 0;
    const char* const end = text.data() + text.size();
    // Fixed format rejects exponents: "1e3" reads "1" and leaves "e3", more than one unit
    // character, so it fails.
    const auto [rest, failure] =
        std::from_chars(text.data(), end, number, std::chars_format::fixed);
    // The negated test also rejects NaN; more than one character after the number fails.
    if (failure != std::errc() || !(number >= 0) || end - rest > 1) {
        return false;
    }
    int shift = 0;
    if (rest != end) {
        const std::string_view units = "kmg";
        const std::size_t unit = units.find(static_cast<char>(std::tolower(*rest)));
        if (unit == std::string_view::npos) {
            return false;
        }
        // k, m, g give shifts of 10, 20 and 30: "1.5M" is 1.5 × 2^20 = 1572864, and "500k" is
        // 512000.
        shift = 10 * static_cast<int>(unit + 1);
    }
    const double bytes = std::ldexp(number, shift);
    // An infinite or huge rate fails here, so that llround gets a value that fits in 64 bits.
    if (bytes > std::ldexp(1.0, 62)) {
        return false;
    }
    bytesPerSecond = std::llround(bytes);
    return true;
}

std::string hostUsage() {
    return R"(Usage:
  vantrel-host [--folder-chooser CMD] [--insecure-tls] [--progid ID]
      Plays the page: reads one JSON message per line on standard input and writes every
      message of the control as one line on standard output. A line the control ignores is told
      on standard error with its number and why. At the end of the input it waits until no
      queue and no download runs. SIGINT or SIGTERM stops the queue, lets the downloads close
      their files and report, then exits.
  vantrel-host get URL... [options]
      Downloads the addresses, showing progress. Resume figures are kept in
      DIR/.vantrel-state.json, so the same command run again resumes. Ctrl-C stops and keeps
      what arrived.
  vantrel-host --help | --version

Options:
  --folder-chooser CMD  command for "open_folder": it prints the chosen folder; an exit status
                        other than 0 cancels (default: zenity where a display exists)
  --insecure-tls        accept server certificates that fail verification
  --progid ID           create the control registered under the program identifier ID (see
                        vantrel-regsvr) instead of the one built into the host
  -h, --help            this text
  --version             the versions of the host and of its control

Options of get:
  --folder DIR          download folder (default: the current folder; created when missing)
  --threads N           downloads that run at the same time, 1 to 5 (default: 2)
  --name NAME           file name for a single address, instead of the server's
  -o, --output PATH     path for a single address; its folder is created
  -i, --input-file FILE addresses one a line ("-": standard input), each optionally followed
                        by checksum=sha-256=HEX; blank lines and lines starting with # are
                        skipped
  --checksum SUM        sha-256=HEX (or sha-512, sha-1, md5) for a single address: the file
                        is complete only when its bytes match
  --retry N             tries after a dropped or refused connection, a timeout, a 408, 429 or
                        5xx, resuming with growing pauses, 0 to 100 (default: 5)
  --limit-rate RATE     bytes per second per file, such as 500k, 1.5M or 2M (k, M, G count
                        1024s)
  --no-resume, --force  fetch again what the state file records, complete or not
  -N, --timestamping    fetch a file recorded complete again only when the server's copy is
                        newer than it, and then replace it; a completed file takes the
                        server's modification time
  -q, --quiet           no progress; failures are still told on standard error
  -v, --verbose         also every message of the control as it arrives, on standard error

Exit status: 0 done; 1 a download failed in transfer or did not match its checksum; 2 bad
arguments or the control could not start; 3 a file could not be created or written; 4 a host
could not be resolved or reached; 5 the secure connection failed (certificate, TLS); 8 the
server answered with an error status; 130 or 143 stopped by SIGINT or SIGTERM. When downloads
fail for several causes, the status is that of the first failed address in the order given.
)";
}
