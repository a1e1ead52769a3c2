// zervane status: asks the radio for its status, to see that it answers before programming.
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "exit_status.h"
#include "failure_report.h"
#include "host_system.h"
#include "radio_session.h"
#include "radio_target.h"
#include "transfer_watch.h"

namespace {

struct StatusOptions {
  PortOptions port;
  ReportOptions report;
  std::string kind = "0";
  bool force = false;
};

constexpr uint32_t kStatusTextSize = 256;

int RunStatus(const StatusOptions& options) {
  const uint8_t kind = static_cast<uint8_t>(OptionNumber(options.kind, "--kind", 255).value_or(0));
  CCommandRadio radio(options.port, {{}, {}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  char text[kStatusTextSize] = {};
  RunLibraryWork(&target, [&] {
    InSession(codeplug, [&] { codeplug.Broker().RadioStatusRequest(kind, text, sizeof text); });
  });
  radio.Finish();
  std::printf("The radio on %s answers; status %u: %s\n", target.Name().c_str(), kind, text);
  return kExitOk;
}

}  // namespace

void AddStatusCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<StatusOptions>();
  CLI::App* command = app.add_subcommand(
      "status", "Ask the radio for its status, to see that it answers before programming it");
  AddPortOptions(*command, options->port);
  command->add_option("--kind", options->kind, "Status kind to ask for (the radio's own numbers)")
      ->type_name("N")
      ->capture_default_str();
  AddForceOption(*command, options->force);
  AddReportOptions(*command, options->report);
  SetExamples(*command,
              {"zervane status --port " + std::string(ExamplePort()),
               "zervane status --port COM3 --kind 2", "zervane status --port sim --trace"});
  RunWhenChosen(*command, run, [options] { return RunStatus(*options); });
}
