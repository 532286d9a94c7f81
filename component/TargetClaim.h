#pragma once
// A target file in use by one job. Two entries that resolve to the same path would empty or
// interleave each other's bytes and both report success, so a job holds its file's path while it
// writes and a second job is refused that path until the first lets it go. An existing file is
// also locked (flock) for the claim's life, so that a job of another process, another run of the
// same download, is refused it too.
#include <string>

class TargetClaim {
public:
    // Claims `path`; held() is false when another claim holds it already.
    explicit TargetClaim(std::u16string path);
    // Claims `path` for a file this job has just created and holds open as `openFd`: the lock is
    // taken on that descriptor and goes when the file is closed, which spares a second opening.
    TargetClaim(std::u16string path, int openFd);
    ~TargetClaim();
    TargetClaim(const TargetClaim&) = delete;
    TargetClaim& operator=(const TargetClaim&) = delete;

    bool held() const { return held_; }

private:
    // Holds the path in this process; false when another claim holds it already.
    bool claimPath();
    // False when another holder of a lock on the file at `path_` (another process) has it.
    bool lockFile();
    void releasePath();

    std::u16string path_;
    bool held_ = false;
    int lockFd_ = -1;
};
