/*
 * -1 means empty. A move hands the descriptor over and leaves the source at -1, so only one owner
 * ever closes it, and copying is refused.
 */
#pragma once
// Owner of one file descriptor, closed when the owner goes.
#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Move-assigning first closes whatever this owner held.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};
