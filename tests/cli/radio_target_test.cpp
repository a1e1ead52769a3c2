// The radio a command names, and what it leaves behind when the command is over.
#include "radio_target.h"

#include <gtest/gtest.h>

#include <string>

#include "os/comm.h"

namespace {

// The simulated radio's line is gone with the target: its port opens the system's device
// again, as a later target on a real device needs.
TEST(RadioTargetTest, ASimulatedRadioGivesItsPortBackToTheSystemWhenDone) {
  PortOptions options;
  options.port = "sim";
  int32_t port = 0;
  {
    const CRadioTarget simulated(options);
    port = simulated.PortNumber();
  }
  ASSERT_NE(port, 0);
  const std::string device = "/dev/zervane-no-such-device";
  os::SetPortDevice(static_cast<unsigned>(port), device.c_str());
  EXPECT_EQ(os::PortDriver().Open(("COM" + std::to_string(port)).c_str()), nullptr);
  os::SetPortDevice(static_cast<unsigned>(port), nullptr);
  EXPECT_EQ(os::LastOpenFailure().device, device);
}

}  // namespace
