/*
 * Turns the host's command-line arguments into a HostOptions and supplies the usage text. A static
 * table gives each option its name, whether it takes a value, whether only the get mode allows it,
 * and a function that stores the value. Parser walks the arguments once: words go to takeWord,
 * options are looked up in the table and applied, and finish checks the combinations after the
 * last argument. parseHostOptions resets both outputs first; on failure `error` holds the message,
 * and `options` keeps whatever was stored before the failing argument.
 */
#include "hosts/HostOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string_view>

namespace {

// getOnly is not checked when the option is read: Parser only records the name, and finish rejects
// it if the mode never became Get.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    bool getOnly;
    // Stores the value; false with `error` set when the value is unusable.
    std::function<bool(HostOptions&, const std::string&, std::string&)> apply;
};

// from_chars must consume the whole value, so "3x", " 3", "+3" and "" fail, and an overflowing
// number fails with result_out_of_range. Then 1..kMaxThreads applies: "0" fails, "2" stores 2.
bool readThreads(HostOptions& options, const std::string& value, std::string& error) {
    int count = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (failure != std::errc() || end != value.data() + value.size() || count < 1 ||
        count > HostOptions::kMaxThreads) {
        error = "--threads takes a number from 1 to " + std::to_string(HostOptions::kMaxThreads);
        return false;
    }
    options.threads = count;
    return true;
}

// The member pointer lets one function fill any string field. An empty value such as "--name="
// fails, and a repeated option overwrites the field, so the last one wins.
bool readText(std::string HostOptions::*field, std::string_view option, HostOptions& options,
              const std::string& value, std::string& error) {
    if (value.empty()) {
        error = std::string(option) + " takes a value that is not empty";
        return false;
    }
    options.*field = value;
    return true;
}

const std::vector<OptionSpec>& optionSpecs() {
    // Built once on first use; names are unique, so the order only sets the search order.
    static const std::vector<OptionSpec> specs = {
        {"--help", false, false,
         [](HostOptions& o, const std::string&, std::string&) {
             o.mode = HostMode::Help;
             return true;
         }},
        {"--insecure-tls", false, false,
         [](HostOptions& o, const std::string&, std::string&) {
             o.insecureTls = true;
             return true;
         }},
        {"--folder-chooser", true, false,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(&HostOptions::folderChooser, "--folder-chooser", o, v, e);
         }},
        {"--progid", true, false,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(&HostOptions::progId, "--progid", o, v, e);
         }},
        {"--threads", true, true, readThreads},
        {"--folder", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(&HostOptions::folder, "--folder", o, v, e);
         }},
        {"--name", true, true,
         [](HostOptions& o, const std::string& v, std::string& e) {
             return readText(&HostOptions::name, "--name", o, v, e);
         }},
    };
    return specs;
}

// Exact, case-sensitive match on the part before any '='; nullptr means an unknown option.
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
            // A lone "-" or "-h" starts with '-' and so reaches takeOption, which reports it as
            // unknown; after "--", even "-x" counts as a word.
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
    // Under --help every later word is ignored, but order matters: "--help foo" succeeds, while in
    // "foo --help" the word fails before --help is seen.
    bool takeWord(const std::string& word) {
        if (options_.mode == HostMode::Help) {
            return true;
        }
        // "get" switches modes only as the first word; options may come before it. A second "get"
        // is read as an address and fails.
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
        // A repeated address is dropped, and the first occurrence keeps its place.
        if (std::find(options_.urls.begin(), options_.urls.end(), word) == options_.urls.end()) {
            options_.urls.push_back(word);
        }
        return true;
    }

    bool takeOption(const std::string& arg) {
        // "--threads=3" splits into "--threads" and "3"; "--threads=" yields an empty value that
        // the apply function rejects.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionSpec* entry = findSpec(name);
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
            // The next argument is taken as the value even if it starts with '-': "--folder
            // --help" sets the folder to "--help". The index moves past it, so run does not read
            // it again.
            value = args_[++index_];
        }
        if (entry->getOnly) {
            // Recorded rather than checked, since "--threads 3 get URL" is valid while the mode is
            // still Stdio.
            getOnlySeen_ = std::string(entry->name);
        }
        return entry->apply(options_, value, error_);
    }

    bool finish() {
        // --help skips every combination check.
        if (options_.mode == HostMode::Help) {
            return true;
        }
        if (options_.mode == HostMode::Stdio && !getOnlySeen_.empty()) {
            return fail(getOnlySeen_ + " belongs to the get mode");
        }
        if (options_.mode == HostMode::Get && options_.urls.empty()) {
            return fail("get needs at least one address");
        }
        // Example: "get A B --name x" fails, since the name cannot apply to two addresses.
        if (!options_.name.empty() && options_.urls.size() != 1) {
            return fail("--name needs exactly one address");
        }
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
    std::string getOnlySeen_;
};

}  // namespace

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
    // Cleared first so that no field or message from an earlier call leaks into this result.
    options = HostOptions();
    error.clear();
    return Parser(args, options, error).run();
}

// Fixed text; nothing in it is read from the option table.
std::string hostUsage() {
    return R"(Usage:
  vantrel-host [--folder-chooser CMD] [--insecure-tls] [--progid ID]
      Plays the page: reads one JSON message per line on standard input and writes every
      message of the control as one line on standard output. At the end of the input it waits
      until no queue and no download runs. SIGINT or SIGTERM stops the queue, lets the
      downloads close their files and report, then exits.
  vantrel-host get URL... [--folder DIR] [--threads N] [--name NAME] [--insecure-tls]
      Downloads the addresses, showing progress. Resume figures are kept in
      DIR/.vantrel-state.json, so the same command run again resumes. Ctrl-C stops and keeps
      what arrived.
  vantrel-host --help

Options:
  --folder-chooser CMD  command for "open_folder": it prints the chosen folder; an exit status
                        other than 0 cancels (default: zenity where a display exists)
  --insecure-tls        accept server certificates that fail verification
  --progid ID           create the control registered under the program identifier ID (see
                        vantrel-regsvr) instead of the one built into the host
  --folder DIR          download folder of get (default: the current folder)
  --threads N           downloads that run at the same time, 1 to 5 (default: 2)
  --name NAME           file name for get's single address, instead of the server's
  --help                this text

Exit status: 0 done; 1 a download failed; 2 bad arguments or the control could not start;
130 or 143 stopped by SIGINT or SIGTERM.
)";
}
