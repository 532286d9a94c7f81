// Entries that meet a transient failure try again from their bytes on disk while the "Retry" tries
// last; other failures stay final, and a stop ends the pause between tries. "MaxSpeed" holds a
// transfer back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "component/Settings.h"
#include "tests/component/QueueRecorder.h"
#include "tests/component/TaskMgrFixture.h"
#include "tests/fixtures/Files.h"
#include "tests/fixtures/GeneratedContent.h"

namespace {

using queue_test::countOf;
using queue_test::indexOf;
using queue_test::Messages;

class RetryTest : public queue_test::TaskMgrTest {};

// Each answer stops after 60000 bytes: the file comes whole only from three tries that each go
// on where the last one stopped.
TEST_F(RetryTest, ABrokenConnectionIsResumedUntilTheFileIsWhole) {
    Settings::instance().setRetry(5);
    add(1, fileUrl(1, 150000, "?close=60000"));

    const Messages messages = runToIdle();

    EXPECT_GE(indexOf(messages, "down_complete", 1), 0);
    EXPECT_EQ(countOf(messages, "down_error", 1), 0);
    EXPECT_EQ(countOf(messages, "down_begin", 1), 1) << "the page hears of one begin";
    EXPECT_EQ(countOf(messages, "down_recv_name", 1), 1);
    const int named = indexOf(messages, "down_recv_name", 1);
    ASSERT_GE(named, 0);
    const std::string path = messages[static_cast<std::size_t>(named)]["pathLoc"].asString();
    EXPECT_TRUE(vantrel::test::readFile(path) == vantrel::test::content(0, 150000));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].headers.at("range"), "bytes=60000-");
    EXPECT_EQ(requests[2].headers.at("range"), "bytes=120000-");
}

// Every try brings bytes, so one try allowed is enough however many the file needs.
TEST_F(RetryTest, TriesThatBringBytesGiveTheTriesBack) {
    Settings::instance().setRetry(1);
    add(1, fileUrl(1, 200000, "?close=60000"));

    const Messages messages = runToIdle();

    EXPECT_GE(indexOf(messages, "down_complete", 1), 0);
    EXPECT_EQ(server_.requests().size(), 4u);
}

struct FinalCase {
    const char* name;
    std::string query;
    int retry;
    std::size_t requests;
};

class RetryFinal : public RetryTest, public testing::WithParamInterface<FinalCase> {};

// Without tries left, or for a failure no later try can mend, the first error stands.
TEST_P(RetryFinal, EndsWithOneErrorAfterItsRequests) {
    Settings::instance().setRetry(GetParam().retry);
    add(1, fileUrl(1, 150000, GetParam().query));

    const Messages messages = runToIdle();

    EXPECT_EQ(countOf(messages, "down_error", 1), 1);
    EXPECT_EQ(server_.requests().size(), GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryFinal,
                         testing::Values(FinalCase{"NotFound", "?status=404", 3, 1},
                                         FinalCase{"Forbidden", "?status=403", 3, 1},
                                         FinalCase{"PartToAWholeRequest", "?partial=1", 3, 1},
                                         FinalCase{"NoTriesLeft", "?close=60000", 0, 1},
                                         FinalCase{"ServerErrorEachTime", "?status=503", 2, 3}),
                         [](const testing::TestParamInfo<FinalCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(RetryTest, AStopDuringThePauseEndsTheEntryAtOnce) {
    Settings::instance().setRetry(5);
    add(1, fileUrl(1, 3000, "?status=503"));
    startQueue();
    ASSERT_TRUE(server_.waitForRequests(1, std::chrono::seconds(60)));
    // The pause before the second try is 1 s: a stop before the end of the first try or during
    // the pause ends the entry with no further request than the one under way.
    stopFile(1);
    ASSERT_TRUE(waitIdle());

    const Messages messages = recorder_->messages();
    EXPECT_EQ(countOf(messages, "down_stoped", 1), 1);
    EXPECT_EQ(countOf(messages, "down_error", 1), 0);
    EXPECT_LE(server_.requests().size(), 2u);
}

// The limit is a floor on the time: 36 MiB at 6 MiB/s take about six seconds however fast the
// machine, while the same file unlimited takes a fraction of one. The floor checked is half that:
// what the socket's buffers hold arrives at once, before the limit can hold it back.
TEST_F(RetryTest, MaxSpeedHoldsTheTransferBack) {
    Settings::instance().setMaxSpeed(6 * 1024 * 1024);
    add(1, fileUrl(1, 36 * 1024 * 1024));
    const auto start = std::chrono::steady_clock::now();

    const Messages messages = runToIdle();

    EXPECT_GE(indexOf(messages, "down_complete", 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

}  // namespace
