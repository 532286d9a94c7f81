/*
 * Keeps the allowed download roots fully resolved and judges each path a page names against them.
 * refusal runs its checks from cheapest to costliest: NUL, absolute, no "..", resolution, dangling
 * links, and last whether a root holds the result.
 */
#include "hosts/nm/NmRoots.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return result;
}

// weakly_canonical follows every link that leads somewhere; one still left in the result leads
// nowhere yet, and writing through it would create whatever it names.
bool throughDanglingLink(const fs::path& path) {
    fs::path prefix;
    // Every prefix of the resolved path is checked, so a link anywhere along it counts.
    for (const fs::path& part : path) {
        prefix /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(prefix, error))) {
            return true;
        }
    }
    return false;
}

bool within(const fs::path& path, const fs::path& root) {
    // Compared part by part, so /data/dl holds /data/dl/x but not /data/dl2; a path shorter than
    // the root never matches.
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

NmRoots::NmRoots(const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        // A relative root is dropped without notice.
        if (!root.is_absolute()) {
            continue;
        }
        if (std::optional<fs::path> real = resolved(root)) {
            fs::path normal = real->lexically_normal();
            // A trailing separator would count as one more part that every path must match.
            roots_.push_back(normal.has_filename() ? normal : normal.parent_path());
        }
    }
}

std::optional<std::string> NmRoots::refusal(const std::string& text) const {
    if (text.find('\0') != std::string::npos) {
        return "the path holds a NUL character";
    }
    const fs::path path(text);
    if (!path.is_absolute()) {
        return "the path is not absolute";
    }
    // Refused before resolving, even where the climb would stay inside a root.
    if (std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; })) {
        return "the path climbs with \"..\"";
    }
    const std::optional<fs::path> real = resolved(path);
    if (!real) {
        return "the path cannot be resolved";
    }
    if (throughDanglingLink(*real)) {
        return "the path leads through a link to nothing";
    }
    const bool inside = std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& root) {
        return within(real->lexically_normal(), root);
    });
    if (!inside) {
        return "the path lies outside the folders this host may write in";
    }
    return std::nullopt;
}
