// An RDK image as YAML text and back: every byte kept, edits that change exactly their bytes
// and the checksum bytes that cover them, named fields of every type, and every refusal with
// the line it names.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codeplug_text.h"
#include "field_names.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"

namespace {

using rdk::Bytes;

// The text is passed by value and returned edited, so callers can chain edits. The match has to be
// unique, or an edit could land in another block that holds the same bytes. With from missing, the
// check is reported and replace at npos then throws std::out_of_range, which ends the test.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " is not unique";
  return text.replace(at, from.size(), to);
}

// The line (from 1) where from starts in text.
int LineOf(const std::string& text, const std::string& from) {
  const size_t at = text.find(from);
  // Counts the newlines before the match, so a match in the first line gives 1. When from occurs
  // more than once, the first occurrence counts.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Compares position by position over a's length only, so b has to be at least as long as a.
// Callers compare the whole set, so one extra changed byte fails a test just as a missing one
// does.
std::set<uint32_t> Differing(const Bytes& a, const Bytes& b) {
  std::set<uint32_t> at;
  for (uint32_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      at.insert(i);
    }
  }
  return at;
}

// Every block checksum the builder made and the three section checksums hold.
void ExpectChecksumsRight(const rdk::Image& layout, const Bytes& bytes) {
  for (const rdk::Checksum& sum : layout.checksums) {
    // A block checksum is right when it and the bytes it covers add up to 0x5A modulo 256. Covered
    // bytes adding up to 0x60, for example, need the checksum 0xFA, as 0x60 + 0xFA = 0x15A.
    uint8_t total = bytes[sum.position];
    for (uint32_t at : sum.covered) {
      total = static_cast<uint8_t>(total + bytes[at]);
    }
    EXPECT_EQ(total, 0x5A) << "block checksum at " << sum.position;
  }
  // Section checksums are checked by sealing a copy again: if they were right already, sealing
  // changes nothing and the copy still equals the bytes given.
  rdk::Image sealed = layout;
  sealed.bytes = bytes;
  rdk::SealSections(sealed);
  EXPECT_EQ(sealed.bytes, bytes) << "a section checksum is wrong";
}

rdk::Image WithoutSection3Checksum() {
  rdk::ImageSpec spec = rdk::EveryForm();
  spec.section3Checksum = false;
  return rdk::Build(spec);
}

// A wrong record checksum in block 0x8001 and a wrong section 2 checksum.
rdk::Image WithWrongChecksums() {
  rdk::Image image = rdk::Build(rdk::EveryForm());
  // The order matters. The record checksum is spoiled before sealing, so section 1's checksum is
  // right over the wrong byte. Section 2's checksum, the byte just below section 3, is flipped
  // after sealing, or SealSections would put it right again.
  image.bytes[0x25] ^= 0x11;
  rdk::SealSections(image);
  image.bytes[image.section3Start - 1] ^= 0x01;
  return image;
}

TEST(CodeplugTextTest, AnUneditedExportImportsByteForByte) {
  rdk::ImageSpec trailing = rdk::EveryForm();
  trailing.trailerInSection2 = true;
  const std::vector<Bytes> images = {
      rdk::Build(rdk::EveryForm()).bytes, WithoutSection3Checksum().bytes,
      WithWrongChecksums().bytes, rdk::Build(trailing).bytes,
      ReadImageFile(ZERVANE_SAMPLE_DIR "/sample-rdk.srec", std::nullopt).ranges.at(0).bytes};
  for (const Bytes& image : images) {
    // No names are given here, so the text holds no named fields and the plain bytes alone have to
    // carry the image.
    const std::string text = ExportCodeplugText(image, nullptr);
    EXPECT_EQ(ImportCodeplugText(text, nullptr), image) << text;
  }
}

// Images whose layout the builder would never make: every byte of the every-form image
// changed in turn. Each that is still an RDK image comes back from its text byte for byte,
// and a text with a line taken out is refused or read, never more.
TEST(CodeplugTextTest, OddLayoutsRoundTripAndDamagedTextIsRefused) {
  const Bytes original = rdk::Build(rdk::EveryForm()).bytes;
  for (size_t at = 0; at < original.size(); ++at) {
    // Two values for each position: 0xFF, the largest a count or address byte can hold, and the
    // byte with two of its bits flipped. A 0x01 is tried as 0xFF and as 0x45.
    for (const uint8_t value : {uint8_t{0xFF}, uint8_t(original[at] ^ 0x44)}) {
      Bytes image = original;
      image[at] = value;
      std::string text;
      try {
        text = ExportCodeplugText(image, nullptr);
      } catch (const CToolkitError&) {
        continue;  // no longer an RDK image, or one whose records hold its layout
      }
      try {
        // Once export has accepted an image, import has no excuse: a refusal of the text is a
        // failure just as a differing byte is. The plus sign prints the value as a number, not as
        // a character.
        ASSERT_EQ(ImportCodeplugText(text, nullptr), image) << "byte " << at << " = " << +value;
      } catch (const CTextFileError& error) {
        FAIL() << "byte " << at << " = " << +value << ": " << error.Placed();
      }
    }
  }
  const std::string text = ExportCodeplugText(original, nullptr);
  // Steps from line start to line start. The export has to end in a newline: then the last step
  // gives text.size() and the loop ends. Without it find would return npos, npos + 1 would wrap to
  // 0 and the loop would start over.
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
    std::string damaged = text;
    damaged.erase(start, text.find('\n', start) + 1 - start);
    try {
      // The result is not looked at, since some lines may be left out without harm. What is tested
      // is that nothing but CTextFileError comes out; another exception would escape and fail the
      // test.
      ImportCodeplugText(damaged, nullptr);
    } catch (const CTextFileError&) {
    }
  }
}

TEST(CodeplugTextTest, EditsChangeTheirBytesAndTheChecksumsThatCoverThem) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  std::string text = ExportCodeplugText(image.bytes, nullptr);
  // A record of 0x8001 (its record extra byte covers it), the packed bytes of 0x8002 (the
  // block extra byte), a record of block 8 (section 3's checksum) and a byte of section 1's
  // data after the fixed blocks (section 1's checksum).
  text = Replaced(text, "\"25 26 27 28\"", "\"25 99 27 28\"");
  // The pattern runs on into the id of the next block because Replaced needs a unique match, and
  // this ties the packed bytes to the block just before 0x8003.
  text = Replaced(text, "bytes: \"41 42\"\n  - id: 0x8003", "bytes: \"40 42\"\n  - id: 0x8003");
  text = Replaced(text, "- \"03\"", "- \"F3\"");
  const uint32_t gap = image.blocks[4].address + image.blocks[4].declaredSize;
  // The run's address is spelled out by hand, and the assert on gap ties it to the layout. If the
  // builder ever places the fifth block elsewhere, the test stops here instead of editing some
  // other run.
  const std::string gapRun = "{address: 0x0000" + std::string(gap < 0x70 ? "6D" : "??");
  ASSERT_EQ(gap, 0x6Du);
  const size_t run = text.find(gapRun);
  ASSERT_NE(run, std::string::npos);
  // The opening words and quote of the bytes key are 8 characters long, so this overwrites the two
  // hex digits of the run's first byte, which is the byte at gap.
  text.replace(text.find("bytes: \"", run) + 8, 2, "EE");

  const Bytes edited = ImportCodeplugText(text, nullptr);
  const rdk::Block& b8001 = image.BlockAt(image.fixedBlocks[1]);
  const rdk::Block& b8002 = image.BlockAt(image.fixedBlocks[2]);
  // Records in this list are 4 bytes and an extra byte, so record 1 starts 5 bytes after record 0
  // and its own extra byte is at record1 + 4.
  const uint32_t record1 = b8001.listStarts[0] + 5;
  const uint32_t block8 = image.BlockAt(image.directory[8]).listStarts[0];
  // Four edits, eight bytes: each changed byte and the one checksum that answers for it. The edits
  // in 0x8001 and 0x8002 do not disturb section 1's checksum, because a block byte and its
  // corrected extra byte still add up to the same total. Only the byte at gap, which no block
  // checksum covers, makes section 1's checksum move.
  const std::set<uint32_t> expected = {
      record1 + 1,
      record1 + 4,  // the byte, its record's extra
      b8002.listStarts[0],
      b8002.address + b8002.declaredSize - 1,  // packed byte, block extra
      block8 + 2,
      image.CodeplugSize(),  // section 3 and its sum
      gap,
      image.section1Length - 1};  // section 1 and its sum
  EXPECT_EQ(Differing(image.bytes, edited), expected);
  ExpectChecksumsRight(image, edited);
}

TEST(CodeplugTextTest, ChecksumsThatWereWrongAreLeftAsTheyWere) {
  const rdk::Image image = WithWrongChecksums();
  std::string text = ExportCodeplugText(image.bytes, nullptr);
  // Export marks a checksum that does not hold with right: false. Import needs that mark to tell a
  // checksum it must keep correct from one it must leave alone.
  EXPECT_NE(text.find("{block: 0x8001, address: 0x000025, right: false}"), std::string::npos);
  EXPECT_NE(text.find("{section: 2, address: 0x0000B7, right: false}"), std::string::npos);
  // Changes the byte at 0x24. Its record checksum at 0x25 was wrong and stays put, so the change
  // is not balanced inside the block and section 1's checksum at 0x72 has to take it up.
  text = Replaced(text, "\"21 22 23 24\"", "\"21 22 23 00\"");  // covered by the wrong one
  const size_t lead = text.find("bytes: \"", text.find("{address: 0x000075, "));
  text.replace(lead + 8, 2, "00");  // section 2's data before its first block
  const Bytes edited = ImportCodeplugText(text, nullptr);
  // Neither wrong checksum moves; section 1 is made right over the changed block sum.
  EXPECT_EQ(Differing(image.bytes, edited), (std::set<uint32_t>{0x24, 0x75, 0x72}));
  EXPECT_EQ(image.section1Length - 1, 0x72u);
}

// Three fields over one record of block 0x8001, and one field of each type.
TEST(CodeplugTextTest, NamedFieldsShowTheirValuesAndWriteThemBack) {
  // The fields cover the record 25 26 27 28 from its start. channel reads 25 26 with the low byte
  // first, 0x2625 = 9765; tone reads the high half of 27, which is 2; code reads the last byte.
  // Entries without a list find their record in list 0 here.
  const FieldNames names = ParseFieldNames(
      "channel: {block: 0x8001, field: 0, type: u16le}\n"
      "tone: {block: 0x8001, list: 0, field: 2, type: bits 4..7}\n"
      "code: {block: 0x8001, field: 3, type: hex 1}\n");
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  std::string text = ExportCodeplugText(image.bytes, &names);
  const std::string shown = "{bytes: \"25 26 27 28\", channel: 9765, tone: 2, code: \"28\"}";
  ASSERT_NE(text.find(shown), std::string::npos) << text;
  // The bytes text is left as it was and only the fields change, so a changed field has to win
  // over the old bytes beside it. The new values are given once in hex and once in decimal.
  text = Replaced(text, shown, "{bytes: \"25 26 27 28\", channel: 0x1234, tone: 15, code: \"28\"}");
  const Bytes edited = ImportCodeplugText(text, &names);
  const uint32_t record1 = image.BlockAt(image.fixedBlocks[1]).listStarts[0] + 5;
  // 0x1234 is stored low byte first as 34 12. Writing 15 to bits 4..7 turns 27 into F7, so the low
  // half, which belongs to no field, keeps its 7.
  EXPECT_EQ(Bytes(edited.begin() + record1, edited.begin() + record1 + 4),
            (Bytes{0x34, 0x12, 0xF7, 0x28}));
  // Section 1's checksum is not in the set: the record and its new extra byte add up to what they
  // did before.
  EXPECT_EQ(Differing(image.bytes, edited),
            (std::set<uint32_t>{record1, record1 + 1, record1 + 2, record1 + 4}));
  ExpectChecksumsRight(image, edited);
  // The same text without the names: the fields are keys it does not know.
  EXPECT_THROW(ImportCodeplugText(text, nullptr), CTextFileError);
}

// One row of the codec table: a type as a names file spells it, decoded from bytes and then
// overwritten with value. The two halves are independent, so a row whose bytes are no value of the
// type can still test the writing.
struct CodecCase {
  const char* type;
  Bytes bytes;        // the field's bytes before
  const char* shown;  // as export shows them ("" when they are no value of the type)
  const char* value;  // written back
  Bytes after;
};

TEST(CodeplugTextTest, EveryFieldTypeDecodesAndEncodes) {
  // Bit fields count from the lowest bit of the first byte and may cross into the next. In bits
  // 6..9, the bytes 40 FD are 0xFD40; shifted down by 6 and cut to 4 bits that is 5. Writing 10
  // gives 0xFE80, stored as 80 FE, with the bits around it kept. Short bcd values are filled with
  // zeros on the left, short ascii on the right; a digit above 9 or a control character makes the
  // bytes no value.
  const CodecCase cases[] = {
      {"u8", {0x7F}, "127", "255", {0xFF}},
      {"u16le", {0x34, 0x12}, "4660", "0xBEEF", {0xEF, 0xBE}},
      {"u16be", {0x12, 0x34}, "4660", "1", {0x00, 0x01}},
      {"u32le", {1, 0, 0, 0x80}, "2147483649", "0x01020304", {4, 3, 2, 1}},
      {"u32be", {0x80, 0, 0, 1}, "2147483649", "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"bcd 2", {0x01, 0x23}, "0123", "98", {0x00, 0x98}},
      {"bcd 1", {0x1A}, "", "7", {0x07}},
      {"ascii 4", {'A', 'B', 0, 0}, "AB", "WXYZ", {'W', 'X', 'Y', 'Z'}},
      {"ascii 3", {'A', 1, 'B'}, "", "Q", {'Q', 0, 0}},
      {"bits 3..5", {0xFF}, "7", "2", {0xD7}},
      {"bits 6..9", {0x40, 0xFD}, "5", "10", {0x80, 0xFE}},
      {"hex 2", {0xAB, 0x01}, "AB 01", "ff 00", {0xFF, 0x00}},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.type);
    const FieldNames names =
        ParseFieldNames(std::string("f: {block: 1, field: 0, type: ") + c.type + "}");
    const NamedField& field = names.fields.at(0);
    // Has to stop the test here: DecodeField and EncodeField get a bare pointer and no size, so a
    // type longer than the row's bytes would run past the vector.
    ASSERT_EQ(field.type.length, c.bytes.size());
    const std::optional<FieldValue> value = DecodeField(field, c.bytes.data());
    EXPECT_EQ(value ? (value->isText ? value->text : std::to_string(value->number)) : "", c.shown);
    Bytes bytes = c.bytes;
    try {
      EncodeField(field, YAML::Load(std::string("\"") + c.value + "\""), bytes.data());
    } catch (const CTextFileError& error) {
      ADD_FAILURE() << error.Placed();
    }
    EXPECT_EQ(bytes, c.after);
  }
}

TEST(CodeplugTextTest, AValueThatDoesNotFitItsTypeIsRefused) {
  // The doubled backslash leaves an escape for the YAML parser, which turns it into the control
  // character 1 inside the quotes, so the ascii row tests a character and not four letters.
  const std::pair<const char*, const char*> cases[] = {
      {"u8", "256"},    {"u16le", "-1"},  {"u32be", "4294967296"}, {"bits 0..2", "8"},
      {"bcd 1", "123"}, {"bcd 2", "12a"}, {"ascii 2", "ABC"},      {"ascii 4", "\\x01"},
      {"hex 2", "01"},  {"hex 1", "GG"},  {"u16be", "ten"},
  };
  for (const auto& [type, value] : cases) {
    SCOPED_TRACE(std::string(type) + " = " + value);
    const FieldNames names = ParseFieldNames(std::string("f: {block: 1, type: ") + type + "}");
    Bytes bytes(names.fields.at(0).type.length);
    const YAML::Node node = YAML::Load(std::string("\n  \"") + value + "\"");
    try {
      EncodeField(names.fields.at(0), node, bytes.data());
      ADD_FAILURE() << "taken";
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    } catch (const CTextFileError& error) {
      EXPECT_EQ(error.Line(), 2);
      EXPECT_EQ(error.Column(), 3);
    }
    EXPECT_EQ(bytes, Bytes(bytes.size(), 0)) << "a refused value changed the bytes";
  }
}

TEST(CodeplugTextTest, ANamesFileWithAFaultIsRefusedAtItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"a: {block: 1, type: u8}\nb: {block: 1, type: u7}\n", "not a field type"},
      {"a: {block: 1, type: u8}\na: {block: 2, type: u8}\n", "named twice"},
      {"a: {block: 1, type: u8}\nb: {block: 1, type: u8, colour: 3}\n", "unknown key colour"},
      {"a: {block: 1, type: u8}\nb: {type: u8}\n", "needs block"},
      {"a: {block: 1, type: u8}\nbytes: {block: 1, type: u8}\n", "not a field name"},
      {"a: {block: 1, type: u8}\nb: {block: 1, type: bits 5..2}\n", "bits A..B"},
      {"a: {block: 1, type: u8}\nb: {block: 1, type: bits 60..64}\n", "bits A..B"},
      {"a: {block: 1, type: u8}\nb: {block: 0x10000, type: u8}\n", "up to 65535"},
      {"a: {block: 1, type: u8}\nb: {block: 1, type: [u8\n", ""},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    try {
      ParseFieldNames(text);
      ADD_FAILURE() << "taken";
    } catch (const CTextFileError& error) {
      // At least 2, not exactly 2: the unclosed bracket in the last row runs to the end of the
      // text, so the parser may notice it further on.
      EXPECT_GE(error.Line(), 2);
      EXPECT_NE(error.Text().find(words), std::string::npos) << error.Text();
    }
  }
}

// One edit import must refuse. The mark is looked up in the changed text, since an edit can add
// lines and shift the ones below it, and it has to occur first on the line the error should name.
struct Refusal {
  const char* what;
  std::function<std::string(const std::string&)> change;
  const char* mark;  // where the line named starts
  const char* words;
};

TEST(CodeplugTextTest, ChangesImportCannotMakeAreRefusedAtTheirLine) {
  const rdk::Image image = rdk::Build(rdk::EveryForm());
  const FieldNames names = ParseFieldNames("small: {block: 0x8000, field: 1, type: u8}\n");
  const std::string text = ExportCodeplugText(image.bytes, &names);
  auto replacing = [](const char* from, const char* to) {
    // The pointers are captured, not copies of the text. That holds because the callers pass
    // string literals, which live as long as the program.
    return [from, to](const std::string& t) { return Replaced(t, from, to); };
  };
  // The line named is not always the line edited. A bracket left open after size is noticed on the
  // next line, at lists. A run moved from 0x000000 to 0x000001 now reaches 0x000010 as well, so
  // the run that rightly starts there is the one refused as given twice. A surplus record is
  // reported where its list's records begin.
  const Refusal refusals[] = {
      {"a header byte", replacing("\"00 73 32", "\"00 73 99"), "bytes: \"00 73 99",
       "layout bytes changed"},
      {"a checksum byte",
       [](const std::string& t) {
         // Looks forward to the check key and then back to the nearest bytes key before it, so the
         // byte overwritten belongs to the same run as the check.
         const size_t at = t.find("check:", t.find("{address: 0x000072"));
         std::string changed = t;
         changed.replace(t.rfind("bytes: \"", at) + 8, 2, "00");
         return changed;
       },
       "{address: 0x000072", "layout bytes changed"},
      {"a layout run without its check",
       [](const std::string& t) {
         const size_t at = t.find(", check:", t.find("{address: 0x000072"));
         // Erases up to but not including the closing brace, so the text stays valid YAML and the
         // refusal is about the absent key, not about syntax.
         return std::string(t).erase(at, t.find('}', at) - at);
       },
       "{address: 0x000072", "no check:"},
      {"a block's size", replacing("size: 24", "size: 25"), "size: 25", "does not change"},
      {"a block's address", replacing("address: 0x00001E\n", "address: 0x00001F\n"),
       "address: 0x00001F", "does not change"},
      {"a record more", replacing("- \"01\"", "- \"01\"\n          - \"01\""), "- \"01\"",
       "record count"},
      {"a record one byte short", replacing("\"25 26 27 28\"", "\"25 26 27\""), "\"25 26 27\"",
       "4 bytes; this one has 3"},
      {"a packed list one byte long", replacing("\"E4 E5\"", "\"E4 E5 E6\""), "\"E4 E5 E6\"",
       "bit-packed list is 2 bytes"},
      {"a hex byte that is not one", replacing("\"A9 AA\"", "\"A9 AG\""), "\"A9 AG\"", "not one"},
      {"an unknown key", replacing("    size: 9\n", "    size: 9\n    colour: red\n"), "    colour",
       "unknown key colour"},
      {"a named field too large", replacing("small: 2}", "small: 256}"), "small: 256",
       "from 0 to 255"},
      {"YAML that does not parse", replacing("    size: 9\n", "    size: [9\n"), "    lists", ""},
      {"a missing run of other", replacing("{address: 0x000000, ", "{address: 0x000001, "),
       "{address: 0x000010", "given twice"},
      {"a section checksum moved",
       replacing("{section: 1, address: 0x000072", "{section: 1, address: 0x000071"), "{section: 1",
       "no section checksum"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const std::string changed = refusal.change(text);
    try {
      ImportCodeplugText(changed, &names);
      ADD_FAILURE() << "taken";
    } catch (const CTextFileError& error) {
      EXPECT_EQ(error.Line(), LineOf(changed, refusal.mark)) << error.Placed();
      EXPECT_NE(error.Text().find(refusal.words), std::string::npos) << error.Text();
    }
  }
}

}  // namespace
