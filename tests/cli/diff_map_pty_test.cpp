// zervane diff and zervane map run as a user runs them: over RDK and plain files, against
// the simulated radio inside the program, and their pictures opened by real renderers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rdk_blocks.h"
#include "support/program_run.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/image_file.hpp"

#if defined(ZERVANE_PICTURE_CHECKS)
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the real program as a child process on files in a folder of the test's own. The image is a
// member and so is built before SetUp saves it as original, which the tests then compare with
// edited copies.
class DiffMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep apart tests that run at the same time, so one test's
    // TearDown cannot remove the files of another.
    folder = fs::temp_directory_path() /
             ("zervane-diff-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
    original = Save("radio.srec", image.bytes);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }
  std::string Save(const std::string& name, const rdk::Bytes& bytes) const {
    // One range starting at address 0, so an offset into the image bytes is also the address the
    // program reports.
    WriteImageFile(Path(name), ImageFormat::kSRecord, {ImageRange{0, bytes}});
    return Path(name);
  }
  static ProgramResult Zervane(const std::vector<std::string>& args) {
    return RunProgram(ZERVANE_PROGRAM, args);
  }

  rdk::Image image = rdk::Build(rdk::EveryForm());
  fs::path folder;
  std::string original;
};

TEST_F(DiffMapTest, AFieldWriteIsPlacedAndAHeaderChangeIsAGeometryDifference) {
  const std::string edited = Path("edited.srec");
  // The field argument gives block, list, record and offset, then the new bytes. The report
  // checked below has to lead back to the same four numbers.
  ASSERT_EQ(Zervane({"edit", original, "--field", "0x8001:0:2:0=0A0B", "-o", edited}).status, 0);
  rdk::Bytes counted = image.bytes;
  // Only the count changes and the records stay, so the two files disagree about where things lie,
  // not just about what they hold. The checksums are left unrepaired, and the file must still be
  // compared.
  counted[image.directory[10] + 5] = 0;  // list 0's record count of a section-3 block
  const std::string recounted = Save("recounted.srec", counted);

  const ProgramResult field = Zervane({"diff", original, edited, "--json"});
  const ProgramResult fieldText = Zervane({"diff", original, edited});
  const ProgramResult geometry = Zervane({"diff", original, recounted});
  const ProgramResult mapped = Zervane({"diff", original, edited, "--map", Path("changes.svg")});

  // Status 4 means that the files differ, and it comes with a full report. The assert stops the
  // test before json::parse meets the output of a failed run.
  ASSERT_EQ(field.status, 4) << field.err;
  const json report = json::parse(field.out);
  EXPECT_EQ(report["layout"], "rdk");
  EXPECT_FALSE(report["geometryDiffers"].get<bool>());
  const json& place = report["differences"][0]["place"];
  EXPECT_EQ(place["kind"], "record");
  EXPECT_EQ(place["block"], "0x8001");
  EXPECT_EQ(place["list"], 0);
  EXPECT_EQ(place["record"], 2);
  EXPECT_EQ(place["offset"], 0);
  EXPECT_EQ(report["differences"][0]["length"], 2);
  EXPECT_EQ(report["differences"][0]["b"], "0A0B");
  // The edit also corrected the record's extra byte, which is a second difference with a place of
  // its own.
  EXPECT_EQ(report["differences"][1]["place"]["kind"], "record-extra");
  for (const char* side : {"a", "b"}) {
    EXPECT_EQ(report["checksums"][side].size(), 3u);
    // The edited side holds too: the record and its corrected extra byte add up as before, so the
    // first section checksum needed no change.
    EXPECT_TRUE(report["checksums"][side][0]["right"].get<bool>());
  }
  EXPECT_EQ(fieldText.status, 4);
  EXPECT_TRUE(Contains(fieldText.out, "block 0x8001, list 0, record 2, bytes 0-1"))
      << fieldText.out;
  EXPECT_TRUE(Contains(fieldText.out, "Section checksums:")) << fieldText.out;

  EXPECT_EQ(mapped.status, 4) << mapped.err;
  std::ifstream drawn(Path("changes.svg"));
  const std::string svg((std::istreambuf_iterator<char>(drawn)), std::istreambuf_iterator<char>());
  // The boxes are numbered from 0 like the entries in the JSON report, so the two differences
  // found above have to appear as two boxes.
  EXPECT_TRUE(Contains(svg, "id=\"box-difference-0\"")) << svg.substr(0, 400);
  EXPECT_TRUE(Contains(svg, "id=\"box-difference-1\""));

  EXPECT_EQ(geometry.status, 4) << geometry.err;
  EXPECT_TRUE(Contains(geometry.out, "block 10, list 0 record count (geometry)")) << geometry.out;
  EXPECT_TRUE(Contains(geometry.out, "The geometry differs")) << geometry.out;
}

TEST_F(DiffMapTest, ExitStatusesSaySameDifferentOrAFileProblem) {
  const std::string plain = Path("plain.bin");
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end: 4 bytes, a space and 5 letters make 10. The stream is a temporary, so the file is closed
  // before the program opens it.
  std::ofstream(plain, std::ios::binary) << std::string("\x00\x01\xFE\xFF plain", 10);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The statuses are 0 for equal, 4 for different, 3 for a file that cannot be used and 2 for
  // wrong arguments. The plain file shows the step between 4 and 3: it compares as bytes, but with
  // --rdk it has to be an RDK image. One file alone and two files with a port are refused alike,
  // as diff takes exactly two sides.
  const Case cases[] = {
      {{"diff", original, original}, 0, "The same"},
      {{"diff", original, plain}, 4, "only in A"},
      {{"diff", original, plain, "--rdk"},
       3,
       "plain.bin is not an RDK codeplug image: its header puts section 3 at 0x0001FF"},
      {{"diff", original, Path("missing.srec")}, 3, "cannot open"},
      {{"diff", original}, 2, "give a second file or --port PORT"},
      {{"diff", original, original, "--port", "sim"}, 2, "give a second file or --port PORT"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Zervane(c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back() << "\n" << result.out << result.err;
    EXPECT_TRUE(Contains(result.out + result.err, c.says)) << result.out << result.err;
  }
}

// What the radio holds once the file is written, its trailer byte 0 included, is the file as
// diff --port and verify see it.
TEST_F(DiffMapTest, TheRadioHoldingTheFileShowsNoDifference) {
  const std::string memory = Path("memory.srec");
  // The simulated radio lives only as long as the program run, so its memory is saved to a file
  // and the later runs load it through the port name sim: followed by that path.
  ASSERT_EQ(Zervane({"write", original, "--port", "sim", "--yes", "--sim-save", memory}).status, 0);
  const std::string port = "sim:" + memory;
  EXPECT_EQ(Zervane({"verify", original, "--port", port}).status, 0);
  const ProgramResult same = Zervane({"diff", original, "--port", port, "--json", "--quiet"});
  rdk::Bytes other = image.bytes;
  // Offset 30 is address 0x00001E, the one line expected in the report. It shows that the equal
  // result above comes from a real comparison.
  other[30] ^= 0x01;
  const ProgramResult differs = Zervane({"diff", Save("other.srec", other), "--port", port});

  ASSERT_EQ(same.status, 0) << same.err;
  const json report = json::parse(same.out);
  EXPECT_TRUE(report["equal"].get<bool>());
  EXPECT_EQ(report["b"]["source"], "radio");
  EXPECT_EQ(report["comparedBytes"], image.bytes.size());
  EXPECT_EQ(differs.status, 4) << differs.err;
  EXPECT_TRUE(Contains(differs.out, "0x00001E  1 byte")) << differs.out;
}

// The program's path as the shell would find it, or empty.
std::string FindOnPath(const std::string& name) {
  // With PATH unset, the usual two system folders are searched.
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The limit is included so that the part after the last colon is searched too. For /a:/b, of
  // length 5, the parts start at 0 and 3; the end of the last is cut to 5, start becomes 6 and the
  // loop ends.
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return "";
}

// The ids of every block of the image as the program names them.
std::vector<std::string> BlockIds(const rdk::Image& image) {
  std::vector<std::string> ids;
  for (uint32_t i = 0; i < image.fixedBlocks.size(); ++i) {
    ids.push_back(BlockId(RdkBlock::kFirstFixedBlock + i));
  }
  for (uint32_t i = 0; i < image.directory.size(); ++i) {
    // A zero in the directory means that no block has this index, so the page has nothing to show
    // for it. The fixed blocks come from their own table and have ids counted on from
    // kFirstFixedBlock.
    if (image.directory[i] != 0) {
      ids.push_back(BlockId(i));
    }
  }
  return ids;
}

TEST_F(DiffMapTest, TheHtmlPageRendersInChromiumWithoutAConsoleErrorAndHoldsEveryBlock) {
  const std::string chromium = FindOnPath("chromium");
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed";
  }
  const std::string page = Path("radio.html");
  ASSERT_EQ(Zervane({"map", original, "-o", page}).status, 0);
  // The profile goes into the test folder, so the browser neither reads nor changes the user's
  // own. Logging to stderr lets the test see the messages of the page's console, and --dump-dom
  // prints the document as the scripts left it, so blocks drawn by script can be found in the
  // output.
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--user-data-dir=" + Path("profile"),
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--dump-dom",
                                   "file://" + page};
  if (geteuid() == 0) {
    args.insert(args.begin(), "--no-sandbox");  // Chromium refuses to run as root otherwise
  }
  const ProgramResult shown = RunProgram(chromium, args);

  ASSERT_EQ(shown.status, 0) << shown.err;
  // Console messages appear in the browser's log with this word. An error there would not change
  // the exit status, so the log has to be searched.
  EXPECT_FALSE(Contains(shown.err, ":CONSOLE")) << shown.err;
  EXPECT_TRUE(Contains(shown.out, "data-ready=\"yes\"")) << "the page's script did not finish";
  for (const std::string& id : BlockIds(image)) {
    EXPECT_TRUE(Contains(shown.out, "data-id=\"" + id + "\" data-kind=\"")) << id;
  }
}

#if defined(ZERVANE_PICTURE_CHECKS)

// A rectangle as the SVG states it, in whole units. The test uses them directly as pixels of the
// rendering, which works only while both have the same width.
struct SvgRect {
  int x = 0, y = 0, width = 0, height = 0;
  std::string fill;
};

// Searches depth first: the loop walks the siblings and the recursion their children, so calling
// it with the root covers the whole document. Returns null when no element has the id.
const xmlNode* FindById(const xmlNode* node, const std::string& id) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE) {
      xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("id"));
      // Compared before the release, because xmlGetProp hands back a copy that the caller must
      // free and value is gone after the next line.
      const bool found = value != nullptr && id == reinterpret_cast<const char*>(value);
      xmlFree(value);
      if (found) {
        return node;
      }
      if (const xmlNode* inner = FindById(node->children, id)) {
        return inner;
      }
    }
  }
  return nullptr;
}

std::string Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  // Copies the value before it is freed. A missing attribute reads as an empty string, on which
  // the std::stoi calls in RectById would throw.
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

SvgRect RectById(const xmlDoc* document, const std::string& id) {
  const xmlNode* node = FindById(xmlDocGetRootElement(document), id);
  if (node == nullptr) {
    ADD_FAILURE() << "no element " << id;
    // The failure is recorded and an empty rectangle returned, so the caller can go on and report
    // its other elements.
    return {};
  }
  return SvgRect{std::stoi(Attribute(node, "x")), std::stoi(Attribute(node, "y")),
                 std::stoi(Attribute(node, "width")), std::stoi(Attribute(node, "height")),
                 Attribute(node, "fill")};
}

struct Rendering {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;

  std::string HexAt(int x, int y) const {
    // Pixels lie row after row, 4 bytes each: x 2, y 1 in a picture 10 wide starts at byte (1 * 10
    // + 2) * 4 = 48. Nothing checks the range, so x and y have to lie inside the picture.
    const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
    // Exactly a hash sign, six digits and the closing zero. The digits come out in lower case,
    // which is why ExpectDrawn lowers the fill before comparing.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", pixel[0], pixel[1], pixel[2]);
    return text;
  }
};

Rendering ReadPng(const std::string& path) {
  png_image png{};
  // libpng's simplified reader refuses an image whose version is not set, so this comes before the
  // read begins.
  png.version = PNG_IMAGE_VERSION;
  Rendering rendering;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << png.message;
    return rendering;
  }
  // The format is chosen between the two read calls. PNG_IMAGE_SIZE depends on it, so the buffer
  // must be sized after this line; the row stride of 0 below then means rows packed without gaps,
  // as HexAt expects.
  png.format = PNG_FORMAT_RGBA;
  rendering.width = png.width;
  rendering.height = png.height;
  rendering.rgba.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, rendering.rgba.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "cannot decode " << path << ": " << png.message;
  }
  return rendering;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The map of a file, parsed, and its rendering by rsvg-convert.
struct RenderedMap {
  xmlDoc* document = nullptr;
  Rendering rendering;

  // The map owns its parsed document. It must not be copied, or both copies would free it; a map
  // that was never filled has a null document, which xmlFreeDoc accepts.
  ~RenderedMap() { xmlFreeDoc(document); }
  // Whether the rendering has the element's fill inside its edges, where its geometry puts it.
  void ExpectDrawn(const std::string& id, int insetY) const {
    const SvgRect rect = RectById(document, id);
    const std::string fill = Lower(rect.fill);
    // Two points are tested so that a box of the wrong size shows: the middle near the top and the
    // left near the bottom. A box at 10, 20 of 40 by 12 with inset 2 is sampled at 30, 22 and 11,
    // 29.
    EXPECT_EQ(rendering.HexAt(rect.x + rect.width / 2, rect.y + insetY), fill) << id;
    EXPECT_EQ(rendering.HexAt(rect.x + 1, rect.y + rect.height - 1 - insetY), fill) << id;
  }
};

TEST_F(DiffMapTest, TheSvgParsesAndRendersBandsBlocksAndAWrongChecksumWhereItsGeometryPutsThem) {
  const std::string renderer = FindOnPath("rsvg-convert");
  if (renderer.empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed";
  }
  rdk::Bytes spoiled = image.bytes;
  spoiled[image.section2Start + image.section2Length - 1] ^= 0x10;  // section 2's checksum
  RenderedMap maps[2];
  const std::string files[2] = {original, Save("spoiled.srec", spoiled)};
  for (int i = 0; i < 2; ++i) {
    const std::string svg = Path("map" + std::to_string(i) + ".svg");
    const std::string png = Path("map" + std::to_string(i) + ".png");
    ASSERT_EQ(Zervane({"map", files[i], "-o", svg}).status, 0);
    ASSERT_EQ(RunProgram(renderer, {svg, "-o", png}).status, 0);
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    maps[i].document = xmlReadFile(svg.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(maps[i].document, nullptr) << "the SVG does not parse as XML";
    const xmlNode* root = xmlDocGetRootElement(maps[i].document);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    maps[i].rendering = ReadPng(png);
    // The widths have to agree, because ExpectDrawn uses SVG coordinates as pixel positions; a
    // scaled rendering would put the samples elsewhere.
    ASSERT_EQ(std::to_string(maps[i].rendering.width), Attribute(root, "width"));
  }
  const RenderedMap& map = maps[0];
  // A band shows above the boxes on it; a box and a mark have their colour inside their edges.
  map.ExpectDrawn("band-section-1", 2);
  map.ExpectDrawn("band-section-3", 2);
  map.ExpectDrawn("box-0x8001", 2);
  map.ExpectDrawn("box-" + BlockId(10), 2);
  map.ExpectDrawn("box-checksum-2", 0);
  maps[1].ExpectDrawn("box-checksum-2", 0);
  // ExpectDrawn has shown that each mark has the fill its own SVG states, so comparing the two
  // stated fills is enough to show that the pictures differ.
  EXPECT_NE(RectById(maps[1].document, "box-checksum-2").fill,
            RectById(map.document, "box-checksum-2").fill)
      << "a wrong checksum is drawn as a right one";
}

#endif

}  // namespace
