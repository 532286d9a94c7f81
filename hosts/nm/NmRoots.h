#pragma once
// The folders a page may write in. A path a page names counts as inside when it is absolute, has
// no ".." part, and, with every link of its existing part followed, lies in one of the roots; a
// link that leads to nothing yet counts as outside.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class NmRoots {
public:
    // Each root is resolved as it stands now, links followed.
    explicit NmRoots(const std::vector<std::filesystem::path>& roots);

    // Why `path` may not be used, or nothing when it lies inside a root.
    std::optional<std::string> refusal(const std::string& path) const;

    const std::vector<std::filesystem::path>& roots() const { return roots_; }

private:
    std::vector<std::filesystem::path> roots_;
};
