// The radio a command names, and what it leaves behind when the command is over.
#include "radio_target.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A later command on a simulated radio goes on from its saved memory into a file that does
// not exist yet, numbered on from the name saved to; any other port stays as it was.
TEST(RadioTargetTest, ALaterCommandOnASimulatedRadioSavesToAFreeNameBesideItsMemory) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zervane-later-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream((folder / "partial-3.srec").string()) << "taken";
  struct Case {
    PortOptions options;
    std::string port;
    std::string simSave;
  };
  const std::string partial = (folder / "partial.srec").string();
  const Case cases[] = {
      {{"sim", true, {"nack@3"}, partial}, "sim:" + partial, (folder / "partial-2.srec").string()},
      {{"sim:" + partial, false, {}, (folder / "partial-2.srec").string()},
       "sim:" + (folder / "partial-2.srec").string(),
       (folder / "partial-4.srec").string()},
      {{"sim:" + partial, false, {}, ""}, "sim:" + partial, ""},
      {{"/dev/ttyUSB0", false, {}, ""}, "/dev/ttyUSB0", ""},
  };
  for (const Case& c : cases) {
    const PortOptions later = LaterPort(c.options);
    EXPECT_EQ(later.port, c.port) << c.options.port;
    EXPECT_EQ(later.simSave, c.simSave) << c.options.port;
    EXPECT_FALSE(later.simPace) << c.options.port;
    EXPECT_TRUE(later.simFaults.empty()) << c.options.port;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
