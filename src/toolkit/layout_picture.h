#pragma once
// A picture of a codeplug image: its sections (or, for a plain image, its address ranges) as
// bands along the address axis, each drawn at its own scale and wrapped over lines, so that
// a small block stays visible in the largest codeplug; blocks, the header, the directory and
// the read-only area as labelled boxes; checksum bytes and differences as marks. One
// geometry gives both forms: a zoomable SVG, and a self-contained HTML page that shows each
// item's details on hover or click.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image_file.h"
#include "output_file.h"

class CCodeplug;

using PictureDetails = std::vector<std::pair<std::string, std::string>>;

struct PictureItem {
  std::string id;    // unique in the picture: "0x8001", "12", "header", "checksum-1"
  std::string kind;  // fixed-block, block, header, directory, read-only, checksum,
                     // checksum-wrong, difference
  uint32_t address = 0;
  uint32_t length = 0;
  std::string label;  // drawn where the box has room
  PictureDetails details;
};

struct PictureBand {
  std::string id;  // "section-1", "range-0"
  std::string name;
  uint32_t address = 0;
  uint32_t length = 0;
  std::string note;  // said after the band's name: its checksum
  bool wrong = false;
};

struct LayoutPicture {
  std::string title;
  std::vector<PictureBand> bands;
  std::vector<PictureItem> boxes;  // drawn over the bands
  std::vector<PictureItem> marks;  // drawn over the boxes
};

// The RDK image the codeplug holds, its header parsed.
LayoutPicture RdkPicture(CCodeplug& codeplug, const std::string& title);
LayoutPicture PlainPicture(const std::vector<ImageRange>& ranges, const std::string& title);

std::string SvgDocument(const LayoutPicture& picture);
std::string HtmlDocument(const LayoutPicture& picture);

// The output a picture goes to, checked before any work: a name that is neither .svg nor
// .html is a usage error ("-" is SVG on standard output), then the output-file rules.
COutputFile PictureOutput(const std::string& path, const char* option, bool force,
                          const std::vector<std::string>& inputs);
// SVG or HTML, as the output's name says.
void WritePicture(const LayoutPicture& picture, const COutputFile& output);
