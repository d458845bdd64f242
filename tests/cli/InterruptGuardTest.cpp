// The stop handling of one command in this process: what it leaves behind,
// which signals count as a stop, and that more of them change nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include "Interrupt.h"

namespace vantrel::cli {
namespace {

int g_seen = 0;
void Count(int) { ++g_seen; }

struct sigaction HandlerOf(int number) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now;
}

TEST(InterruptGuard, RestoresWhatWasThereBefore) {
    struct sigaction mine {};
    mine.sa_handler = Count;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved[3] {};
    const int numbers[3] = {SIGINT, SIGTERM, SIGPIPE};
    for (int i = 0; i < 3; ++i) sigaction(numbers[i], &mine, &saved[i]);
    {
        InterruptGuard guard;
        for (int number : numbers) EXPECT_NE(HandlerOf(number).sa_handler, &Count) << number;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(HandlerOf(numbers[i]).sa_handler, &Count) << numbers[i];
        sigaction(numbers[i], &saved[i], nullptr);
    }
}

TEST(InterruptGuard, BrokenPipeIsNoStop) {
    InterruptGuard guard;
    ASSERT_EQ(raise(SIGPIPE), 0);  // would end the process if left to the default
    EXPECT_FALSE(guard.Interrupted());
    EXPECT_EQ(guard.Signal(), 0);
}

// The first stop decides; the ones after it are taken quietly, and none of
// them ends the process before the command reaches its safe point.
TEST(InterruptGuard, LaterSignalsKeepTheFirst) {
    InterruptGuard guard;
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(guard.Interrupted());
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(guard.Interrupted());
    EXPECT_EQ(guard.Signal(), SIGTERM);
}

// The same signal again (a second Ctrl-C from an impatient user) is taken
// as quietly: the handling stays in place after the first.
struct RepeatCase {
    const char* name;
    int number;
};

class InterruptGuardRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(InterruptGuardRepeat, SameSignalAgainIsTakenAsQuietly) {
    InterruptGuard guard;
    // The default action of each would end the process.
    for (int time = 0; time < 3; ++time) ASSERT_EQ(raise(GetParam().number), 0);
    EXPECT_TRUE(guard.Interrupted());
    EXPECT_EQ(guard.Signal(), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptGuardRepeat,
                         ::testing::Values(RepeatCase{"SIGINT", SIGINT}, RepeatCase{"SIGTERM", SIGTERM},
                                           RepeatCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterruptGuard, InnerGuardLeavesTheHandlingToTheOuter) {
    InterruptGuard outer;
    { InterruptGuard inner; }
    ASSERT_EQ(raise(SIGINT), 0);  // still handled: the inner guard restored nothing
    EXPECT_TRUE(outer.Interrupted());
    EXPECT_EQ(outer.Signal(), SIGINT);
}

}  // namespace
}  // namespace vantrel::cli
