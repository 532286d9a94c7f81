#pragma once
// A target file in use by one job. Two entries that resolve to the same path would empty or
// interleave each other's bytes and both report success, so a job holds its file's path while it
// writes and a second job is refused that path until the first lets it go.
#include <string>

class TargetClaim {
public:
    // Claims `path`; held() is false when another claim holds it already.
    explicit TargetClaim(std::u16string path);
    ~TargetClaim();
    TargetClaim(const TargetClaim&) = delete;
    TargetClaim& operator=(const TargetClaim&) = delete;

    bool held() const { return held_; }

private:
    std::u16string path_;
    bool held_ = false;
};
