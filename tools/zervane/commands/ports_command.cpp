// zervane ports: the serial ports of this machine.
#include <cstdio>

#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "host_system.h"

namespace {

int RunPorts() {
  const std::vector<SerialPortInfo> ports = FindSerialPorts();
  if (ports.empty()) {
    std::printf(
        "No serial ports found. A USB adapter shows up as %s once plugged in; --port sim "
        "tries a command on the simulated radio.\n",
        AdapterPortHint());
    return kExitOk;
  }
  for (const SerialPortInfo& port : ports) {
    std::printf("%s", port.device.c_str());
    if (!port.byId.empty()) {
      std::printf("  %s", port.byId.c_str());
    }
    // Ports on the serial core name only "port"; adapters name their chip's driver.
    if (!port.driver.empty() && port.driver != "port") {
      std::printf("  (%s)", port.driver.c_str());
    }
    if (!port.friendly.empty()) {
      std::printf("  %s", port.friendly.c_str());
    }
    std::printf("\n");
  }
  return kExitOk;
}

}  // namespace

void AddPortsCommand(CLI::App& app, CommandRun& run) {
  CLI::App* command = app.add_subcommand(
      "ports", "List the serial ports of this machine (" + std::string(PortListNames()) + ")");
  // The list is the data asked for: --quiet leaves it as it is. The flag's value lives as long
  // as the parser, which reads into it after this function has returned.
  static bool quiet = false;
  AddQuietOption(*command, quiet);
  SetExamples(*command, {"zervane ports"});
  RunWhenChosen(*command, run, RunPorts);
}
