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

#include "zervane/toolkit/image_file.hpp"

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

// Whether a picture can be written to path: an .svg or .html file, or "-" (SVG on standard
// output).
bool IsPictureName(const std::string& path);
// SVG or HTML, as path's name says.
std::string PictureDocument(const LayoutPicture& picture, const std::string& path);
