// SPDX-License-Identifier: MIT
#include "platform/helper_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <atomic>

namespace kv38 {
namespace {

TEST(HelperThread, RunsTheTaskAndJoinWaitsForIt) {
  HelperThread helper;
  std::atomic<int> runs = 0;
  ASSERT_TRUE(helper.Start([&runs] { ++runs; }));
  EXPECT_TRUE(helper.Running());
  helper.Join();
  EXPECT_FALSE(helper.Running());
  EXPECT_EQ(runs, 1);
  helper.Join();  // nothing left to wait for
  ASSERT_TRUE(helper.Start([&runs] { ++runs; }));
  helper.Join();
  EXPECT_EQ(runs, 2);
}

// The signals that end a run must be taken by the thread that blocks them around its temp
// files, never by a helper that leaves them open.
TEST(HelperThread, TakesNoSignal) {
  HelperThread helper;
  sigset_t seen;
  sigemptyset(&seen);
  ASSERT_TRUE(helper.Start([&seen] { ::pthread_sigmask(SIG_BLOCK, nullptr, &seen); }));
  helper.Join();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    EXPECT_EQ(sigismember(&seen, signal), 1) << "signal " << signal;
  }
}

// Left to the scheduler, a new thread often waits behind its creator on one processor.
TEST(HelperThread, MayRunAnywhereButOnOneProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor only";
  HelperThread helper;
  cpu_set_t helpers{};
  ASSERT_TRUE(helper.Start([&helpers] { ::sched_getaffinity(0, sizeof helpers, &helpers); }));
  helper.Join();
  cpu_set_t outside;
  CPU_XOR(&outside, &helpers, &allowed);
  EXPECT_EQ(CPU_COUNT(&helpers), CPU_COUNT(&allowed) - 1);
  EXPECT_EQ(CPU_COUNT(&outside), 1) << "the one left out is among those allowed";
}

}  // namespace
}  // namespace kv38
