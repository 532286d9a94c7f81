#include "component/TargetClaim.h"

#include <gtest/gtest.h>

#include <optional>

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
