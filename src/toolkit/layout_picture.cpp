/*
 * Collects what a codeplug image holds and writes it out as an SVG or HTML drawing. RdkPicture and
 * PlainPicture gather bands, boxes and marks in bytes and addresses only; pixels come in later,
 * when WrapBands cuts the bands into lines and so finds the total height. Svg then paints bands,
 * boxes and marks in that order, since later SVG shapes cover earlier ones. HtmlDocument embeds
 * the same SVG with an item table and a script, which reads the data attributes that DrawItem
 * writes. Building an RDK picture moves the block position kept in the codeplug object, so callers
 * cannot count on one they set before.
 */
#include "layout_picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "codeplug/codeplug.h"
#include "message_words.h"
#include "rdk_blocks.h"
#include "rdk_checksums.h"
#include "zervane/toolkit/error.hpp"

namespace {

// Geometry of the drawing, in pixels.
constexpr int kLeft = 100;  // room for the address of each line
// A full line has this width however many bytes it holds; each band has its own scale to fill it.
constexpr int kWidth = 1000;
constexpr int kRight = 20;
constexpr int kLegendTop = 34;
constexpr int kLegendRow = 18;
constexpr int kTop = kLegendTop + 2 * kLegendRow + 4;  // the title and two rows of legend
constexpr int kHeading = 24;
constexpr int kLineHeight = 40;
constexpr int kLineGap = 8;
constexpr int kBandGap = 12;
constexpr int kScaleNote = 12;  // under a band's last line
// A box leaves this much of its line free above and below, so it is 40 - 2 * 6 = 28 pixels high
// and the band's colour shows around it. Marks take the full 40.
constexpr int kBoxInset = 6;
// WrapBand keeps to this limit by putting more bytes on a line, even where small boxes then come
// out narrower than kSmallestBox.
constexpr uint32_t kMaxLines = 24;
// The smallest box is drawn at least this wide, as far as kMaxLines allow.
constexpr double kSmallestBox = 36;
// No font is measured: whether a label fits, where a heading's second part starts and how wide a
// legend entry is all rest on this estimate.
constexpr double kCharWidth = 6.8;  // of the 11-pixel monospace labels

// kind is compared with the kind of a box or mark and, for bands, with the section's id or the
// word "range".
struct Colours {
  const char* kind;
  const char* fill;
  const char* legend;
};
// The legend follows the order of these rows. A kind without a row is painted black by FillOf and
// is missing from the legend, so a new kind needs a row here.
constexpr Colours kColours[] = {
    {"section-1", "#dce8f5", "section 1"},
    {"section-2", "#e1efd8", "section 2"},
    {"section-3", "#fbe7cf", "section 3"},
    {"range", "#e4e4e4", "address range"},
    {"header", "#6b6b6b", "header"},
    {"fixed-block", "#3f72af", "fixed block"},
    {"block", "#4f8f3f", "directory block"},
    {"directory", "#7d5ba6", "directory"},
    {"read-only", "#9a9a9a", "read-only area"},
    {"checksum", "#1b7f3b", "checksum right"},
    {"checksum-wrong", "#d62828", "checksum WRONG"},
    {"trailer", "#e0a800", "trailer byte"},
    {"difference", "#e0218a", "difference"},
};

const char* FillOf(const std::string& kind) {
  for (const Colours& colours : kColours) {
    if (kind == colours.kind) {
      return colours.fill;
    }
  }
  return "#000000";
}

// format must take exactly one unsigned value. Six digits are a minimum, so 0x1234567 still prints
// in full; text has room for 15 characters and snprintf cuts off the rest.
std::string Hex(uint32_t value, const char* format = "0x%06X") {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Bytes(uint32_t count) {
  return Counted(count, "byte");
}

// The result fits both element content and attribute values, because both kinds of quote are
// replaced. Going byte by byte cannot split a character: the five replaced ones are ASCII, and no
// byte of a longer UTF-8 character has an ASCII value.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : ValidUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// What covers a block's records, as the layout's own checksum search names it.
std::string CoveringChecksum(CCodeplug& codeplug, const RdkBlock& block) {
  using Part = CCodeplug::BlockPlace::Part;
  // The block has to be chosen and its header decoded first, because PlaceInBlock is given only an
  // address and answers for the current block.
  codeplug.SetBlockOffset(block.address);
  if (!codeplug.DecodeBlockHeader()) {
    return "unknown";
  }
  uint32_t data = block.address;
  const uint32_t end = block.address + block.fields.BlockSize;
  // The checksum is looked up from a byte of record data, so step over whatever comes before the
  // first one. Reaching end means that the block holds no record data at all.
  while (data < end && codeplug.PlaceInBlock(data).part != Part::kRecordData) {
    ++data;
  }
  if (data == end) {
    return "none: no records";
  }
  if (!codeplug.LocateChecksum(data)) {
    return "none found";
  }
  // A lookup can succeed and still give a negative position, which stands for no checksum byte.
  // Test it before the cast, which would turn -1 into 0xFFFFFFFF.
  const int32_t position = codeplug.GetChecksumPosition();
  if (position < 0) {
    return "none: section 3 carries no checksum";
  }
  const uint32_t at = static_cast<uint32_t>(position);
  // The section sums are compared first, so a byte that covers a whole section is named by its
  // section and PlaceInBlock sorts only the others. The record and list answers give no address,
  // since the position found belongs to just the record or list of the probed byte.
  for (int section = 1; section <= 3; ++section) {
    if (codeplug.CheckSectionSum(section).Address == at) {
      return "section " + std::to_string(section) + " checksum at " + Hex(at);
    }
  }
  switch (codeplug.PlaceInBlock(at).part) {
    case Part::kRecordExtra:
      return "each record's extra byte";
    case Part::kListExtra:
      return "each list's extra byte";
    case Part::kBlockExtra:
      return "the block's extra byte at " + Hex(at);
    default:
      return "the byte at " + Hex(at);
  }
}

// BlockSize must be at least 1, or the end address in the details would fall before the start;
// RdkPicture leaves out empty blocks. The call to CoveringChecksum makes this block the codeplug's
// current one.
PictureItem BlockItem(CCodeplug& codeplug, const RdkBlock& block) {
  const BlockFields& fields = block.fields;
  const std::string id = BlockId(block.id);
  PictureItem item{id,
                   block.Fixed() ? "fixed-block" : "block",
                   block.address,
                   fields.BlockSize,
                   id + " " + std::to_string(fields.BlockSize) + " B",
                   {}};
  std::string flags;
  for (const std::string& flag : BlockFlagNames(fields)) {
    flags += (flags.empty() ? "" : ", ") + flag;
  }
  // ListCount is used only with a long header; a block with a short one counts as a single list.
  const int32_t lists = block.longHeader ? fields.ListCount : 1;
  // With a long header, 3 lists of ListSize 16 read "3 of 16 bytes", and with ListSize 0 "3, each
  // of its own size"; a short header gives just "1". RecordSize counts bits when BitPacked is set,
  // so 4 records of 3 bits in a long-header block read "4 in list 0, 3 bits each".
  item.details = {
      {"block", block.Fixed() ? "fixed block " + id : "directory entry " + id},
      {"address", Hex(block.address) + " to " + Hex(block.address + fields.BlockSize - 1)},
      {"size", Bytes(fields.BlockSize)},
      {"header", block.longHeader ? "long (6 bytes)" : "short (3 bytes)"},
      {"lists", std::to_string(lists) +
                    (block.longHeader && fields.ListSize == 0 ? ", each of its own size"
                     : block.longHeader ? " of " + Bytes(static_cast<uint32_t>(fields.ListSize))
                                        : "")},
      {"records", std::to_string(fields.RecordCount) + (block.longHeader ? " in list 0" : "") +
                      ", " + Counted(fields.RecordSize, fields.BitPacked != 0 ? "bit" : "byte") +
                      " each"},
      {"flags", flags.empty() ? "none" : flags},
      {"covering checksum", CoveringChecksum(codeplug, block)},
  };
  return item;
}

// length must be at least 1, because the end address shown is the last byte inside: 21 bytes from
// 0 read "0x000000 to 0x000014".
PictureItem Region(const std::string& id, const std::string& kind, uint32_t address,
                   uint32_t length, const std::string& label) {
  return PictureItem{id,
                     kind,
                     address,
                     length,
                     label,
                     {{"area", label},
                      {"address", Hex(address) + " to " + Hex(address + length - 1)},
                      {"size", Bytes(length)}}};
}

// The band's heading says what its checksum byte holds; the byte itself is marked.
void AddChecksum(LayoutPicture& picture, PictureBand& band, const nlohmann::json& sum) {
  const bool right = sum["right"].get<bool>();
  // For section 3 this replaces the note that RdkPicture set, which therefore stays only when the
  // section has no checksum.
  band.note = DescribeChecksum(sum);
  band.wrong = !right;
  // With no checksum byte in the image there is nothing to mark, but the heading has its note and
  // colour by now.
  if (!sum["inImage"].get<bool>()) {
    return;
  }
  const std::string section = std::to_string(sum["section"].get<int>());
  const uint32_t address = sum["address"].get<uint32_t>();
  // The label is left empty, so the tooltip and the page's details fall back on the id, such as
  // "checksum-2".
  picture.marks.push_back(
      PictureItem{"checksum-" + section,
                  right ? "checksum" : "checksum-wrong",
                  address,
                  1,
                  "",
                  {{"section " + section + " checksum", band.note},
                   {"address", Hex(address)},
                   {"holds", Hex(sum["stored"].get<uint32_t>(), "%02X")},
                   {"its bytes call for", Hex(sum["expected"].get<uint32_t>(), "%02X")}}});
}

}  // namespace

LayoutPicture RdkPicture(CCodeplug& codeplug, const std::string& title) {
  LayoutInfo layout{};
  codeplug.GetLayoutInfo(layout);
  LayoutPicture picture;
  picture.title = title + ": RDK codeplug, " + Bytes(layout.CodeplugSize);
  const bool section3Sum = layout.Section3Checksum != 0;
  // Section 3 is made one byte longer when it has a checksum, so that the band reaches over that
  // byte and its mark has a line to be drawn on. The note given here is the one for a section
  // without a checksum.
  picture.bands = {
      {"section-1", "Section 1", 0, layout.Section1Length, "", false},
      {"section-2", "Section 2", layout.Section2Start, layout.Section2Length, "", false},
      {"section-3", section3Sum ? "Section 3 and its checksum byte" : "Section 3",
       layout.Section3Start, layout.Section3Length + (section3Sum ? 1u : 0u),
       "no checksum byte: the flag in its header is clear", false},
  };
  const nlohmann::json checksums = SectionChecksums(codeplug);
  for (size_t section = 0; section < 3; ++section) {
    if (section < 2 || section3Sum) {
      // AddChecksum holds a reference into picture.bands while it adds to picture.marks. It must
      // not add bands, as a growing vector may move its elements. Element 0 of checksums belongs
      // to section 1.
      AddChecksum(picture, picture.bands[section], checksums[section]);
    }
  }
  picture.boxes.push_back(Region("header", "header", 0, 21, "header"));
  picture.boxes.push_back(
      Region("section-2-header", "header", layout.Section2Start, 2, "section 2 length"));
  picture.boxes.push_back(
      Region("section-3-header", "header", layout.Section3Start, 8, "section 3 header"));
  for (const RdkBlock& block : ListRdkBlocks(codeplug)) {
    // Blocks at address 0, with an unreadable header or of size 0 get no box; BlockItem needs a
    // size of at least 1 for its end address.
    if (block.address != 0 && block.readable && block.fields.BlockSize > 0) {
      picture.boxes.push_back(BlockItem(codeplug, block));
    }
  }
  // The box starts 2 bytes before DirectoryOffset and takes 2 bytes for each entry plus 3. With
  // the offset at 0x100 and 10 entries it covers 23 bytes, from 0x0000FE to 0x000114.
  const uint32_t directory = static_cast<uint32_t>(layout.DirectoryOffset) - 2;
  picture.boxes.push_back(
      Region("directory", "directory", directory, 2 * layout.DirectoryCount + 3,
             "directory, " + Counted(layout.DirectoryCount, "entry", "entries")));
  const ImageRecord* image = codeplug.GetImageBuffer();
  // Both length bytes must lie within the padded image before they are read.
  if (layout.ReadOnlyOffset + 2 <= codeplug.GetPaddedLength()) {
    // The area begins with its own length, high byte first: 0x01 0x20 gives 288. A length of 0
    // draws no box, since Region cannot give an end address for it.
    const uint32_t length =
        uint32_t{image->Data[layout.ReadOnlyOffset]} << 8 | image->Data[layout.ReadOnlyOffset + 1];
    if (length > 0) {
      picture.boxes.push_back(
          Region("read-only", "read-only", layout.ReadOnlyOffset, length, "read-only area"));
    }
  }
  // This mark is added whatever the trailer byte holds; its details give only the address, not the
  // value.
  picture.marks.push_back(PictureItem{
      "trailer",
      "trailer",
      layout.TrailerAddress,
      1,
      "",
      {{"trailer byte", Hex(layout.TrailerAddress)}, {"after programming", "set to 0"}}});
  return picture;
}

LayoutPicture PlainPicture(const std::vector<ImageRange>& ranges, const std::string& title) {
  LayoutPicture picture;
  // The sum is kept in 64 bits, as several ranges together can pass what 32 bits hold.
  uint64_t total = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ImageRange& range = ranges[i];
    // Ids count from 0 and names from 1, so "range-0" is headed "Range 1". The "range" at the
    // start of the id is what DrawBand and DrawLegend look for to choose the colour.
    picture.bands.push_back({"range-" + std::to_string(i), "Range " + std::to_string(i + 1),
                             range.address, static_cast<uint32_t>(range.bytes.size()), "", false});
    total += range.bytes.size();
  }
  picture.title =
      title + ": plain image, " + Counted(total, "byte") + " in " + Counted(ranges.size(), "range");
  return picture;
}

namespace {

// One band wrapped over lines of the same number of bytes.
struct BandLines {
  // Points into the picture's own bands, so the picture must outlive this and its list of bands
  // must not change meanwhile.
  const PictureBand* band;
  uint32_t bytesPerLine;
  uint32_t lines;
  double scale;  // pixels per byte
  int top;

  int LineY(uint32_t line) const {
    return top + kHeading + static_cast<int>(line) * (kLineHeight + kLineGap);
  }
  int Height() const {
    return kHeading + static_cast<int>(lines) * (kLineHeight + kLineGap) + kScaleNote;
  }
};

// Chooses how many bytes go on a line. Take a band of 4096 bytes whose smallest box has 9: the box
// asks for 1000 * 9 / 36 = 250 bytes a line, the limit of 24 lines for at least 171. The larger,
// 250, is rounded up to 256, which gives 16 lines, and the box comes out about 35 pixels wide.
BandLines WrapBand(const PictureBand& band, const LayoutPicture& picture, int top) {
  // Starts at the whole band, so a band without boxes ends up on a single line. An empty band
  // counts as 1 byte, which keeps the divisions below valid and gives it one line.
  uint64_t smallest = std::max<uint32_t>(band.length, 1);
  const uint64_t end = uint64_t{band.address} + band.length;
  for (const PictureItem& box : picture.boxes) {
    // Only the part of a box inside this band counts, and a box elsewhere leaves from at or past
    // to. The sums are in 64 bits so that an end near the top of the address space does not wrap.
    const uint64_t from = std::max<uint64_t>(box.address, band.address);
    const uint64_t to = std::min<uint64_t>(uint64_t{box.address} + box.length, end);
    if (from < to) {
      smallest = std::min(smallest, to - from);
    }
  }
  const uint64_t length = std::max<uint32_t>(band.length, 1);
  uint64_t perLine = std::max<uint64_t>(
      static_cast<uint64_t>(kWidth * static_cast<double>(smallest) / kSmallestBox),
      (length + kMaxLines - 1) / kMaxLines);
  if (perLine >= 16) {
    perLine = (perLine + 15) / 16 * 16;  // lines start at round addresses
  }
  // At 256 bytes a line, a band of 300 bytes would leave 44 on its second line, so all 300 go on
  // one line at a smaller scale.
  if (length < 2 * perLine) {
    perLine = length;  // one line rather than a second nearly empty one
  }
  perLine = std::max<uint64_t>(perLine, 1);
  const uint32_t lines = static_cast<uint32_t>((length + perLine - 1) / perLine);
  return BandLines{&band, static_cast<uint32_t>(perLine), lines,
                   static_cast<double>(kWidth) / static_cast<double>(perLine), top};
}

// Stacks the bands from kTop down. height comes back as the drawing's full height, with the gap
// after the last band as its bottom margin.
std::vector<BandLines> WrapBands(const LayoutPicture& picture, int& height) {
  std::vector<BandLines> wrapped;
  int top = kTop;
  for (const PictureBand& band : picture.bands) {
    wrapped.push_back(WrapBand(band, picture, top));
    top += wrapped.back().Height() + kBandGap;
  }
  height = top;
  return wrapped;
}

std::string DetailsJson(const PictureItem& item) {
  // Starting from an explicit array makes an item without details come out as [], which the page's
  // script can walk; a default json value would be written as null. dump() throws on text that is
  // not valid UTF-8, so the details must be valid before they get here.
  nlohmann::json pairs = nlohmann::json::array();
  for (const auto& [name, value] : item.details) {
    pairs.push_back({name, value});
  }
  return pairs.dump();
}

// Text for the SVG title element, which browsers show as a tooltip even without the page's script.
std::string TitleText(const PictureItem& item) {
  std::string text = item.label.empty() ? item.id : item.label;
  for (const auto& [name, value] : item.details) {
    text += "\n" + name + ": " + value;
  }
  return text;
}

// The item's rectangles, one per line it crosses, in every band that holds it.
void DrawItem(std::ostringstream& svg, const PictureItem& item, const std::vector<BandLines>& bands,
              bool mark) {
  // One group holds all of the item's rectangles, so hovering or clicking on any of them acts on
  // the whole item. The details travel as JSON inside an attribute, and Escape turns the JSON's
  // own quotes into entities that the browser undoes.
  svg << "<g class=\"item " << item.kind << "\" data-id=\"" << Escape(item.id) << "\" data-kind=\""
      << item.kind << "\" data-title=\"" << Escape(item.label.empty() ? item.id : item.label)
      << "\" data-details=\"" << Escape(DetailsJson(item)) << "\"><title>"
      << Escape(TitleText(item)) << "</title>";
  // Only the first rectangle carries the id, since an id may occur once in a document.
  bool first = true;
  // An item of length 0 is drawn as if it had one byte, so it still shows.
  const uint64_t itemEnd = uint64_t{item.address} + std::max<uint32_t>(item.length, 1);
  for (const BandLines& lines : bands) {
    for (uint32_t line = 0; line < lines.lines; ++line) {
      const uint64_t lineStart = lines.band->address + uint64_t{line} * lines.bytesPerLine;
      const uint64_t lineEnd = std::min<uint64_t>(
          lineStart + lines.bytesPerLine, uint64_t{lines.band->address} + lines.band->length);
      const uint64_t from = std::max<uint64_t>(item.address, lineStart);
      const uint64_t to = std::min<uint64_t>(itemEnd, lineEnd);
      if (from >= to) {
        continue;
      }
      // Both edges are rounded from the start of the line, not the width on its own, so rounding
      // errors do not add up and neighbours agree on their common edge.
      const int x0 = kLeft + static_cast<int>(
                                 std::lround(static_cast<double>(from - lineStart) * lines.scale));
      const int x1 =
          kLeft + static_cast<int>(std::lround(static_cast<double>(to - lineStart) * lines.scale));
      // Boxes keep a pixel between them, so that neighbours of one colour stay apart.
      const int width = mark ? std::max(x1 - x0, 3) : std::max(x1 - x0 - 1, 1);
      // Marks cover the line's full height and are at least 3 pixels wide, so a single byte stays
      // visible even at a scale far below one pixel a byte.
      const int y = lines.LineY(line) + (mark ? 0 : kBoxInset);
      const int height = mark ? kLineHeight : kLineHeight - 2 * kBoxInset;
      svg << "<rect" << (first ? " id=\"box-" + Escape(item.id) + "\"" : "") << " x=\"" << x0
          << "\" y=\"" << y << "\" width=\"" << width << "\" height=\"" << height << "\" fill=\""
          << FillOf(item.kind) << "\"/>";
      const std::string label = item.label;
      if (!mark && !label.empty()) {
        // Takes the label if it fits, else the id, else nothing. "12 40 B" has 7 characters and
        // needs 7 * 6.8 + 8 = 55.6 pixels; the id "12" alone needs 21.6. The test is made again
        // for each line, so one box can show different text on different lines.
        const std::string shown = label.size() * kCharWidth + 8 <= width     ? label
                                  : item.id.size() * kCharWidth + 8 <= width ? item.id
                                                                             : "";
        if (!shown.empty()) {
          svg << "<text x=\"" << x0 + width / 2 << "\" y=\"" << y + height / 2 + 4
              << "\" text-anchor=\"middle\" fill=\"#ffffff\">" << Escape(shown) << "</text>";
        }
      }
      first = false;
    }
  }
  svg << "</g>\n";
}

void DrawBand(std::ostringstream& svg, const BandLines& lines) {
  const PictureBand& band = *lines.band;
  // An empty band has no last address, and length - 1 would wrap round.
  const std::string range = band.length == 0
                                ? "empty"
                                : Hex(band.address) + " to " + Hex(band.address + band.length - 1) +
                                      ", " + Bytes(band.length);
  svg << "<g class=\"band\" data-band=\"" << band.id << "\"><text x=\"" << kLeft << "\" y=\""
      << lines.top + 16 << "\" font-weight=\"bold\">" << Escape(band.name) << "</text><text x=\""
      << kLeft + static_cast<int>(static_cast<double>(band.name.size()) * kCharWidth) + 24
      << "\" y=\"" << lines.top + 16 << "\">" << Escape(range) << (band.note.empty() ? "" : ", ")
      << "<tspan" << (band.wrong ? " fill=\"#d62828\" font-weight=\"bold\"" : "") << ">"
      << Escape(band.note) << "</tspan></text>\n";
  for (uint32_t line = 0; line < lines.lines; ++line) {
    const uint64_t start = band.address + uint64_t{line} * lines.bytesPerLine;
    const uint64_t bytes =
        std::min<uint64_t>(lines.bytesPerLine, uint64_t{band.address} + band.length - start);
    const int y = lines.LineY(line);
    const int width = static_cast<int>(std::lround(static_cast<double>(bytes) * lines.scale));
    // A section's id is itself a kind in kColours, but a range's id carries a number, so "range-0"
    // has to be reduced to "range" first. An empty band still gets a rectangle 1 pixel wide.
    svg << "<rect" << (line == 0 ? " id=\"band-" + band.id + "\"" : "") << " x=\"" << kLeft
        << "\" y=\"" << y << "\" width=\"" << std::max(width, 1) << "\" height=\"" << kLineHeight
        << "\" fill=\"" << FillOf(band.id.rfind("range", 0) == 0 ? "range" : band.id) << "\"/>";
    // The address axis: each line's first address, and ticks every eighth of a line.
    svg << "<text x=\"" << kLeft - 8 << "\" y=\"" << y + kLineHeight / 2 + 4
        << "\" text-anchor=\"end\">" << Hex(static_cast<uint32_t>(start)) << "</text>";
    // Nine ticks, 125 pixels apart, with those at the ends and the middle longer. They span the
    // full width even where the last line is shorter, so the scale can be read on every line.
    for (int tick = 0; tick <= 8; ++tick) {
      const int x = kLeft + kWidth * tick / 8;
      svg << "<line x1=\"" << x << "\" y1=\"" << y + kLineHeight << "\" x2=\"" << x << "\" y2=\""
          << y + kLineHeight + (tick % 4 == 0 ? 5 : 3) << "\" stroke=\"#888888\"/>";
    }
    svg << "\n";
  }
  // The scale goes under the last line, where no heading can run into it.
  svg << "<text x=\"" << kLeft + kWidth << "\" y=\""
      << lines.LineY(lines.lines - 1) + kLineHeight + 16
      << "\" text-anchor=\"end\" fill=\"#666666\">" << Counted(lines.bytesPerLine, "byte")
      << " a line, a tick every eighth</text></g>\n";
}

void DrawLegend(std::ostringstream& svg, const LayoutPicture& picture) {
  int x = kLeft;
  int y = kLegendTop;
  for (const Colours& colours : kColours) {
    const std::string kind = colours.kind;
    // Only kinds that occur in this picture are listed.
    const bool shown =
        std::any_of(picture.bands.begin(), picture.bands.end(),
                    [&](const PictureBand& band) {
                      return band.id == kind || (kind == "range" && band.id.rfind("range", 0) == 0);
                    }) ||
        std::any_of(picture.boxes.begin(), picture.boxes.end(),
                    [&](const PictureItem& item) { return item.kind == kind; }) ||
        std::any_of(picture.marks.begin(), picture.marks.end(),
                    [&](const PictureItem& item) { return item.kind == kind; });
    if (!shown) {
      continue;
    }
    const int width = 24 + static_cast<int>(std::strlen(colours.legend) * kCharWidth);
    // kTop leaves room for two rows. With all entries shown, the first ten take 978 of the 1000
    // pixels and the other three go to the second row; many more entries would run into the first
    // band.
    if (x + width > kLeft + kWidth) {
      x = kLeft;
      y += kLegendRow;
    }
    svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"12\" height=\"12\" fill=\""
        << colours.fill << "\"/><text x=\"" << x + 16 << "\" y=\"" << y + 10 << "\">"
        << colours.legend << "</text>";
    x += width;
  }
  svg << "\n";
}

std::string Svg(const LayoutPicture& picture, bool standalone) {
  int height = 0;
  // The bands are wrapped before anything is written, because the svg element states the height at
  // its start.
  const std::vector<BandLines> bands = WrapBands(picture, height);
  const int width = kLeft + kWidth + kRight;
  std::ostringstream svg;
  // An XML declaration may stand only at the very start of a document, so the SVG inside the HTML
  // page goes without it.
  if (standalone) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }
  // The viewBox keeps the drawing's own coordinates, which lets the page zoom by changing width
  // and height alone.
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"11\" fill=\"#222222\">\n"
      << "<title>" << Escape(picture.title) << "</title>\n"
      << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
      << "\" fill=\"#ffffff\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">"
      << Escape(picture.title) << "</text>\n";
  DrawLegend(svg, picture);
  for (const BandLines& lines : bands) {
    DrawBand(svg, lines);
  }
  for (const PictureItem& box : picture.boxes) {
    DrawItem(svg, box, bands, false);
  }
  for (const PictureItem& mark : picture.marks) {
    DrawItem(svg, mark, bands, true);
  }
  svg << "</svg>\n";
  return svg.str();
}

// The item class comes from DrawItem; pinned is added and removed by the script.
constexpr const char* kPageStyle = R"(
body { font-family: "DejaVu Sans", sans-serif; margin: 16px; color: #222; }
h1 { font-size: 18px; }
#map { overflow: auto; border: 1px solid #ccc; max-height: 75vh; }
#map .item { cursor: pointer; }
#map .item:hover rect, #map .item.pinned rect { stroke: #000; stroke-width: 2; }
#details { position: sticky; bottom: 0; background: #fafafa; border: 1px solid #ccc; padding: 6px 10px; min-height: 3em; }
#details h2, h2 { font-size: 15px; margin: 8px 0 4px; }
table { border-collapse: collapse; font-size: 13px; }
td, th { border: 1px solid #ddd; padding: 2px 8px; text-align: left; vertical-align: top; }
.tools button { font-size: 14px; min-width: 2.5em; }
)";

// Hovering shows an item's details until one is clicked; a pinned item then holds the table until
// it is clicked again or another takes its place. Names and values are set as textContent, so they
// are never read as markup. Zoom doubles or halves between 0.25 and 32. The script finds its
// elements by the ids that HtmlDocument writes, so both must change together, and data-ready is
// set last, once the listeners are in place.
constexpr const char* kPageScript = R"(
(function () {
  'use strict';
  var title = document.getElementById('details-title');
  var table = document.getElementById('details-table');
  var pinned = null;
  function show(item) {
    title.textContent = item.getAttribute('data-title');
    while (table.rows.length > 0) {
      table.deleteRow(0);
    }
    JSON.parse(item.getAttribute('data-details')).forEach(function (pair) {
      var row = table.insertRow();
      row.insertCell().textContent = pair[0];
      row.insertCell().textContent = pair[1];
    });
  }
  document.querySelectorAll('#map [data-details]').forEach(function (item) {
    item.addEventListener('mouseenter', function () {
      if (pinned === null) {
        show(item);
      }
    });
    item.addEventListener('click', function () {
      if (pinned !== null) {
        pinned.classList.remove('pinned');
      }
      pinned = pinned === item ? null : item;
      if (pinned !== null) {
        pinned.classList.add('pinned');
        show(pinned);
      }
    });
  });
  var svg = document.querySelector('#map svg');
  var width = Number(svg.getAttribute('width'));
  var height = Number(svg.getAttribute('height'));
  var zoom = 1;
  function setZoom(next) {
    zoom = Math.min(32, Math.max(0.25, next));
    svg.setAttribute('width', String(width * zoom));
    svg.setAttribute('height', String(height * zoom));
  }
  document.getElementById('zoom-in').addEventListener('click', function () { setZoom(zoom * 2); });
  document.getElementById('zoom-out').addEventListener('click', function () { setZoom(zoom / 2); });
  document.getElementById('zoom-reset').addEventListener('click', function () { setZoom(1); });
  document.documentElement.setAttribute('data-ready', 'yes');
})();
)";

// Writes the details as plain table cells, so they can be read and searched without the script.
void WriteItemRows(std::ostringstream& page, const std::vector<PictureItem>& items) {
  for (const PictureItem& item : items) {
    std::string details;
    for (const auto& [name, value] : item.details) {
      details += (details.empty() ? "" : "; ") + name + ": " + value;
    }
    page << "<tr data-id=\"" << Escape(item.id) << "\"><td>" << Escape(item.id) << "</td><td>"
         << item.kind << "</td><td>" << Hex(item.address) << "</td><td>" << item.length
         << "</td><td>" << Escape(details) << "</td></tr>\n";
  }
}

}  // namespace

std::string SvgDocument(const LayoutPicture& picture) {
  return Svg(picture, true);
}

std::string HtmlDocument(const LayoutPicture& picture) {
  std::ostringstream page;
  // The policy blocks every outside load and allows just the inline style, the inline script and
  // data: images. The empty data: icon keeps browsers from asking for a favicon.
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
       << "<link rel=\"icon\" href=\"data:,\">\n<title>" << Escape(picture.title)
       << "</title>\n<style>" << kPageStyle << "</style>\n</head>\n<body>\n<h1>"
       << Escape(picture.title) << "</h1>\n"
       << "<p>Hover over a box for its details; click it to keep them. The buttons zoom.</p>\n"
       << "<div class=\"tools\"><button id=\"zoom-in\">+</button> <button "
          "id=\"zoom-out\">-</button> "
          "<button id=\"zoom-reset\">1:1</button></div>\n"
       << "<div id=\"map\">\n"
       << Svg(picture, false) << "</div>\n"
       << "<div id=\"details\"><h2 id=\"details-title\">Details</h2><table "
          "id=\"details-table\"></table></div>\n"
       << "<h2>Everything drawn</h2>\n<table id=\"items\"><thead><tr><th>id</th><th>kind</th>"
          "<th>address</th><th>bytes</th><th>details</th></tr></thead><tbody>\n";
  WriteItemRows(page, picture.boxes);
  WriteItemRows(page, picture.marks);
  // The script comes after the elements it looks up, because it runs as soon as it is parsed.
  page << "</tbody></table>\n<script>" << kPageScript << "</script>\n</body>\n</html>\n";
  return page.str();
}

namespace {

// The length test comes first, as the subtraction would wrap for a text shorter than end. Case
// counts: ".HTML" does not match ".html".
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsHtmlName(const std::string& path) {
  return EndsWith(path, ".html") || EndsWith(path, ".htm");
}

}  // namespace

bool IsPictureName(const std::string& path) {
  return IsHtmlName(path) || EndsWith(path, ".svg") || IsStandardStream(path);
}

// A path that is not an HTML name gets SVG, whatever its ending, so it is for the caller to ask
// IsPictureName first.
std::string PictureDocument(const LayoutPicture& picture, const std::string& path) {
  return IsHtmlName(path) ? HtmlDocument(picture) : SvgDocument(picture);
}
