// zervane: writes, reads, verifies and inspects radio codeplugs from a terminal.
#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "failure_report.h"
#include "interrupt.h"

int main(int argc, char** argv) {
  CLI::App app{
      "zervane: writes codeplug images into a radio on a serial port over SBEP, reads them "
      "back, verifies and inspects them.\nPORT is a device path, COMn, or sim for a simulated "
      "radio inside this program."};
  app.name("zervane");
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  CommandRun run;
  AddWriteCommand(app, run);
  AddReadCommand(app, run);
  AddVerifyCommand(app, run);
  AddInfoCommand(app, run);
  AddEditCommand(app, run);
  AddStatusCommand(app, run);
  AddPortsCommand(app, run);
  AddDiffCommand(app, run);
  SetExamples(app,
              {"zervane write codeplug.srec --port /dev/ttyUSB0 --verify",
               "zervane write image.bin --port sim --address 0x1000",
               "zervane status --port /dev/ttyUSB0", "zervane ports", "zervane COMMAND --help"});
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? kExitOk : kExitUsage;
  }
  InstallInterruptHandler();
  try {
    return run();
  } catch (const CCommandFailure& failure) {
    return ReportFailure(failure);
  }
}
