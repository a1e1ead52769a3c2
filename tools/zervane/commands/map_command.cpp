// zervane map: draws a codeplug image as a picture, an SVG or a self-contained HTML page:
// an RDK image's sections, blocks, header, directory, read-only area and checksum bytes, or
// a plain image's address ranges.
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "exit_status.h"
#include "layout_picture.h"
#include "output_file.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

struct MapOptions {
  std::string file;
  std::string output;
  std::string format;
  bool rdk = false;
  bool plain = false;
  bool force = false;
  bool quiet = false;
};

int RunMap(const MapOptions& options) {
  const COutputFile output = PictureOutput(options.output, "-o", options.force, {options.file});
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, options.file + " holds no data");
  }
  const std::unique_ptr<CCodeplug> codeplug =
      options.plain ? nullptr : LoadRdkImage(image, options.rdk);
  const LayoutPicture picture =
      codeplug ? RdkPicture(*codeplug, options.file) : PlainPicture(image.ranges, options.file);
  WritePicture(picture, output);
  if (!output.IsStandardOutput() && !options.quiet) {
    std::printf("Drew %s into %s\n", picture.title.c_str(), options.output.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddMapCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<MapOptions>();
  CLI::App* command = app.add_subcommand(
      "map",
      "Draw a codeplug image as an SVG picture or an HTML page: sections, blocks, directory, "
      "read-only area and checksums, or a plain image's address ranges");
  command->add_option("FILE", options->file, "S-record file or raw binary image")->required();
  command
      ->add_option("-o,--output", options->output,
                   "Picture to write: OUT.svg, or OUT.html for a page that shows each block's "
                   "details on hover or click")
      ->required()
      ->type_name("OUT");
  AddFormatOption(*command, options->format, "File format; told by the content when not given");
  CLI::Option* rdk = command->add_flag(
      "--rdk", options->rdk,
      "The file is an RDK image: refuse it if its layout does not parse (without --rdk an image "
      "that does not parse is drawn as a plain image)");
  command->add_flag("--plain", options->plain, "Draw the address ranges only, even of an RDK image")
      ->excludes(rdk);
  AddForceOption(*command, options->force);
  AddQuietOption(*command, options->quiet);
  SetExamples(*command,
              {"zervane map radio.srec -o radio.svg", "zervane map radio.srec -o radio.html --rdk",
               "zervane map image.bin -o - --plain | rsvg-convert -o image.png"});
  RunWhenChosen(*command, run, [options] { return RunMap(*options); });
}
