// zervane diff: compares two codeplug images, files or the radio's memory, and says where
// each difference lies; RDK images in their layout's terms, with both sides' section
// checksums. The exit status is 0 when they are the same and 4 when they differ.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#ifdef ZERVANE_CODEPLUG_TEXT
#include "codeplug_text.h"
#endif
#include "command_failure.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "exit_status.h"
#include "host_system.h"
#include "image_diff.h"
#include "json_output.h"
#include "layout_picture.h"
#include "message_words.h"
#include "output_file.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "rdk_checksums.h"
#include "transfer_watch.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

using nlohmann::json;

constexpr size_t kShownRuns = 200;
constexpr size_t kShownBytesInText = 8;

struct DiffOptions {
  std::string fileA;
  std::string fileB;
  std::string names;
  PortOptions port;
  std::string format;
  std::string address;
  bool rdk = false;
  bool plain = false;
  bool json = false;
  std::string map;
  bool force = false;
  ReportOptions report;
};

// One side of the comparison: a file, or the radio's memory read over the other's ranges.
struct Side {
  std::string name;
  bool radio = false;
  std::optional<ImageFormat> format;
  std::vector<ImageRange> ranges;
  std::unique_ptr<CCodeplug> codeplug;  // held as an RDK image, its layout parsed
  bool rdk = false;                     // a file taken as an RDK codeplug
};

// With --names an export's named fields are read as import reads them.
ImageFile ReadSideFile(const std::string& path, const std::optional<ImageFormat>& format,
                       const std::string& names) {
#ifdef ZERVANE_CODEPLUG_TEXT
  if (!names.empty()) {
    return ReadImageWithNames(path, format, ReadFieldNames(names));
  }
#endif
  return ReadImageFile(path, format);
}

// A file's bytes where it puts them (a binary image at --address). Compared with the radio,
// they are what writing it leaves there: an RDK codeplug's trailer byte holds 0.
Side FileSide(const std::string& path, const DiffOptions& options, bool withRadio) {
  ImageFile image = ReadSideFile(path, FormatByName(options.format), options.names);
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, path + " holds no data");
  }
  const std::optional<uint32_t> address =
      OptionNumber(options.address, "--address", kRadioAddressSpace - 1);
  Side side{path, false,   image.format,
            {},   nullptr, TakeAsRdk(image, options.rdk, options.plain, address.has_value())};
  side.ranges = withRadio ? PlanFileWrite(std::move(image), address, side.rdk).plan.Outcome()
                          : Flatten(PlaceImage(std::move(image), address));
  return side;
}

// Reads exactly the bytes of the other side's ranges.
Side RadioSide(const Side& other, const DiffOptions& options, const COutputFile* map) {
  Side side{"", true, std::nullopt, other.ranges, nullptr};
  PlaceImage(ImageFile{other.name, ImageFormat::kBinary, other.ranges, 0}, std::nullopt);
  CCommandRadio radio(options.port, {{options.fileA, options.names}, {map}, options.force});
  const CRadioTarget& target = radio.Target();
  side.name = "the radio on " + target.Name();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  ReadRadioRanges(codeplug, target, options.report, "Reading", side.ranges);
  radio.Finish();
  return side;
}

// A file is loaded as the other commands load it; the radio's bytes from memory.
std::unique_ptr<CCodeplug> LoadRdk(const Side& side, bool required) {
  const bool srecordFile = !side.radio && side.format == ImageFormat::kSRecord;
  return LoadRdkImage(
      ImageFile{side.name, srecordFile ? ImageFormat::kSRecord : ImageFormat::kBinary, side.ranges,
                0},
      required);
}

std::string HexBytes(const std::vector<uint8_t>& bytes, size_t shown, uint32_t length,
                     const char* separator) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += (i == 0 ? "" : separator) + std::string(hex);
  }
  if (length > shown) {
    text += std::string(separator) + "...";
  }
  return text;
}

const char* PresenceName(Presence presence) {
  return presence == Presence::kBoth ? "both" : presence == Presence::kOnlyA ? "only-a" : "only-b";
}

json SideJson(const Side& side) {
  json out = {{"name", side.name}, {"source", side.radio ? "radio" : "file"}};
  if (side.format) {
    out["format"] = *side.format == ImageFormat::kSRecord ? "srec" : "bin";
  }
  out["bytes"] = ByteCount(side.ranges);
  return out;
}

json RunJson(const DiffRun& run) {
  json out = {
      {"address", run.address}, {"length", run.length}, {"presence", PresenceName(run.presence)}};
  if (run.presence != Presence::kOnlyB) {
    out["a"] = HexBytes(run.a, ImageDiff::kShownBytes, run.length, "");
  }
  if (run.presence != Presence::kOnlyA) {
    out["b"] = HexBytes(run.b, ImageDiff::kShownBytes, run.length, "");
  }
  if (run.placeA && run.placeB && *run.placeA == *run.placeB) {
    out["place"] = PlaceJson(*run.placeA, run.length);
  } else {
    if (run.placeA) {
      out["placeA"] = PlaceJson(*run.placeA, run.length);
    }
    if (run.placeB) {
      out["placeB"] = PlaceJson(*run.placeB, run.length);
    }
  }
  return out;
}

json DiffJson(const Side& a, const Side& b, const ImageDiff& diff, bool rdk) {
  json out = {{"a", SideJson(a)},
              {"b", SideJson(b)},
              {"layout", rdk ? "rdk" : "plain"},
              {"equal", diff.Equal()},
              {"comparedBytes", diff.comparedBytes},
              {"differingBytes", diff.differingBytes},
              {"onlyInA", diff.onlyA},
              {"onlyInB", diff.onlyB},
              {"differences", json::array()}};
  for (const DiffRun& run : diff.runs) {
    out["differences"].push_back(RunJson(run));
  }
  if (rdk) {
    out["geometryDiffers"] = diff.geometryDiffers;
    out["checksums"] = {{"a", SectionChecksums(*a.codeplug)}, {"b", SectionChecksums(*b.codeplug)}};
  }
  return out;
}

std::string PlaceText(const DiffRun& run) {
  if (run.presence != Presence::kBoth) {
    std::string text = run.presence == Presence::kOnlyA ? "only in A" : "only in B";
    const std::optional<LayoutPlace>& place =
        run.presence == Presence::kOnlyA ? run.placeA : run.placeB;
    return place ? text + ": " + DescribePlace(*place, run.length) : text;
  }
  if (!run.placeA && !run.placeB) {
    return "";
  }
  const bool geometry =
      (run.placeA && run.placeA->geometry) || (run.placeB && run.placeB->geometry);
  std::string text;
  if (run.placeA && run.placeB && *run.placeA == *run.placeB) {
    text = DescribePlace(*run.placeA, run.length);
  } else {
    text = "A: " + (run.placeA ? DescribePlace(*run.placeA, run.length) : "-") +
           "; B: " + (run.placeB ? DescribePlace(*run.placeB, run.length) : "-");
  }
  return geometry ? text + " (geometry)" : text;
}

void PrintRun(const DiffRun& run) {
  std::string line = "  " + HexAddress(run.address) + "  " + Counted(run.length, "byte ", "bytes");
  const std::string place = PlaceText(run);
  if (!place.empty()) {
    line += "  " + place;
  }
  std::printf("%s\n", line.c_str());
  std::string bytes = "      ";
  if (run.presence != Presence::kOnlyB) {
    bytes += "A: " + HexBytes(run.a, kShownBytesInText, run.length, " ");
  }
  if (run.presence == Presence::kBoth) {
    bytes += "   ";
  }
  if (run.presence != Presence::kOnlyA) {
    bytes += "B: " + HexBytes(run.b, kShownBytesInText, run.length, " ");
  }
  std::printf("%s\n", bytes.c_str());
}

void PrintText(const Side& a, const Side& b, const ImageDiff& diff, bool rdk) {
  std::printf("A: %s\nB: %s\n", a.name.c_str(), b.name.c_str());
  std::printf("Compared as %s\n", rdk ? "RDK images, each difference placed in the layout"
                                      : "plain images, by address");
  if (!diff.runs.empty()) {
    std::printf("Differences:\n");
  }
  for (size_t i = 0; i < diff.runs.size() && i < kShownRuns; ++i) {
    PrintRun(diff.runs[i]);
  }
  if (diff.runs.size() > kShownRuns) {
    std::printf("  ... and %zu more (--json lists them all)\n", diff.runs.size() - kShownRuns);
  }
  if (rdk && diff.geometryDiffers) {
    std::printf(
        "The geometry differs: a layout length or address, a block header or a list's record "
        "count is not the same on both sides, so blocks may lie elsewhere on each\n");
  }
  if (rdk) {
    std::printf("Section checksums:\n  A: %s\n  B: %s\n",
                DescribeChecksums(SectionChecksums(*a.codeplug)).c_str(),
                DescribeChecksums(SectionChecksums(*b.codeplug)).c_str());
  }
  if (diff.Equal()) {
    std::printf("The same: %s compared\n", Counted(diff.comparedBytes, "byte", "bytes").c_str());
    return;
  }
  std::string summary = Counted(diff.differingBytes, "byte differs", "bytes differ") + " of " +
                        std::to_string(diff.comparedBytes) + " compared";
  if (diff.onlyA > 0) {
    summary += "; " + Counted(diff.onlyA, "byte", "bytes") + " only in A";
  }
  if (diff.onlyB > 0) {
    summary += "; " + Counted(diff.onlyB, "byte", "bytes") + " only in B";
  }
  std::printf("%s\n", summary.c_str());
}

// B's picture with every difference drawn onto it.
LayoutPicture DifferencePicture(const Side& a, const Side& b, const ImageDiff& diff) {
  LayoutPicture picture =
      b.codeplug ? RdkPicture(*b.codeplug, b.name) : PlainPicture(b.ranges, b.name);
  for (size_t i = 0; i < diff.runs.size(); ++i) {
    const DiffRun& run = diff.runs[i];
    const std::string place = PlaceText(run);
    PictureItem mark{
        "difference-" + std::to_string(i),
        "difference",
        run.address,
        run.length,
        "",
        {{"difference", HexAddress(run.address) + ", " + Counted(run.length, "byte")}}};
    if (!place.empty()) {
      mark.details.push_back({"place", place});
    }
    if (run.presence != Presence::kOnlyB) {
      mark.details.push_back({"A", HexBytes(run.a, kShownBytesInText, run.length, " ")});
    }
    if (run.presence != Presence::kOnlyA) {
      mark.details.push_back({"B", HexBytes(run.b, kShownBytesInText, run.length, " ")});
    }
    picture.marks.push_back(std::move(mark));
  }
  // Bytes outside B's bands (only in A, or after B's layout) get a band of their own.
  for (const DiffRun& run : diff.runs) {
    const bool drawn =
        std::any_of(picture.bands.begin(), picture.bands.end(), [&](const PictureBand& band) {
          return run.address >= band.address && run.address - band.address < band.length;
        });
    if (!drawn) {
      picture.bands.push_back(
          {"range-" + std::to_string(picture.bands.size()),
           run.presence == Presence::kOnlyA ? "Only in " + a.name : "Outside the layout",
           run.address, run.length, "", false});
    }
  }
  std::stable_sort(
      picture.bands.begin(), picture.bands.end(),
      [](const PictureBand& x, const PictureBand& y) { return x.address < y.address; });
  picture.title += ", " + Counted(diff.runs.size(), "difference") + " from " + a.name;
  return picture;
}

int RunDiff(const DiffOptions& options) {
  const bool radioB = !options.port.port.empty();
  if (radioB == !options.fileB.empty()) {
    throw CCommandFailure(kExitUsage, "diff compares A with B: give a second file or --port PORT");
  }
  std::optional<COutputFile> map;
  if (IsStandardStream(options.map)) {
    throw CCommandFailure(kExitUsage,
                          "--map -: the picture would mix with the report on standard output");
  }
  if (!options.map.empty()) {
    map.emplace(PictureOutput(
        options.map, "--map", options.force,
        {options.fileA, options.fileB, options.names, SimulatedMemoryFile(options.port)}));
  }
  // A is taken as an RDK image, or refused as one, before the radio is read for B.
  Side a = FileSide(options.fileA, options, radioB);
  a.codeplug = a.rdk ? LoadRdk(a, true) : nullptr;
  Side b = radioB ? RadioSide(a, options, map ? &*map : nullptr)
                  : FileSide(options.fileB, options, false);
  b.codeplug = a.codeplug && (radioB || b.rdk) ? LoadRdk(b, options.rdk) : nullptr;
  const bool rdk = a.codeplug && b.codeplug;
  std::optional<CLayoutPlacer> placerA, placerB;
  if (rdk) {
    placerA.emplace(*a.codeplug);
    placerB.emplace(*b.codeplug);
  }
  const ImageDiff diff = CompareImages(a.ranges, b.ranges, placerA ? &*placerA : nullptr,
                                       placerB ? &*placerB : nullptr);
  if (map) {
    WritePicture(DifferencePicture(a, b, diff), *map);
  }
  if (options.json) {
    PrintJson(DiffJson(a, b, diff, rdk));
  } else {
    PrintText(a, b, diff, rdk);
  }
  return diff.Equal() ? kExitOk : kExitMismatch;
}

}  // namespace

void AddDiffCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<DiffOptions>();
  CLI::App* command = app.add_subcommand(
      "diff",
      "Compare two codeplug images, files or the radio's memory, and say where each difference "
      "lies; the exit status is 4 when they differ");
  command->add_option("A", options->fileA, "S-record file or raw binary image")->required();
  command->add_option("B", options->fileB,
                      "The file to compare A with; with --port the radio's memory over A's "
                      "address ranges instead");
  AddPortOptions(*command, options->port);
  command->get_option("--port")->required(false);
  AddFormatOption(*command, options->format,
                  "Format of the files; told by the content when not given");
  CLI::Option* address = AddAddressOption(*command, options->address);
  CLI::Option* rdk = command->add_flag(
      "--rdk", options->rdk,
      "Both sides are RDK images: place every difference in the layout (the default when both "
      "parse as RDK images)");
  rdk->excludes(address);
  command->add_flag("--plain", options->plain, "Compare by address only, even RDK images")
      ->excludes(rdk);
  command->add_flag("--json", options->json, "The same as one JSON document on standard output");
#ifdef ZERVANE_CODEPLUG_TEXT
  command
      ->add_option("--names", options->names,
                   "Names file that exports (zervane export --names) were written with: their "
                   "named fields are read as import reads them")
      ->type_name("NAMES.yaml");
#endif
  command
      ->add_option("--map", options->map,
                   "Also draw B's picture with the differences on it: OUT.svg or OUT.html")
      ->type_name("OUT");
  AddForceOption(*command, options->force);
  AddReportOptions(*command, options->report);
  SetExamples(
      *command,
      {"zervane diff backup.srec new.srec", "zervane diff backup.srec new.srec --map changes.html",
       "zervane diff codeplug.srec --port " + std::string(ExamplePort()) + " --rdk",
       "zervane diff old.bin new.bin --json | jq .differences",
       "zervane diff radio.srec --port sim:radio.srec"});
  RunWhenChosen(*command, run, [options] { return RunDiff(*options); });
}
