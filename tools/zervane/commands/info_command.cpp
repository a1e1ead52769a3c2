// zervane info: what a codeplug file holds; for an RDK image its layout, section checksums,
// fixed blocks, block directory and read-only area. --json gives the same as one document.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "json_output.h"
#include "message_words.h"
#include "rdk_blocks.h"
#include "rdk_checksums.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

using nlohmann::json;

struct InfoOptions {
  std::string file;
  std::string format;
  bool rdk = false;
  bool json = false;
  bool quiet = false;  // what info prints is the data asked for
};

json Ranges(const ImageFile& image) {
  json ranges = json::array();
  for (const ImageRange& range : image.ranges) {
    ranges.push_back({{"start", range.address},
                      {"end", range.bytes.empty() ? range.address : range.End() - 1},
                      {"bytes", range.bytes.size()}});
  }
  return ranges;
}

// The block as its header describes it; null for an absent block.
json Block(const RdkBlock& found) {
  if (found.address == 0) {
    return nullptr;
  }
  json block = {{"address", found.address}};
  if (!found.readable) {
    block["error"] = "its header cannot be read";
    return block;
  }
  const BlockFields& fields = found.fields;
  block["header"] = found.longHeader ? "long" : "short";
  block["lists"] = found.longHeader ? fields.ListCount : 1;
  block["listSize"] = fields.ListSize;
  block["records"] = fields.RecordCount;
  block["recordSize"] = fields.RecordSize;
  block["flags"] = BlockFlagNames(fields);
  block["size"] = fields.BlockSize;
  return block;
}

json ReadOnlyArea(const CCodeplug& codeplug, const LayoutInfo& layout) {
  const uint32_t at = layout.ReadOnlyOffset;
  const ImageRecord* image = codeplug.GetImageBuffer();
  if (at + 2 > codeplug.GetPaddedLength()) {
    return {{"address", at}, {"error", "outside the image"}};
  }
  return {{"address", at}, {"length", image->Data[at] << 8 | image->Data[at + 1]}};
}

json Rdk(CCodeplug& codeplug) {
  LayoutInfo layout{};
  codeplug.GetLayoutInfo(layout);
  json rdk;
  rdk["layout"] = {{"codeplugSize", layout.CodeplugSize},
                   {"section1Length", layout.Section1Length},
                   {"section2Start", layout.Section2Start},
                   {"section2Length", layout.Section2Length},
                   {"section3Start", layout.Section3Start},
                   {"section3Length", layout.Section3Length},
                   {"section3HasChecksum", layout.Section3Checksum != 0},
                   {"trailerAddress", layout.TrailerAddress},
                   {"directoryAddress", layout.DirectoryOffset - 2},
                   {"directoryCount", layout.DirectoryCount}};
  rdk["checksums"] = SectionChecksums(codeplug);
  rdk["checksumsRight"] = ChecksumsHold(rdk["checksums"]);
  rdk["fixedBlocks"] = json::array();
  rdk["directory"] = json::array();
  for (const RdkBlock& block : ListRdkBlocks(codeplug)) {
    if (block.Fixed()) {
      rdk["fixedBlocks"].push_back({{"id", block.id}, {"block", Block(block)}});
    } else {
      rdk["directory"].push_back({{"index", block.id}, {"block", Block(block)}});
    }
  }
  rdk["readOnlyArea"] = ReadOnlyArea(codeplug, layout);
  return rdk;
}

std::string Hex(const json& value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", value.get<unsigned>());
  return text;
}

void PrintBlock(const char* name, const json& block) {
  if (block.is_null()) {
    std::printf("  %-8s absent\n", name);
    return;
  }
  if (block.contains("error")) {
    std::printf("  %-8s %s: %s\n", name, Hex(block["address"]).c_str(),
                block["error"].get<std::string>().c_str());
    return;
  }
  std::string flags;
  for (const json& flag : block["flags"]) {
    flags += " " + flag.get<std::string>();
  }
  const bool bits = flags.find("bit-packed") != std::string::npos;
  std::printf("  %-8s %s  %-5s header  %s x %s of %s  %s%s\n", name, Hex(block["address"]).c_str(),
              block["header"].get<std::string>().c_str(),
              Counted(block["lists"].get<unsigned>(), "list").c_str(),
              Counted(block["records"].get<unsigned>(), "record").c_str(),
              Counted(block["recordSize"].get<unsigned>(), bits ? "bit" : "byte").c_str(),
              Counted(block["size"].get<unsigned>(), "byte").c_str(), flags.c_str());
}

void PrintRdk(const json& rdk) {
  const json& layout = rdk["layout"];
  std::printf("RDK layout: codeplug size %u bytes\n", layout["codeplugSize"].get<unsigned>());
  std::printf("  section 1  0x000000, %u bytes\n", layout["section1Length"].get<unsigned>());
  std::printf("  section 2  %s, %u bytes\n", Hex(layout["section2Start"]).c_str(),
              layout["section2Length"].get<unsigned>());
  std::printf(
      "  section 3  %s, %u bytes, %s\n", Hex(layout["section3Start"]).c_str(),
      layout["section3Length"].get<unsigned>(),
      layout["section3HasChecksum"].get<bool>() ? "checksum byte after it" : "no checksum byte");
  std::printf("  trailer byte at %s\n", Hex(layout["trailerAddress"]).c_str());
  std::printf("Section checksums: %s\n", DescribeChecksums(rdk["checksums"]).c_str());
  const std::string note = Section3Note(rdk["checksums"]);
  if (!note.empty()) {
    std::printf("  %s\n", note.c_str());
  }
  std::printf("Fixed blocks:\n");
  for (const json& fixed : rdk["fixedBlocks"]) {
    char name[16];
    std::snprintf(name, sizeof name, "0x%04X", fixed["id"].get<unsigned>());
    PrintBlock(name, fixed["block"]);
  }
  std::printf("Directory at %s, %s:\n", Hex(layout["directoryAddress"]).c_str(),
              Counted(layout["directoryCount"].get<unsigned>(), "entry", "entries").c_str());
  for (const json& entry : rdk["directory"]) {
    const std::string name = std::to_string(entry["index"].get<unsigned>());
    PrintBlock(name.c_str(), entry["block"]);
  }
  const json& area = rdk["readOnlyArea"];
  if (area.contains("length")) {
    std::printf("Read-only area: %s, %s\n", Hex(area["address"]).c_str(),
                Counted(area["length"].get<unsigned>(), "byte").c_str());
  } else {
    std::printf("Read-only area: %s, outside the image\n", Hex(area["address"]).c_str());
  }
}

// path is the file as given, for the command that shows more of it.
void PrintText(const json& info, const std::string& path) {
  std::printf("%s: %s, %s", info["file"].get<std::string>().c_str(),
              info["format"].get<std::string>().c_str(),
              Counted(info["bytes"].get<size_t>(), "byte").c_str());
  if (info.contains("records")) {
    std::printf(" in %s", Counted(info["records"].get<unsigned>(), "record").c_str());
  }
  // Without --rdk, an RDK codeplug is told as one, and how to see its layout.
  if (info["rdkCodeplug"].get<bool>() && !info.contains("rdk")) {
    std::printf(" (an RDK codeplug: zervane info %s --rdk shows its layout)", path.c_str());
  }
  std::printf("\n");
  for (const json& range : info["ranges"]) {
    std::printf("  %s-%s  %s\n", Hex(range["start"]).c_str(), Hex(range["end"]).c_str(),
                Counted(range["bytes"].get<size_t>(), "byte").c_str());
  }
  if (info.contains("rdk")) {
    PrintRdk(info["rdk"]);
  }
}

int RunInfo(const InfoOptions& options) {
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  json info = {{"file", DisplayName(options.file)},
               {"format", image.codeplugText                      ? "text"
                          : image.format == ImageFormat::kSRecord ? "srec"
                                                                  : "bin"},
               {"bytes", image.ByteCount()},
               {"ranges", Ranges(image)},
               {"rdkCodeplug", IsRdkCodeplug(image)}};
  if (image.format == ImageFormat::kSRecord && !image.codeplugText) {
    info["records"] = image.recordCount;
  }
  if (options.rdk) {
    CCodeplug codeplug;
    LoadIntoCodeplug(codeplug, image, true);
    info["rdk"] = Rdk(codeplug);
  }
  if (options.json) {
    PrintJson(info);
  } else {
    PrintText(info, options.file);
  }
  // A script tells a damaged image by the status.
  if (options.rdk && !info["rdk"]["checksumsRight"].get<bool>()) {
    throw CCommandFailure(kExitMismatch, options.file + " has wrong section checksums");
  }
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info", "Show what a codeplug file holds; with --rdk its layout, checksums and blocks");
  command->add_option("FILE", options->file, "S-record file or raw binary image")->required();
  AddFormatOption(*command, options->format, "File format; told by the content when not given");
  AddQuietOption(*command, options->quiet);
  command->add_flag("--rdk", options->rdk,
                    "Read the file as an RDK image: layout, section checksums, fixed blocks, "
                    "directory, read-only area");
  command->add_flag("--json", options->json, "The same as one JSON document on standard output");
  SetExamples(*command, {"zervane info codeplug.srec", "zervane info radio.srec --rdk",
                         "zervane info radio.bin --rdk --json | jq .rdk.checksums"});
  RunWhenChosen(*command, run, [options] { return RunInfo(*options); });
}
