#pragma once
// A program run to its end as a child process, with its input given and its output gathered.
#include <string>
#include <vector>

namespace vantrel::test {

struct ChildOutcome {
    int exitCode = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

// Runs `path` with `args` and the test's environment, writes `input` to its standard input and
// closes it, and gathers both outputs until it ends. A child still running after a minute is
// killed, so that a hung program fails its test instead of hanging it.
ChildOutcome runChild(const std::string& path, const std::vector<std::string>& args,
                      const std::string& input = std::string());

}  // namespace vantrel::test
