/*
 * Checks that exitCodeFor() gives each of five failure kinds the exit status constant from
 * SessionOutcome paired with it, printing the kind as a number when a case fails.
 */
#include "hosts/get/FailureKind.h"

#include <gtest/gtest.h>

#include <utility>

#include "hosts/common/SessionOutcome.h"

namespace {

using Network::FailureKind;

TEST(FailureKind, EachCommonCauseHasItsOwnExitStatus) {
    const std::pair<FailureKind, int> cases[] = {
        {FailureKind::Http, kExitHttpError},     {FailureKind::Connect, kExitCannotConnect},
        {FailureKind::Tls, kExitTls},            {FailureKind::LocalFile, kExitLocalFile},
        {FailureKind::Transfer, kExitFailed},
    };
    for (const auto& [kind, status] : cases) {
        EXPECT_EQ(exitCodeFor(kind), status) << static_cast<int>(kind);
    }
}

}  // namespace
