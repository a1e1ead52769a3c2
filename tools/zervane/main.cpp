// zervane: writes, reads, verifies and inspects radio codeplugs from a terminal.
#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_failure.h"
#include "command_line.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "failure_report.h"
#include "host_system.h"
#include "interrupt.h"
#include "os/path.h"
#include "platform/win_platform.h"
#include "radio_events.h"
#include "user_answers.h"
#include "version.h"

namespace {

std::string VersionText() {
  std::string text = std::string("zervane ") + ZERVANE_VERSION;
  const std::string description = ZERVANE_GIT_DESCRIPTION;
  return description.empty() ? text : text + " (" + description + ")";
}

int Usage(const CLI::App& app, const std::vector<std::string>& args, const CLI::ParseError& error) {
  const std::string command = CommandName(app, args);
  return ReportFailure(
      CCommandFailure(kExitUsage, ParseErrorText(app, args, error),
                      {"zervane " + (command.empty() ? "" : command + " ") + "--help tells more"}));
}

}  // namespace

int main(int argc, char** argv) {
  const CPlatformLifetime platform;  // the serial port and timers every command lends out
  CLI::App app{
      "zervane: writes codeplug images into a radio on a serial port over SBEP, reads them "
      "back, verifies and inspects them.\nPORT is " +
      std::string(PortForms()) + ", or sim for a simulated radio inside this program."};
  app.name("zervane");
  // A word such as /tmp/a.srec is a path on every system, never a Windows-style option; the
  // commands added below take this from the program.
  app.allow_windows_style_options(false);
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", VersionText(), "Show the program's version and exit");
  CommandRun run;
  AddWriteCommand(app, run);
  AddReadCommand(app, run);
  AddVerifyCommand(app, run);
  AddInfoCommand(app, run);
  AddEditCommand(app, run);
  AddStatusCommand(app, run);
  AddPortsCommand(app, run);
  AddDiffCommand(app, run);
  AddMapCommand(app, run);
#ifdef ZERVANE_CODEPLUG_TEXT
  AddExportCommand(app, run);
  AddImportCommand(app, run);
#else
  app.description(app.get_description() +
                  "\nThis build has no export and import (codeplugs as YAML text): they need "
                  "yaml-cpp, which it was built without.");
#endif
  const std::string port = ExamplePort();
  SetExamples(app, {"zervane write codeplug.srec --port " + port + " --verify",
                    "zervane write image.bin --port sim --address 0x1000",
                    "zervane status --port " + port, "zervane ports", "zervane COMMAND --help"});
  app.footer(app.get_footer() + kExitStatusTable);
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  os::SetFileNamesUtf8(true);  // the arguments, and every name made from them, are UTF-8
  const int parsed = RunReported([&] {
    try {
      CheckCommand(app, args);
      std::vector<std::string> reversed = CommandFirst(app, args);
      std::reverse(reversed.begin(), reversed.end());  // the parser takes them last first
      app.parse(reversed);
    } catch (const CLI::ParseError& error) {
      return error.get_exit_code() == 0 ? app.exit(error) : Usage(app, args, error);
    }
    return static_cast<int>(kExitOk);
  });
  if (parsed != kExitOk || !run) {
    return parsed;
  }
  InstallInterruptHandler();
  InstallMessageHandler(AnswerOptions{});  // write gives its --yes or --no
  const int status = RunReported(run);
  SendEvent({{"end", status}});
  return status;
}
