#include "platform/win_platform.h"

#include <gtest/gtest.h>

#include "errors/error.h"
#include "support/scripted_win_platform.h"

namespace {

class WinPlatformTest : public ::testing::Test {
 protected:
  CScriptedWinPlatform Scripted;
  CPlatform& Platform = Scripted.Platform;
};

TEST_F(WinPlatformTest, SerialPortGoesToOneHolderAtATime) {
  CSerial* first = Platform.AcquireSerial();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Platform.AcquireSerial(), nullptr);
  Platform.ReleaseSerial();
  EXPECT_EQ(Platform.AcquireSerial(), first);
}

TEST_F(WinPlatformTest, ReleasedSerialPortIsAlwaysClosed) {
  CSerial* serial = Platform.AcquireSerial();
  serial->SetParams(9600, 0, 0, 8);
  serial->OpenPort(4);
  ASSERT_TRUE(Scripted.Comm.PortOpen);
  Platform.ReleaseSerial();
  EXPECT_FALSE(Scripted.Comm.PortOpen);
  EXPECT_EQ(serial->GetPort(), 0u);

  // Closed by its user already: the release changes nothing and raises nothing.
  serial = Platform.AcquireSerial();
  serial->OpenPort(4);
  serial->ClosePort();
  EXPECT_NO_THROW(Platform.ReleaseSerial());
  EXPECT_EQ(Scripted.Comm.CountCalls("Close"), 2u);
}

struct TimerCheckout {
  const char* name;
  CTimerCtrl* (CPlatform::*acquire)();
  void (CPlatform::*release)();
};

const TimerCheckout kTimers[] = {
    {"aux", &CPlatform::AcquireAuxTimer, &CPlatform::ReleaseAuxTimer},
    {"delay", &CPlatform::AcquireDelayTimer, &CPlatform::ReleaseDelayTimer},
    {"io", &CPlatform::AcquireIoTimer, &CPlatform::ReleaseIoTimer},
};

TEST_F(WinPlatformTest, EachTimerGoesToOneHolderAndTheThreeAreDistinct) {
  CTimerCtrl* held[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kTimers[i].name);
    held[i] = (Platform.*kTimers[i].acquire)();
    ASSERT_NE(held[i], nullptr);
    EXPECT_EQ((Platform.*kTimers[i].acquire)(), nullptr);
  }
  EXPECT_NE(held[0], held[1]);
  EXPECT_NE(held[1], held[2]);
  EXPECT_NE(held[0], held[2]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kTimers[i].name);
    (Platform.*kTimers[i].release)();
    EXPECT_EQ((Platform.*kTimers[i].acquire)(), held[i]);
  }
}

// The delay and I/O counts are signed and tested "greater than 0": released more often
// than acquired, they still lend the timer. The aux count is unsigned and tested against
// 0: the same imbalance wraps it and keeps the timer from everybody.
TEST_F(WinPlatformTest, UnbalancedReleasesFollowTheSignednessOfEachCount) {
  Platform.ReleaseIoTimer();
  EXPECT_NE(Platform.AcquireIoTimer(), nullptr);
  EXPECT_NE(Platform.AcquireIoTimer(), nullptr);
  EXPECT_EQ(Platform.AcquireIoTimer(), nullptr);

  Platform.ReleaseDelayTimer();
  EXPECT_NE(Platform.AcquireDelayTimer(), nullptr);
  EXPECT_NE(Platform.AcquireDelayTimer(), nullptr);
  EXPECT_EQ(Platform.AcquireDelayTimer(), nullptr);

  Platform.ReleaseAuxTimer();
  EXPECT_EQ(Platform.AcquireAuxTimer(), nullptr);
}

TEST_F(WinPlatformTest, AcquiringDoesNotOpenThePortOrStartATimer) {
  Platform.AcquireSerial();
  Platform.AcquireIoTimer();
  EXPECT_FALSE(Scripted.Comm.PortOpen);
  EXPECT_EQ(Scripted.Clock.Queries, 0u);
}

TEST(PlatformLifetimeTest, IsThePlatformWhileItLivesAndPutsBackThePointerItReplaced) {
  CPlatform* const saved = g_pPlatform;
  g_pPlatform = nullptr;
  EXPECT_THROW(ThePlatform(), CGenError);
  {
    CPlatformLifetime outer;
    EXPECT_EQ(&ThePlatform(), &outer.Platform());
    {
      CPlatformLifetime inner;
      EXPECT_EQ(g_pPlatform, &inner.Platform());
    }
    EXPECT_EQ(g_pPlatform, &outer.Platform());
  }
  EXPECT_EQ(g_pPlatform, nullptr);
  g_pPlatform = saved;
}

TEST(PlatformLifecycleTest, LoadCreatesOnePlatformAndUnloadRunsOnce) {
  CPlatform* saved = g_pPlatform;
  PlatformLoadStep();
  g_pPlatform = GetPlatform();
  ASSERT_NE(g_pPlatform, nullptr);
  EXPECT_EQ(GetPlatform(), g_pPlatform);

  PlatformUnloadStep();
  EXPECT_NE(g_pPlatform, nullptr);  // left as it was
  PlatformUnloadStep();             // a second run would destroy the platform twice

  g_pPlatform = saved;
  PlatformLoadStep();
}

}  // namespace
