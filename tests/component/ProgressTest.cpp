/*
 * Checks SpeedCalculater on a tick source the test moves by hand, then ProgressText's percent,
 * remaining-time and speed strings over three atomic figures, and the formatByteSize and
 * formatDuration helpers behind them. Speed rows replay (tick, bytes, expected speed) steps on one
 * calculator after a reset. Text rows build a fresh ProgressText per row through textOf. Edge rows
 * pin the text for zero, negative, shrinking and 64-bit extreme inputs.
 */
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "component/ByteText.h"
#include "component/ProgressText.h"
#include "component/SpeedCalculater.h"

namespace {

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// ---- SpeedCalculater, on a clock the test moves ----

struct SpeedStep {
    std::uint32_t tick;
    std::int64_t bytes;
    std::int64_t speed;
};

struct SpeedCase {
    const char* name;
    std::uint32_t resetTick;
    std::int64_t resetBytes;
    std::vector<SpeedStep> steps;
};

class Speed : public testing::TestWithParam<SpeedCase> {};

TEST_P(Speed, SamplesOncePerSecondAndAveragesThree) {
    std::uint32_t now = GetParam().resetTick;
    SpeedCalculater calculator([&now] { return now; });
    calculator.reset(GetParam().resetBytes);
    for (const SpeedStep& step : GetParam().steps) {
        now = step.tick;
        EXPECT_EQ(calculator.update(step.bytes), step.speed)
            << "at tick " << step.tick << " with " << step.bytes << " bytes";
    }
}

// 100000 bytes every 100 ms: the rate from the first sample on.
std::vector<SpeedStep> steadyRate() {
    std::vector<SpeedStep> steps;
    const std::int64_t expected[] = {0, 1000000, 1000000, 1000000, 1000000};
    for (std::uint32_t i = 1; i <= 45; ++i) {
        // For i = 1..9 no second has passed, so the row expects expected[0] = 0. From i = 10, at
        // tick 1000 with 1000000 bytes, the speed is 1000000 bytes per second. The last step, i =
        // 45, picks expected[4], the final entry.
        steps.push_back({i * 100, i * 100000, expected[i / 10]});
    }
    return steps;
}

// This is 256 ticks short of the 32-bit wrap, so kNearWrap + 999 wraps to a small value. Only the
// unsigned tick difference then yields 999 and, on the next step, 1000 elapsed.
constexpr std::uint32_t kNearWrap = 0xFFFFFF00u;

// Traces of the rows: 3000000 bytes over 5000 ticks give 600000 per second. The reset base of
// 700000 is taken from 1000000. A count below the previous one gives 0 rather than a negative
// speed. With the count held at 900, each later second adds a zero sample, giving 900/1, 900/2 and
// 900/3, then 0 once the 900 sample leaves the three averaged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Speed,
    testing::Values(
        SpeedCase{"SteadyRate", 0, 0, steadyRate()},
        SpeedCase{"NoSampleBeforeASecond",
                  0,
                  0,
                  {{999, 5000, 0}, {1000, 6000, 6000}, {1999, 9000, 6000}}},
        // A sample is divided by the time it spans.
        SpeedCase{"LongGapIsDividedByItsTime", 0, 0, {{5000, 3000000, 600000}}},
        SpeedCase{"ResetBaseIsSubtracted", 0, 700000, {{1000, 1000000, 300000}}},
        SpeedCase{
            "ShrinkingCountGivesZero", 0, 0, {{1000, 3000, 3000}, {2000, 0, 0}, {3000, 600, 200}}},
        SpeedCase{"TickWrapDoesNoHarm",
                  kNearWrap,
                  0,
                  {{kNearWrap + 999, 300, 0}, {kNearWrap + 1000, 300, 300}}},
        SpeedCase{"OldSamplesLeaveTheRing",
                  0,
                  0,
                  {{1000, 900, 900}, {2000, 900, 450}, {3000, 900, 300}, {4000, 900, 0}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Each second brings 3000 bytes, and an update at an unchanged tick adds no sample and returns the
// stored 3000. After reset(9000), a count of 12000 one second later is a single 3000-byte sample.
TEST(SpeedReset, StartsTheAverageAgain) {
    std::uint32_t now = 0;
    SpeedCalculater calculator([&now] { return now; });
    calculator.reset(0);
    for (std::int64_t second = 1; second <= 3; ++second) {
        now = static_cast<std::uint32_t>(second * 1000);
        calculator.update(second * 3000);
    }
    EXPECT_EQ(calculator.update(9000), 3000);
    calculator.reset(9000);
    EXPECT_EQ(calculator.update(9000), 0) << "the stored speed is cleared";
    now += 1000;
    EXPECT_EQ(calculator.update(12000), 3000) << "earlier samples are gone";
}

// Without a reset the base is tick 0 and zero bytes, so the 3000 bytes count as one sample at tick
// 1000.
TEST(SpeedDefaults, FieldsStartAtZeroBeforeAnyReset) {
    std::uint32_t now = 999;
    SpeedCalculater calculator([&now] { return now; });
    EXPECT_EQ(calculator.update(3000), 0);
    now = 1000;
    EXPECT_EQ(calculator.update(3000), 3000);
}

TEST(SpeedDefaults, WorksOnTheSystemClock) {
    SpeedCalculater calculator;
    calculator.reset(0);
    const std::int64_t speed = calculator.update(300);
    // 0 within the first second, a third of the bytes when the machine stalled longer.
    EXPECT_TRUE(speed == 0 || speed == 100) << speed;
}

// Run under the thread sanitizer, this shows a missing lock; otherwise it checks sane results.
TEST(SpeedConcurrency, UpdatesAndResetsFromSeveralThreads) {
    // Each clock read moves the tick by 7, so the threads cross many one-second marks without
    // sleeping while thread 0 resets every 500 iterations. The only check is that no speed is
    // negative.
    std::atomic<std::uint32_t> now{0};
    SpeedCalculater calculator([&now] { return now.fetch_add(7); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&calculator, t] {
            for (std::int64_t i = 0; i < 2000; ++i) {
                if (t == 0 && i % 500 == 0) {
                    calculator.reset(0);
                }
                EXPECT_GE(calculator.update(i * 100), 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// ---- ProgressText, over three figures the test sets ----

struct Figures {
    std::int64_t lenLoc;
    std::int64_t lenSvr;
    std::int64_t speed;
};

struct TextCase {
    Figures figures;
    std::string text;
};

// The atomics are locals that outlive the temporary ProgressText, which is made and called within
// the return statement.
std::string textOf(const Figures& figures, std::string (ProgressText::*member)() const) {
    const std::atomic<std::int64_t> loc{figures.lenLoc};
    const std::atomic<std::int64_t> svr{figures.lenSvr};
    const std::atomic<std::int64_t> speed{figures.speed};
    return (ProgressText(loc, svr, speed).*member)();
}

class Percent : public testing::TestWithParam<TextCase> {};

TEST_P(Percent, IsTheCutShareOfTheLength) {
    EXPECT_EQ(textOf(GetParam().figures, &ProgressText::percentText), GetParam().text);
}

// Shares are cut, not rounded: 1/3 gives 33% and 1048575 of 1048576 gives 99%. A zero length gives
// 0%, while counts beyond the length or below zero print as they are.
INSTANTIATE_TEST_SUITE_P(
    Figures, Percent,
    testing::Values(TextCase{{0, 1048576, 0}, "0%"}, TextCase{{0, 0, 0}, "0%"},
                    TextCase{{524288, 1048576, 0}, "50%"}, TextCase{{1048575, 1048576, 0}, "99%"},
                    TextCase{{1048576, 1048576, 0}, "100%"}, TextCase{{1, 3, 0}, "33%"},
                    TextCase{{2, 3, 0}, "66%"},
                    // Single precision rounds this just-below-100 share up.
                    TextCase{{999999999, 1000000000, 0}, "100%"},
                    // A resume whose length is not known yet.
                    TextCase{{5, 0, 0}, "0%"}, TextCase{{150, 100, 0}, "150%"},
                    TextCase{{-5, 10, 0}, "-50%"}, TextCase{{4831838208, 9663676416, 0}, "50%"},
                    // Absurd figures from the page give a text, not undefined behaviour.
                    TextCase{{kMax64, 1, 0}, "9223372036854775807%"},
                    TextCase{{kMin64, kMax64, 0}, "-100%"}));

class Remaining : public testing::TestWithParam<TextCase> {};

TEST_P(Remaining, IsTheRestAtTheCurrentSpeed) {
    EXPECT_EQ(textOf(GetParam().figures, &ProgressText::remainingText), GetParam().text);
}

// The remaining time is the rest over the speed, rounded up to whole seconds. For example, 3725000
// bytes at 1000 per second is 3725 s, shown as 01:02:05, and 500 bytes at 1000000 per second still
// shows one second. A zero or negative speed, a zero count, a zero length or a finished file all
// give 00:00:00, and the cap is 2147483647 s.
INSTANTIATE_TEST_SUITE_P(
    Figures, Remaining,
    testing::Values(TextCase{{1, 10000001, 1000000}, "00:00:10"},
                    TextCase{{1000, 3726000, 1000}, "01:02:05"},
                    TextCase{{1500, 2000, 1000000}, "00:00:01"},
                    TextCase{{3000, 2000, 1000000}, "00:00:01"},  // more than announced
                    TextCase{{1, 1000, 0}, "00:00:00"}, TextCase{{1, 1000, -5}, "00:00:00"},
                    TextCase{{0, 1000, 10}, "00:00:00"}, TextCase{{1, 0, 10}, "00:00:00"},
                    TextCase{{1000, 1000, 10}, "00:00:00"},
                    // Cut to the largest 32-bit count of seconds rather than overflowing.
                    TextCase{{1, kMax64, 1}, "596523:14:07"},
                    TextCase{{kMin64, kMax64, 1}, "596523:14:07"}));

class SpeedText : public testing::TestWithParam<TextCase> {};

TEST_P(SpeedText, IsTheSizePerSecond) {
    EXPECT_EQ(textOf(GetParam().figures, &ProgressText::speedText), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Figures, SpeedText,
                         testing::Values(TextCase{{0, 0, 0}, "0byte/s"},
                                         TextCase{{0, 0, 512}, "512bytes/s"},
                                         TextCase{{0, 0, 1536}, "1.50 KB/s"},
                                         TextCase{{0, 0, 1048576}, "1.00 MB/s"}));

// Changing the atomics after construction changes the texts. Here 250 of 1000 is 25%, and the 750
// bytes left at 1536 per second round up to one second.
TEST(ProgressTextFigures, AreReadAnewForEveryText) {
    std::atomic<std::int64_t> loc{0};
    std::atomic<std::int64_t> svr{1000};
    std::atomic<std::int64_t> speed{0};
    const ProgressText text(loc, svr, speed);
    EXPECT_EQ(text.percentText(), "0%");
    loc = 250;
    speed = 1536;
    EXPECT_EQ(text.percentText(), "25%");
    EXPECT_EQ(text.speedText(), "1.50 KB/s");
    EXPECT_EQ(text.remainingText(), "00:00:01");
}

// ---- formatByteSize and formatDuration ----

struct ByteCase {
    std::int64_t count;
    std::u16string text;
};

class ByteSize : public testing::TestWithParam<ByteCase> {};

// Below 1024 the count is written in bytes, with "byte" only for 0. From 1024 it is divided per
// unit and written with two decimals, so 1536 becomes 1.50 KB.
TEST_P(ByteSize, WritesBytesBelowOneKilobyte) {
    EXPECT_EQ(formatByteSize(GetParam().count), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Counts, ByteSize,
                         testing::Values(ByteCase{0, u"0byte"}, ByteCase{1, u"1bytes"},
                                         ByteCase{1023, u"1023bytes"}, ByteCase{-5, u"-5bytes"},
                                         ByteCase{kMin64, u"-9223372036854775808bytes"},
                                         ByteCase{1024, u"1.00 KB"}, ByteCase{1536, u"1.50 KB"},
                                         ByteCase{1048576, u"1.00 MB"}));

struct DurationCase {
    std::int32_t seconds;
    std::string text;
};

class Duration : public testing::TestWithParam<DurationCase> {};

TEST_P(Duration, WritesHoursMinutesAndSeconds) {
    EXPECT_EQ(formatDuration(GetParam().seconds), GetParam().text);
}

// Hours run past two digits, a negative count signs the whole time, and INT32_MAX seconds is the
// cap that remaining time uses.
INSTANTIATE_TEST_SUITE_P(
    Seconds, Duration,
    testing::Values(DurationCase{0, "00:00:00"}, DurationCase{7, "00:00:07"},
                    DurationCase{3725, "01:02:05"}, DurationCase{360000, "100:00:00"},
                    DurationCase{-7, "-00:00:07"},
                    DurationCase{std::numeric_limits<std::int32_t>::max(), "596523:14:07"}));

}  // namespace
