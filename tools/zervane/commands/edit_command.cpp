// zervane edit: changes bytes and block fields of an RDK codeplug file, every covering
// checksum kept right, and writes the result to a new file. An edit the layout refuses
// stops the command before anything is written.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "errors/error.h"
#include "exit_status.h"
#include "failure_report.h"
#include "host_system.h"
#include "message_words.h"
#include "output_file.h"
#include "place_options.h"
#include "rdk_checksums.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

struct EditOptions {
  std::string file;
  std::vector<std::string> sets;
  std::vector<std::string> fields;
  std::string output;
  std::string format;
  bool force = false;
  bool quiet = false;
};

// edit works through the layout, so a file that has none is refused with the reason.
void RequireRdkImage(const ImageFile& image) {
  const std::string why = WhyNotRdk(image);
  if (!why.empty()) {
    throw CCommandFailure(kExitFile, NotRdkText(image, why),
                          {"edit changes RDK codeplug images, through their layout: sections, "
                           "blocks, fields and checksums; zervane info " +
                           ShellWord(image.path) + " shows what this file holds"});
  }
}

int RunEdit(const EditOptions& options) {
  const COutputFile output(options.output, options.force, {options.file});
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  RequireRdkImage(image);
  const std::unique_ptr<CImageCopy> edited = CopyForEdit(image);
  CImageCopy& copy = *edited;
  const bool section3Held = copy.Codeplug().CheckSectionSum(3).Holds();
  for (const PlaceValue& value : OptionValues(options.sets, options.fields)) {
    copy.Put(value);
  }
  // The edit is the user's to make; a result that programming will question is said first.
  const nlohmann::json checksums = SectionChecksums(copy.Codeplug());
  const std::string section3Note = Section3Note(checksums);
  if (section3Held && !section3Note.empty()) {
    std::fprintf(stderr, "zervane: warning: %s will no longer verify: %s\n", options.output.c_str(),
                 section3Note.c_str());
  }
  WriteImageFile(output, FormatByName(options.format).value_or(image.format), copy.Ranges());
  if (!options.quiet) {
    std::fprintf(SummaryStream(output), "Wrote %s with %s; section checksums: %s\n",
                 options.output.c_str(),
                 Counted(options.sets.size() + options.fields.size(), "edit").c_str(),
                 DescribeChecksums(checksums).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddEditCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = app.add_subcommand(
      "edit", "Change bytes and block fields of an RDK codeplug file, keeping its checksums right");
  command->add_option("FILE", options->file, "RDK image, S-record or raw binary")->required();
  command
      ->add_option("--set", options->sets,
                   "Store bytes at an image address (from the image's first byte); repeatable")
      ->type_name("ADDR=HEX");
  command
      ->add_option("--field", options->fields,
                   "Write a field: block ID (0x8000 to 0x8004, or a directory index), list, "
                   "record, byte offset in the record; repeatable")
      ->type_name("ID:L:R:F=HEX");
  command
      ->add_option("-o,--output", options->output,
                   "File to write the edited image to (- for standard output)")
      ->required()
      ->type_name("OUT");
  AddFormatOption(*command, options->format,
                  "Format of FILE and OUT; told by FILE's content when not given");
  AddForceOption(*command, options->force);
  AddQuietOption(*command, options->quiet);
  SetExamples(*command, {"zervane edit radio.srec --set 0x0150=1F -o edited.srec",
                         "zervane edit radio.srec --field 0x8001:0:2:0=0A0B -o edited.srec",
                         "zervane edit radio.bin --field 9:0:0:1=FF -o edited.bin"});
  RunWhenChosen(*command, run, [options] { return RunEdit(*options); });
}
