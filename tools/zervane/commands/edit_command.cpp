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

// The longest field a write takes.
constexpr size_t kLongestField = 255;

std::vector<uint8_t> HexBytes(const std::string& text, const std::string& edit) {
  std::vector<uint8_t> bytes;
  if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kLongestField) {
    throw CCommandFailure(kExitUsage, edit + ": the value is 1 to 255 bytes of two hex digits");
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    std::optional<uint32_t> byte = ParseNumber("0x" + text.substr(i, 2), 0xFF);
    if (!byte) {
      throw CCommandFailure(kExitUsage, edit + ": " + text.substr(i, 2) + " is not a hex byte");
    }
    bytes.push_back(static_cast<uint8_t>(*byte));
  }
  return bytes;
}

// "WHERE=HEX", split at the '='.
std::pair<std::string, std::vector<uint8_t>> SplitEdit(const std::string& edit) {
  const size_t equals = edit.find('=');
  if (equals == std::string::npos) {
    throw CCommandFailure(kExitUsage, edit + ": an edit is WHERE=HEX");
  }
  return {edit.substr(0, equals), HexBytes(edit.substr(equals + 1), edit)};
}

uint32_t Number(const std::string& text, const std::string& edit, uint32_t limit) {
  std::optional<uint32_t> value = ParseNumber(text, limit);
  if (!value) {
    throw CCommandFailure(kExitUsage,
                          edit + ": " + text + " is not a number up to " + std::to_string(limit));
  }
  return *value;
}

void Refused(const std::string& edit, const CError& error, const std::string& file) {
  throw CCommandFailure(
      kExitFile, edit + " refused: " + InUserWords(error.GetText()),
      {"nothing was written; zervane info " + ShellWord(file) + " --rdk shows the layout"});
}

void SetBytes(CCodeplug& codeplug, const std::string& edit, uint32_t imageLength,
              const std::string& file) {
  const auto [where, bytes] = SplitEdit(edit);
  const uint32_t address = Number(where, edit, kRadioAddressSpace - 1);
  if (bytes.size() > imageLength || address > imageLength - bytes.size()) {
    throw CCommandFailure(kExitUsage, edit + ": past the end of the image (" +
                                          std::to_string(imageLength) + " bytes)");
  }
  try {
    for (size_t i = 0; i < bytes.size(); ++i) {
      int32_t position = 0;
      uint8_t checksum = 0;
      codeplug.EditByte(address + static_cast<uint32_t>(i), bytes[i], position, checksum);
    }
  } catch (const CError& error) {
    Refused(edit, error, file);
  }
}

// "ID:L:R:F=HEX": block identifier (0x8000 to 0x8004 or a directory index), list, record and
// byte offset of the field in the record.
void SetField(CCodeplug& codeplug, const std::string& edit, const std::string& file) {
  auto [where, bytes] = SplitEdit(edit);
  std::vector<uint32_t> numbers;
  size_t start = 0;
  for (size_t colon = where.find(':'); numbers.size() < 3; colon = where.find(':', start)) {
    if (colon == std::string::npos) {
      throw CCommandFailure(kExitUsage, edit + ": a field is ID:LIST:RECORD:OFFSET=HEX");
    }
    numbers.push_back(Number(where.substr(start, colon - start), edit, 0xFFFF));
    start = colon + 1;
  }
  numbers.push_back(Number(where.substr(start), edit, 0xFFFF));
  ImageRecord source{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
  try {
    codeplug.WriteBlockField(source, numbers[0], static_cast<int32_t>(numbers[1]),
                             static_cast<int32_t>(numbers[2]), static_cast<int32_t>(numbers[3]),
                             static_cast<int32_t>(bytes.size()));
  } catch (const CError& error) {
    Refused(edit, error, file);
  }
}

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
  CCodeplug codeplug;
  LoadIntoCodeplug(codeplug, image, true);
  const bool section3Held = codeplug.CheckSectionSum(3).Holds();
  const ImageRange& range = image.ranges.front();
  const uint32_t length = static_cast<uint32_t>(range.bytes.size());
  for (const std::string& edit : options.sets) {
    SetBytes(codeplug, edit, length, options.file);
  }
  for (const std::string& edit : options.fields) {
    SetField(codeplug, edit, options.file);
  }
  // The edit is the user's to make; a result that programming will question is said first.
  const nlohmann::json checksums = SectionChecksums(codeplug);
  const std::string section3Note = Section3Note(checksums);
  if (section3Held && !section3Note.empty()) {
    std::fprintf(stderr, "zervane: warning: %s will no longer verify: %s\n", options.output.c_str(),
                 section3Note.c_str());
  }
  const uint8_t* data = codeplug.GetImageBuffer()->Data;
  WriteImageFile(output, FormatByName(options.format).value_or(image.format),
                 {ImageRange{range.address, std::vector<uint8_t>(data, data + length)}});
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
