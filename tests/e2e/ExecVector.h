#pragma once
// A list of texts as exec wants it: an array of pointers ending in a null pointer.
#include <string>
#include <vector>

namespace vantrel::test {

class ExecVector {
public:
    explicit ExecVector(std::vector<std::string> words);
    ExecVector(const ExecVector&) = delete;
    ExecVector& operator=(const ExecVector&) = delete;

    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The program first, then its arguments.
std::vector<std::string> commandLine(const std::string& program,
                                     const std::vector<std::string>& args);
// The test's own environment with each NAME=value of `overrides` set in it.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

}  // namespace vantrel::test
