#include "platform/win_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "support/scripted_clock.h"

namespace {

constexpr uint32_t kWrap16Before = 0xFFFFFFF0u;  // 16 ms before the tick count wraps

// The value of the last tick query, on a clock stepping by `step`.
uint32_t LastTick(const CScriptedClock& clock, uint32_t step = 1) {
  return clock.PeekTick() - step;
}

TEST(TickTimerTest, ElapsedCountsAcrossTheWrap) {
  CScriptedClock clock(false, kWrap16Before);
  CWinTimer timer(clock);
  ASSERT_FALSE(timer.UsesCounter());
  timer.Start();
  clock.SetTick(16);
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.032);
  // Reading does not move the start.
  clock.SetTick(16);
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.032);
  clock.SetTick(kWrap16Before);
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.0);
}

TEST(TickTimerTest, WaitPastTheWrapKeepsWaitingThroughIt) {
  CScriptedClock clock(false, 0);
  CWinTimer timer(clock);
  // Read at the start value and tested twice while still there, then wrapped but still
  // short of the deadline (start + 32 = 16).
  clock.QueueTicks({kWrap16Before, kWrap16Before, kWrap16Before, 0xFFFFFFFFu, 3});
  timer.Wait(0.032);
  EXPECT_EQ(LastTick(clock), 16u);
}

TEST(TickTimerTest, WaitEndsAtItsDeadline) {
  CScriptedClock clock(false, 1000);
  CWinTimer timer(clock);
  timer.Wait(0.025);
  EXPECT_EQ(LastTick(clock), 1025u);
  EXPECT_EQ(clock.Queries, 26u);

  // Wait(0) returns after a single test.
  clock.Queries = 0;
  timer.Wait(0);
  EXPECT_EQ(clock.Queries, 2u);
}

TEST(TickTimerTest, WaitDoesNotDisturbStartOrReference) {
  CScriptedClock clock(false, 100);
  CWinTimer timer(clock);
  timer.SetInterval(0.010);
  timer.Start();
  timer.Wait(0.005);
  timer.WaitIntervals(1);
  EXPECT_EQ(LastTick(clock), 110u);
  clock.SetTick(150);
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.050);
}

// A clock stepping 3 ms per query overshoots every deadline; the deadlines must still lie
// on the grid start + k x 10 ms, here also across the wrap.
TEST(TickTimerTest, WaitIntervalsTicksOnADriftFreeGrid) {
  const uint32_t start = 0u - 25u;
  CScriptedClock clock(false, start, 3);
  CWinTimer timer(clock);
  timer.SetInterval(0.010);
  timer.Start();
  std::vector<uint32_t> ends;
  for (int i = 0; i < 5; ++i) {
    timer.WaitIntervals(1);
    ends.push_back(LastTick(clock, 3) - start);
  }
  EXPECT_EQ(ends, (std::vector<uint32_t>{12, 21, 30, 42, 51}));
  // WaitIntervals moves only the reference, never the start.
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.054);

  timer.WaitIntervals(3);
  EXPECT_EQ(LastTick(clock, 3) - start, 81u);
}

struct AtOnceCase {
  const char* name;
  uint32_t start;
  uint32_t tickBeforeFirst;  // where the clock stands when WaitIntervals is first called
  uint32_t firstCount;
  uint32_t nextDeadline;  // where the following WaitIntervals(1) ends
  uint32_t queries;       // tick queries of both calls
};

// A call that is already late, late across the wrap too (the deadline lies just before
// the wrap and the clock has passed it and wrapped), or that waits no interval returns
// after one test; the reference stays on its grid, so the next call waits the rest.
TEST(TickTimerTest, WaitIntervalsReturnsAtOnceAndTheNextWaitsTheRest) {
  const AtOnceCase cases[] = {
      {"late by 5 ms", 1000, 1015, 1, 1020, 6},
      {"late after the wrap", kWrap16Before, 3, 1, 4, 2},
      {"no interval", 500, 501, 0, 510, 10},
  };
  for (const AtOnceCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedClock clock(false, c.start);
    CWinTimer timer(clock);
    timer.SetInterval(0.010);
    timer.Start();
    clock.SetTick(c.tickBeforeFirst);
    clock.Queries = 0;
    timer.WaitIntervals(c.firstCount);
    EXPECT_EQ(clock.Queries, 1u);
    timer.WaitIntervals(1);
    EXPECT_EQ(LastTick(clock), c.nextDeadline);
    EXPECT_EQ(clock.Queries, c.queries);
  }
}

// A tick count that moves in coarse steps can skip the deadline just before the wrap.
TEST(TickTimerTest, WaitEndsWhenTheClockStepsOverADeadlineBeforeTheWrap) {
  CScriptedClock clock(false, 0);
  CWinTimer timer(clock);
  clock.QueueTicks({kWrap16Before, 5});
  timer.Wait(0.015);  // deadline 0xFFFFFFFF, stepped over from 0xFFFFFFF0 to 5
  EXPECT_EQ(clock.Queries, 2u);
}

TEST(TickTimerTest, SubMillisecondIntervalTruncatesToZero) {
  CScriptedClock clock(false, 500);
  CWinTimer timer(clock);
  timer.SetInterval(10.0 / 19200);  // one character time at 19200 baud, about 0.52 ms
  timer.Start();
  clock.Queries = 0;
  timer.WaitIntervals(1);
  timer.WaitIntervals(5);
  EXPECT_EQ(clock.Queries, 2u);
}

TEST(TickTimerTest, SecondsTruncateTowardZero) {
  CScriptedClock clock(false, 0);
  CWinTimer timer(clock);
  timer.SetInterval(0.0109);
  timer.Start();
  timer.WaitIntervals(1);
  EXPECT_EQ(LastTick(clock), 10u);

  clock.SetTick(200);
  timer.Wait(0.0039);
  EXPECT_EQ(LastTick(clock), 203u);

  // Whole milliseconds given as ms / 1000 are not lost to rounding.
  for (uint32_t ms : {1u, 3u, 15u, 100u, 250u, 500u}) {
    clock.SetTick(1000);
    timer.Wait(ms / 1000.0);
    EXPECT_EQ(LastTick(clock), 1000u + ms) << ms;
  }
}

TEST(CounterTimerTest, CountsInCounterUnitsAndTruncates) {
  CScriptedClock clock(true, 0);
  CWinTimer timer(clock);
  ASSERT_TRUE(timer.UsesCounter());
  clock.SetCounter(5000);
  timer.SetInterval(0.0000159);  // 15.9 counts
  timer.Start();
  timer.WaitIntervals(1);
  timer.WaitIntervals(2);
  EXPECT_EQ(clock.PeekCounter() - 1, 5045u);
  clock.SetCounter(5000 + 250000);
  EXPECT_DOUBLE_EQ(timer.Elapsed(), 0.25);
  clock.SetCounter(7000);
  timer.Wait(0.0001);
  EXPECT_EQ(clock.PeekCounter() - 1, 7100u);
}

TEST(CounterTimerTest, SystemClockHasACounter) {
  CWinTimer timer;
  EXPECT_TRUE(timer.UsesCounter());
  timer.Start();
  timer.Wait(0.005);
  EXPECT_GE(timer.Elapsed(), 0.005);

  timer.SetInterval(0.002);
  timer.Start();
  timer.WaitIntervals(3);
  EXPECT_GE(timer.Elapsed(), 0.006);
}

// A wait sleeps while more than 0.75 ms are surely left, each time until 50 us before its
// deadline, then spins: it ends at the first reading at or past its deadline after as many
// tests as a pure spin. The scripted sleep advances nothing, so every test above also
// holds for a wait that sleeps.
TEST(CounterTimerTest, LongWaitsSleepUntilShortlyBeforeTheirDeadline) {
  CScriptedClock clock(true, 0);
  CWinTimer timer(clock);
  clock.SetCounter(1000);
  timer.Wait(0.015);  // 15000 counts
  EXPECT_EQ(clock.PeekCounter() - 1, 16000u);
  EXPECT_EQ(clock.Queries, 15001u);
  EXPECT_EQ(clock.FirstSleep, 14999u - 50u);  // tested once: 14999 us left
  EXPECT_EQ(clock.LastSleep, 751u - 50u);
  EXPECT_EQ(clock.Sleeps, 15000u - 751u);

  // A 9600-baud character time between polls sleeps; a 19200-baud one only spins.
  timer.SetInterval(10.0 / 9600);
  timer.Start();
  clock.Sleeps = 0;
  clock.FirstSleep = 0;
  timer.WaitIntervals(1);  // 1041 counts
  EXPECT_EQ(clock.FirstSleep, 1040u - 50u);
  EXPECT_GT(clock.Sleeps, 0u);
  timer.SetInterval(10.0 / 19200);
  clock.Sleeps = 0;
  timer.WaitIntervals(1);
  timer.Wait(0.00075);
  EXPECT_EQ(clock.Sleeps, 0u);
}

// The current tick may be about to end, so a tick-mode wait counts one millisecond less.
TEST(TickTimerTest, LongWaitsSleepThroughAllButTheirLastMilliseconds) {
  CScriptedClock clock(false, 1000);
  CWinTimer timer(clock);
  timer.Wait(0.025);
  EXPECT_EQ(LastTick(clock), 1025u);
  EXPECT_EQ(clock.Queries, 26u);
  EXPECT_EQ(clock.FirstSleep, 23000u - 50u);  // tested once: 24 ticks left
  EXPECT_EQ(clock.LastSleep, 1000u - 50u);    // 2 ticks left
  EXPECT_EQ(clock.Sleeps, 23u);

  clock.Sleeps = 0;
  timer.Wait(0.001);
  EXPECT_EQ(clock.Sleeps, 0u);
}

// On the real clock the sleep must never shorten a wait.
TEST(CounterTimerTest, WaitsOnTheSystemClockLastTheirWholeSpan) {
  using std::chrono::steady_clock;
  CWinTimer timer;
  steady_clock::time_point before = steady_clock::now();
  timer.Wait(0.015);
  EXPECT_GE(steady_clock::now() - before, std::chrono::milliseconds(15));

  timer.SetInterval(0.001);
  timer.Start();
  before = steady_clock::now();
  timer.WaitIntervals(15);
  EXPECT_GE(steady_clock::now() - before, std::chrono::milliseconds(15));
}

}  // namespace
