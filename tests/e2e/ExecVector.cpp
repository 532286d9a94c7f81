/*
 * Builds the null-ended arrays that exec takes. ExecVector owns its strings and a matching array
 * of pointers into them. commandLine puts the program before its arguments. environmentWith copies
 * this process's environment, drops each entry whose name an override sets, then appends the
 * overrides.
 */
#include "tests/e2e/ExecVector.h"

#include <algorithm>

extern char** environ;

namespace vantrel::test {

namespace {

// The name is the text before the first '='; an entry with no '=' is its own name.
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

// Each pointer aims into a string in words_, which is never changed afterwards; copying is deleted
// so the pointers cannot outlive their strings.
ExecVector::ExecVector(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) {
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
}

std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only names are compared, so "PATH=/x" replaces the inherited PATH whatever its value.
        const bool overridden = std::any_of(
            overrides.begin(), overrides.end(),
            [&](const std::string& override) { return nameOf(override) == nameOf(text); });
        if (!overridden) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    return entries;
}

}  // namespace vantrel::test
