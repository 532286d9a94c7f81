#include "component/TargetClaim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

#include "platform/Utf.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/TempDir.h"

TEST(TargetClaim, HoldsAPathForOneClaimantUntilItLetsGo) {
    std::optional<TargetClaim> first(std::in_place, u"/dl/a.bin");
    EXPECT_TRUE(first->held());
    {
        const TargetClaim second(u"/dl/a.bin");
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(TargetClaim(u"/dl/b.bin").held());
    }
    // A refused claim leaves the holder's claim in place.
    EXPECT_FALSE(TargetClaim(u"/dl/a.bin").held());
    first.reset();
    EXPECT_TRUE(TargetClaim(u"/dl/a.bin").held());
}

TEST(TargetClaim, RefusesAFileThatAnotherProcessHasLocked) {
    vantrel::test::TempDir dir;
    const std::string path = dir.file("a.bin");
    ASSERT_TRUE(vantrel::test::writeFile(path, "part"));
    const std::u16string target = platform::fromUtf8(path);
    // Another open file description stands for another process: flock tells them apart alike.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_FALSE(TargetClaim(target).held());
    ::close(other);
    {
        const TargetClaim claim(target);
        EXPECT_TRUE(claim.held());
        const int third = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(::flock(third, LOCK_EX | LOCK_NB), 0) << "the claim locks the file";
        ::close(third);
    }
    EXPECT_TRUE(TargetClaim(target).held()) << "a refused claim leaves no lock behind";
}

// A file the job has just created is locked through the job's own descriptor: the lock stands
// while the job holds the file open, and a claim in this process is still refused the path.
TEST(TargetClaim, LocksACreatedFileThroughItsOwnDescriptor) {
    vantrel::test::TempDir dir;
    const std::string path = dir.file("new.bin");
    const std::u16string target = platform::fromUtf8(path);
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(created, 0);
    {
        const TargetClaim claim(target, created);
        EXPECT_TRUE(claim.held());
        EXPECT_FALSE(TargetClaim(target).held());
        const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "another process is refused the file";
        ::close(other);
    }
    ::close(created);
    EXPECT_TRUE(TargetClaim(target).held()) << "closing the file lets the lock go";
}
