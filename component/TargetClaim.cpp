#include "component/TargetClaim.h"

#include <mutex>
#include <set>
#include <utility>

namespace {

std::mutex claimsLock;

std::set<std::u16string>& claimedPaths() {
    static std::set<std::u16string> paths;
    return paths;
}

}  // namespace

TargetClaim::TargetClaim(std::u16string path) : path_(std::move(path)) {
    const std::lock_guard lock(claimsLock);
    held_ = claimedPaths().insert(path_).second;
}

TargetClaim::~TargetClaim() {
    if (held_) {
        const std::lock_guard lock(claimsLock);
        claimedPaths().erase(path_);
    }
}
