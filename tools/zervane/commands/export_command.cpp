// zervane export: writes an RDK codeplug file as YAML text that a person reads, edits and
// diffs, every byte of the image in it; zervane import makes the image again.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "codeplug_text.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "message_words.h"
#include "output_file.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

struct ExportOptions {
  std::string file;
  std::string names;
  std::string output;
  std::string format;
  bool force = false;
  bool quiet = false;
};

int RunExport(const ExportOptions& options) {
  std::vector<std::string> inputs{options.file};
  if (!options.names.empty()) {
    inputs.push_back(options.names);
  }
  const COutputFile output(options.output, options.force, inputs);
  std::optional<FieldNames> names;
  if (!options.names.empty()) {
    names = ReadFieldNames(options.names);
  }
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  LoadRdkImage(image, true);
  const std::string text =
      ExportCodeplugText(image.ranges.front().bytes, names ? &*names : nullptr);
  WriteTextFile(output, text);
  if (!options.quiet) {
    std::fprintf(SummaryStream(output), "Wrote %s: %s as text\n", options.output.c_str(),
                 Counted(image.ranges.front().bytes.size(), "byte").c_str());
  }
  return kExitOk;
}

}  // namespace

void AddExportCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export",
      "Write an RDK codeplug file as YAML text to read, edit and diff (import makes "
      "the image again)");
  command->add_option("FILE", options->file, "RDK image, S-record or raw binary")->required();
  command
      ->add_option("--names", options->names,
                   "Names file: records of the blocks it names show those fields decoded")
      ->type_name("NAMES.yaml");
  command->add_option("-o,--output", options->output, "YAML file to write (- for standard output)")
      ->required()
      ->type_name("OUT.yaml");
  AddFormatOption(*command, options->format, "Format of FILE; told by its content when not given");
  AddForceOption(*command, options->force);
  AddQuietOption(*command, options->quiet);
  SetExamples(*command, {"zervane export radio.srec -o radio.yaml",
                         "zervane export radio.srec --names shop-names.yaml -o radio.yaml"});
  RunWhenChosen(*command, run, [options] { return RunExport(*options); });
}
