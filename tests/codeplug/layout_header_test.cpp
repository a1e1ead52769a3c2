// The RDK header and directory read from the image buffer: the fields, the capacity rule,
// block identifiers, and images cut short or pointing past their end.
#include <gtest/gtest.h>

#include <cstring>

#include "codeplug/codeplug.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"

namespace {

using rdk::Bytes;
using rdk::PutWord;

const rdk::Image& EveryForm() {
  static const rdk::Image image = rdk::Build(rdk::EveryForm());
  return image;
}

TEST(LayoutHeaderTest, TheParseFillsEveryFieldOfTheDescribedImage) {
  for (bool flag : {true, false}) {
    rdk::ImageSpec spec = rdk::EveryForm();
    spec.section3Checksum = flag;
    const rdk::Image image = rdk::Build(spec);
    CCodeplug codeplug;
    ASSERT_TRUE(LoadRdk(codeplug, image.bytes)) << flag;
    LayoutInfo info{};
    ASSERT_TRUE(codeplug.GetLayoutInfo(info));
    EXPECT_EQ(info.Section1Length, image.section1Length);
    EXPECT_EQ(info.Section2Start, image.section1Length);
    EXPECT_EQ(info.Section2Length, image.section2Length);
    EXPECT_EQ(info.Section3Start, image.section3Start);
    EXPECT_EQ(info.Section3Length, image.section3Length);
    EXPECT_EQ(info.TrailerAddress, image.trailerAddress);
    EXPECT_EQ(info.ReadOnlyOffset, image.readOnlyOffset);
    EXPECT_EQ(info.DirectoryOffset, static_cast<int32_t>(image.directoryAddress + 2));
    EXPECT_EQ(info.DirectoryCount, image.directory.size());
    EXPECT_EQ(info.Section3Checksum, flag ? 1 : 0);
    // From the buffer the size never counts the checksum byte after section 3.
    EXPECT_EQ(info.CodeplugSize, image.CodeplugSize());
  }
}

TEST(LayoutHeaderTest, SectionThreeMustEndBeforeTheLastByteOfTheBuffer) {
  // Grow section 3's data until the codeplug size is a multiple of 32: a buffer of exactly
  // that size has no byte after section 3, one piece more has.
  rdk::ImageSpec spec = rdk::EveryForm();
  while (rdk::Build(spec).CodeplugSize() % 32 != 0) {
    ++spec.section3Data;
  }
  const rdk::Image image = rdk::Build(spec);
  struct Case {
    uint32_t length;
    bool parses;
  };
  for (const Case& c : {Case{image.CodeplugSize(), false}, Case{image.CodeplugSize() + 1, true},
                        Case{image.CodeplugSize() - 1, false}}) {
    const Bytes cut(image.bytes.begin(), image.bytes.begin() + c.length);
    CCodeplug codeplug;
    EXPECT_EQ(LoadRdk(codeplug, cut), c.parses) << c.length;
  }
}

TEST(LayoutHeaderTest, ImagesCutShortOrPointingPastTheirEndDoNotParse) {
  const rdk::Image& image = EveryForm();
  struct Case {
    const char* name;
    void (*damage)(Bytes&, const rdk::Image&);
  };
  const Case cases[] = {
      {"no bytes", [](Bytes& b, const rdk::Image&) { b.clear(); }},
      {"ten bytes", [](Bytes& b, const rdk::Image&) { b.resize(10); }},
      {"cut before the directory",
       [](Bytes& b, const rdk::Image& i) { b.resize(i.section3Start + 8); }},
      // Cut short by a few bytes: the zeros that pad the buffer to whole pieces must not
      // stand in for the bytes the caller never gave.
      {"section 3 ending at the last byte",
       [](Bytes& b, const rdk::Image& i) { b.resize(i.CodeplugSize()); }},
      {"without the byte after section 3's length",
       [](Bytes& b, const rdk::Image& i) { b.resize(i.section3Start + 3); }},
      {"without section 3's directory address",
       [](Bytes& b, const rdk::Image& i) { b.resize(i.section3Start + 6); }},
      {"section 1 length past the end", [](Bytes& b, const rdk::Image&) { PutWord(b, 0, 0xFFFF); }},
      {"section 2 length past the end",
       [](Bytes& b, const rdk::Image& i) { PutWord(b, i.section2Start, 0xFFF0); }},
      {"section 3 length past the end",
       [](Bytes& b, const rdk::Image& i) { PutWord(b, i.section3Start + 2, 0xFFFF); }},
      {"directory past the end",
       [](Bytes& b, const rdk::Image& i) { PutWord(b, i.section3Start + 6, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = image.bytes;
    c.damage(bytes, image);
    CCodeplug codeplug;
    EXPECT_FALSE(LoadRdk(codeplug, bytes)) << c.name;
    LayoutInfo info{};
    info.CodeplugSize = 0xABCD;
    EXPECT_FALSE(codeplug.GetLayoutInfo(info)) << c.name;
    EXPECT_EQ(info.CodeplugSize, 0xABCDu) << c.name;  // untouched
  }
}

TEST(LayoutHeaderTest, ADirectoryEntryBeyondTheBufferResolvesToNothing) {
  rdk::Image image = rdk::Build(rdk::EveryForm());
  // A count far beyond the entries: the reads past the buffer fail instead of wandering.
  PutWord(image.bytes, image.directoryAddress, 0x7FFF);
  CCodeplug codeplug;
  ASSERT_TRUE(LoadRdk(codeplug, image.bytes));
  EXPECT_EQ(codeplug.ResolveBlockId(0x7FFE), 0u);
  EXPECT_EQ(codeplug.ResolveBlockId(8), image.directory[8]);
}

}  // namespace
