// zervane import: makes an RDK codeplug image again from the YAML text that export wrote
// and a person may have edited. The text is refused, with the place of its fault and nothing
// written, where it changes the layout or does not fit it.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "codeplug_text.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "output_file.h"
#include "rdk_checksums.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

struct ImportOptions {
  std::string file;
  std::string names;
  std::string output;
  std::string format;
  bool force = false;
  bool quiet = false;
};

// --format, else by the output's name: .bin is a binary image, anything else S-records.
ImageFormat OutputFormat(const ImportOptions& options) {
  if (std::optional<ImageFormat> format = FormatByName(options.format)) {
    return *format;
  }
  const std::string& path = options.output;
  const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
  return binary ? ImageFormat::kBinary : ImageFormat::kSRecord;
}

int RunImport(const ImportOptions& options) {
  std::vector<std::string> inputs{options.file};
  if (!options.names.empty()) {
    inputs.push_back(options.names);
  }
  const COutputFile output(options.output, options.force, inputs);
  const ImageFormat format = OutputFormat(options);
  std::optional<FieldNames> names;
  if (!options.names.empty()) {
    names = ReadFieldNames(options.names);
  }
  std::vector<uint8_t> image;
  try {
    image = ImportCodeplugText(ReadTextFile(options.file), names ? &*names : nullptr);
  } catch (const CTextFileError& error) {
    throw TextFailure(options.file, error);
  }
  const std::unique_ptr<CCodeplug> codeplug =
      LoadRdkImage(ImageFile{options.file, ImageFormat::kBinary, {ImageRange{0, image}}, 0}, true);
  const nlohmann::json checksums = SectionChecksums(*codeplug);
  WriteImageFile(output, format, {ImageRange{0, std::move(image)}});
  // As after edit: an image that programming will question is said.
  const std::string section3Note = Section3Note(checksums);
  if (!section3Note.empty()) {
    std::fprintf(stderr, "zervane: warning: %s will not verify: %s\n", options.output.c_str(),
                 section3Note.c_str());
  }
  if (!options.quiet) {
    std::fprintf(SummaryStream(output), "Wrote %s; section checksums: %s\n", options.output.c_str(),
                 DescribeChecksums(checksums).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddImportCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import",
      "Make an RDK codeplug image from YAML text that export wrote, edited or not, "
      "its checksums kept right");
  command->add_option("FILE", options->file, "YAML text that zervane export wrote")->required();
  command
      ->add_option("--names", options->names,
                   "Names file the text was exported with: its named fields are written over "
                   "their records' bytes")
      ->type_name("NAMES.yaml");
  command
      ->add_option("-o,--output", options->output,
                   "Image file to write (- for standard output): .bin a binary image, else "
                   "S-records")
      ->required()
      ->type_name("OUT");
  AddFormatOption(*command, options->format, "Format of OUT; told by its name when not given");
  AddForceOption(*command, options->force);
  AddQuietOption(*command, options->quiet);
  SetExamples(*command, {"zervane import radio.yaml -o radio.srec",
                         "zervane import radio.yaml --names shop-names.yaml -o radio.bin"});
  RunWhenChosen(*command, run, [options] { return RunImport(*options); });
}
