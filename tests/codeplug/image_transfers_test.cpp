// The codeplug's buffers and its file and memory transfers, on the scripted port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "files/files_fixture.h"
#include "files/srecord.h"
#include "support/raised_error.h"
#include "support/rdk_image.h"
#include "support/scripted_serial.h"

namespace {

// While set, nothrow array allocations of at least this many bytes fail: the codeplug's
// buffers are the only ones taken that way.
size_t g_refuseFrom = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuseFrom != 0 && size >= g_refuseFrom) {
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

class RefuseBuffersFrom {
 public:
  explicit RefuseBuffersFrom(size_t size) { g_refuseFrom = size; }
  ~RefuseBuffersFrom() { g_refuseFrom = 0; }
  RefuseBuffersFrom(const RefuseBuffersFrom&) = delete;
  RefuseBuffersFrom& operator=(const RefuseBuffersFrom&) = delete;
};

const Bytes kGoodWrite = SbepFrame(0x84);

Bytes Pattern(size_t size, uint8_t first = 1) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

struct FileRecord {
  uint32_t address;
  Bytes data;
};

// A write request as it went out on the line.
struct SentWrite {
  uint32_t address;
  Bytes data;
  bool operator==(const SentWrite&) const = default;
  friend void PrintTo(const SentWrite& write, std::ostream* out) {
    *out << std::hex << "write at 0x" << write.address << std::dec << " of " << write.data.size()
         << " bytes";
  }
};

std::vector<SentWrite> WritesIn(const std::vector<Bytes>& frames) {
  std::vector<SentWrite> writes;
  for (const Bytes& frame : frames) {
    // Long form: 0xFF, opcode, two length bytes, three address bytes, data, checksum.
    if (frame.size() >= 8 && frame[0] == 0xFF && frame[1] == 0x17) {
      const uint32_t address = frame[4] << 16 | frame[5] << 8 | frame[6];
      writes.push_back({address, Bytes(frame.begin() + 7, frame.end() - 1)});
    }
  }
  return writes;
}

// The writes that put image at consecutive 32-byte pieces from start.
std::vector<SentWrite> PiecesOf(const Bytes& image, uint32_t start) {
  std::vector<SentWrite> writes;
  for (size_t offset = 0; offset < image.size(); offset += 32) {
    writes.push_back({start + static_cast<uint32_t>(offset),
                      Bytes(image.begin() + offset, image.begin() + offset + 32)});
  }
  return writes;
}

const Bytes kFinishFrame = {0xF1, 0x10, 0xFE};

class ImageTransfersTest : public files_test::TempDirTest {
 protected:
  void SetUp() override {
    files_test::TempDirTest::SetUp();
    codeplug.SetLinkPort(5, 1);
    codeplug.SetStartAddress(0x4000);
    codeplug.SetLayoutFormat(0, 4096);
  }

  // An S-record file written by the project's writer, one line per record.
  std::string WriteFile(const std::string& name, const std::vector<FileRecord>& records) {
    const std::string path = Path(name);
    SRecord file(0);
    EXPECT_TRUE(file.Open(path.c_str(), FileModule::kModeWrite));
    for (const FileRecord& record : records) {
      Bytes data = record.data;
      EXPECT_TRUE(
          file.WriteSrec({data.data(), static_cast<uint32_t>(data.size()), record.address}, 1));
    }
    return path;
  }

  // A file of these records with the checksum of one of its lines spoiled.
  std::string SpoiledFile(const std::string& name, const std::vector<FileRecord>& records,
                          size_t line) {
    WriteFile(name, records);
    std::string text = Get(name);
    size_t end = std::string::npos;
    for (size_t i = 0; i <= line; ++i) {
      end = text.find('\n', end + 1);
    }
    text[end - 1] = text[end - 1] == '0' ? '1' : '0';
    Put(name, text);
    return Path(name);
  }

  // Records of size bytes each, one after the other from address.
  static std::vector<FileRecord> Contiguous(uint32_t address, size_t records, size_t size) {
    std::vector<FileRecord> out;
    for (size_t i = 0; i < records; ++i) {
      out.push_back({address + static_cast<uint32_t>(i * size),
                     Pattern(size, static_cast<uint8_t>(i * size + 1))});
    }
    return out;
  }

  CScriptedSerial& serial() { return platform.Serial; }

  void ExpectPortGivenBack() {
    EXPECT_EQ(platform.SerialHeld, 0);
    EXPECT_FALSE(serial().IsOpen);
    EXPECT_EQ(codeplug.Broker().LinkOpen, 0);
  }

  CScriptedPlatform platform;
  CPlatformScope scope{platform};
  files_test::MessageLog messages;
  CCodeplug codeplug;
};

TEST_F(ImageTransfersTest, AllocateImageSizesByTheTableAndRefusesAboveTheLargest) {
  struct Case {
    uint32_t requested;
    uint32_t size;
  };
  for (const Case& c : {Case{4095, 4096}, Case{4096, 8192}, Case{8192, 8192}, Case{262144, 262144},
                        Case{262145, 0}}) {
    ASSERT_EQ(codeplug.CopyImage(Pattern(64)), 1);
    const size_t shownBefore = messages.Shown().size();
    EXPECT_EQ(codeplug.AllocateImage(c.requested), c.size) << c.requested;
    EXPECT_EQ(codeplug.GetPaddedLength(), c.size) << c.requested;
    const ImageRecord* image = codeplug.GetImageBuffer();
    if (c.size == 0) {
      EXPECT_EQ(image, nullptr) << c.requested;
      ASSERT_EQ(messages.Shown().size(), shownBefore + 1);
      EXPECT_EQ(messages.Shown().back().text,
                "The buffer size is too large, will not be processed!");
      EXPECT_EQ(messages.Shown().back().style, os::kMbOk | os::kMbIconExclamation);
      continue;
    }
    EXPECT_EQ(messages.Shown().size(), shownBefore) << c.requested;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Length, c.size);
    EXPECT_TRUE(std::all_of(image->Data, image->Data + c.size, [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(ImageTransfersTest, AllocateForFileSizesByTheRoundedDataBytes) {
  struct Case {
    size_t dataBytes;
    uint32_t size;
  };
  for (const Case& c :
       {Case{4080, 4096}, Case{4081, 8192}, Case{8192, 16384}, Case{300000, 300000}}) {
    Bytes data = Pattern(c.dataBytes);
    const std::string path = Path("sized.s19");
    {
      SRecord out(0);
      ASSERT_TRUE(out.Open(path.c_str(), FileModule::kModeWrite));
      ASSERT_TRUE(out.WriteSrecData({data.data(), static_cast<uint32_t>(data.size()), 0}, 0));
    }
    SRecord file(0);
    ASSERT_TRUE(file.Open(path.c_str(), FileModule::kModeRead));
    EXPECT_EQ(codeplug.AllocateForFile(file), c.size) << c.dataBytes;
    EXPECT_EQ(codeplug.GetPaddedLength(), c.size) << c.dataBytes;
    ASSERT_NE(codeplug.GetImageBuffer(), nullptr);
    EXPECT_EQ(codeplug.GetImageBuffer()->Length, c.size);
  }
  EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(ImageTransfersTest, ReadFromRadioGivesThePortBackBeforeTheSizeMessage) {
  codeplug.SetLayoutFormat(0, 300000);
  // Notes how many holders the port had while the message was up.
  struct Probe {
    static int Shown(void* context, const char*, unsigned) {
      auto* seen = static_cast<std::pair<CScriptedPlatform*, int>*>(context);
      seen->second = seen->first->SerialHeld;
      return os::kIdOk;
    }
  };
  std::pair<CScriptedPlatform*, int> seen{&platform, -1};
  os::SetMessageHandler(&Probe::Shown, &seen);
  const CGenError error = RaisedError<CGenError>([&] { codeplug.ReadFromRadio(); });
  os::SetMessageHandler(nullptr, nullptr);
  EXPECT_STREQ(error.GetText(), "Unable to allocate memory for codeplug storage");
  EXPECT_EQ(seen.second, 0);  // shown, with the port already given back
  EXPECT_TRUE(serial().Frames.empty());
  ExpectPortGivenBack();
}

TEST_F(ImageTransfersTest, InitFromMemoryPadsToWholePiecesSoProgrammingSendsEveryByte) {
  const Bytes image = Pattern(100);
  EXPECT_TRUE(codeplug.InitFromMemory(image.data(), 100));
  EXPECT_EQ(codeplug.GetPaddedLength(), 128u);
  EXPECT_EQ(codeplug.GetChunkCount(), 4u);
  ASSERT_NE(codeplug.GetImageBuffer(), nullptr);
  EXPECT_EQ(codeplug.GetImageBuffer()->Length, 100u);

  serial().Then(ScriptedAnswer::Reply(SbepFrame(0x8C)));
  serial().Then(4, ScriptedAnswer::Reply(kGoodWrite));
  serial().Then(ScriptedAnswer::Ack());
  codeplug.ProgramRadio();
  Bytes padded = image;
  padded.resize(128, 0);
  EXPECT_EQ(WritesIn(serial().Frames), PiecesOf(padded, 0x4000));
}

TEST_F(ImageTransfersTest, InitFromMemoryRefusesWhatItCannotHold) {
  const Bytes tooLarge(262145, 0);
  const CGenError error =
      RaisedError<CGenError>([&] { codeplug.InitFromMemory(tooLarge.data(), 262145); });
  EXPECT_STREQ(error.GetText(), "Memory allocation new codeplug data failed");
  ASSERT_EQ(messages.Shown().size(), 1u);  // the size message came first
  EXPECT_EQ(messages.Shown()[0].text, "The buffer size is too large, will not be processed!");

  // Not an RDK image: section 1 claims more bytes than there are. The layout of the image
  // held before no longer describes what is held.
  const rdk::Image before = rdk::Build(rdk::EveryForm());
  codeplug.SetLayoutFormat(1, 0);
  ASSERT_TRUE(
      codeplug.InitFromMemory(before.bytes.data(), static_cast<uint32_t>(before.bytes.size())));
  Bytes notRdk = Pattern(100);
  notRdk[0] = 0xFF;
  EXPECT_STREQ(
      RaisedError<CGenError>([&] { codeplug.InitFromMemory(notRdk.data(), 100); }).GetText(),
      "Unable to initialize codeplug with RDK format");
  EXPECT_EQ(codeplug.GetLayoutParsed(), 0);

  // Cut short: the buffer's zero padding does not stand in for the byte after section 3,
  // nor for part of section 3's header.
  for (uint32_t length : {before.CodeplugSize(), before.section3Start + 5}) {
    EXPECT_STREQ(RaisedError<CGenError>([&] {
                   codeplug.InitFromMemory(before.bytes.data(), length);
                 }).GetText(),
                 "Unable to initialize codeplug with RDK format")
        << length;
  }
}

TEST_F(ImageTransfersTest, InitFromMemoryTakesAnRdkImageAndCopesWithHostileOnes) {
  const rdk::Image rdkImage = rdk::Build(rdk::EveryForm());
  codeplug.SetLayoutFormat(1, 0);
  EXPECT_TRUE(
      codeplug.InitFromMemory(rdkImage.bytes.data(), static_cast<uint32_t>(rdkImage.bytes.size())));
  EXPECT_EQ(codeplug.GetLayoutParsed(), 1);
  EXPECT_TRUE(codeplug.VerifyLayoutChecksums());

  // Garbled and truncated images either load or are refused with the format message.
  std::mt19937 random(99);
  for (int round = 0; round < 200; ++round) {
    Bytes hostile = rdkImage.bytes;
    for (int flips = 1 + random() % 4; flips > 0; --flips) {
      hostile[random() % hostile.size()] = static_cast<uint8_t>(random());
    }
    if (random() % 2 == 0) {
      hostile.resize(random() % (hostile.size() + 1));
    }
    try {
      codeplug.InitFromMemory(hostile.data(), static_cast<uint32_t>(hostile.size()));
    } catch (const CGenError& error) {
      EXPECT_STREQ(error.GetText(), "Unable to initialize codeplug with RDK format");
    }
  }
}

TEST_F(ImageTransfersTest, LoadFileTakesTheBaseAddressAndDataOfItsRecords) {
  const std::vector<FileRecord> records = Contiguous(0x2000, 3, 32);
  codeplug.LoadFile(WriteFile("load.s19", records).c_str());
  const ImageRecord* image = codeplug.GetImageBuffer();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Address, 0x2000u);
  EXPECT_EQ(image->Length, 96u);
  EXPECT_TRUE(std::equal(records[0].data.begin(), records[0].data.end(), image->Data));
  EXPECT_EQ(image->Data[95], 96);
  EXPECT_EQ(codeplug.GetPaddedLength(), 4096u);
  EXPECT_EQ(codeplug.GetChunkCount(), 128u);
  EXPECT_EQ(codeplug.GetWholeFileFlag(), 1);
  EXPECT_EQ(platform.SerialAcquires, 0);  // the radio is not touched
}

// A count record among the records, as srec_cat writes one, is skipped: the records after it
// are loaded too, not dropped as if the file ended there.
TEST_F(ImageTransfersTest, LoadFileReadsPastACountRecord) {
  const std::vector<FileRecord> records = Contiguous(0x2000, 3, 32);
  WriteFile("counted.s19", records);
  std::string text = Get("counted.s19");
  const size_t second = text.find('\n') + 1;
  text.insert(second, "S5030001FB\n");
  Put("counted.s19", text);
  codeplug.LoadFile(Path("counted.s19").c_str());
  const ImageRecord* image = codeplug.GetImageBuffer();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Address, 0x2000u);
  EXPECT_EQ(image->Length, 96u);
  EXPECT_TRUE(std::equal(records[2].data.begin(), records[2].data.end(), image->Data + 64));
}

TEST_F(ImageTransfersTest, LoadFileRefusesBadFilesAndKeepsTheImageItHeld) {
  const std::string missing = Path("missing.s19");
  const std::string invalid = SpoiledFile("invalid.s19", Contiguous(0, 3, 16), 0);
  const std::string damaged = SpoiledFile("damaged.s19", Contiguous(0, 3, 16), 1);
  const std::string gapped = WriteFile("gapped.s19", {{0x100, Pattern(16)}, {0x120, Pattern(16)}});
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {missing, "Unable to open codeplug file: " + missing},
      {invalid, "File " + invalid + " is not a valid SRecord file"},
      {damaged, "Error in reading codeplug file"},
      {gapped, "Error in reading codeplug file"},
  };
  const Bytes held = Pattern(64, 0x40);
  ASSERT_TRUE(codeplug.InitFromMemory(held.data(), 64));
  for (const Case& c : cases) {
    const CGenError error = RaisedError<CGenError>([&] { codeplug.LoadFile(c.path.c_str()); });
    EXPECT_EQ(error.GetErrorCode(), 3);
    EXPECT_EQ(error.GetText(), c.text);
    const ImageRecord* image = codeplug.GetImageBuffer();
    ASSERT_NE(image, nullptr) << c.path;
    EXPECT_TRUE(std::equal(held.begin(), held.end(), image->Data)) << c.path;
  }
}

TEST_F(ImageTransfersTest, WholeFileProgrammingWritesTheWholeBufferFromTheStartAddress) {
  const std::vector<FileRecord> records = Contiguous(0x2000, 4, 25);
  const std::string path = WriteFile("whole.s19", records);
  for (bool sendFinish : {false, true}) {
    CScriptedPlatform local;
    CPlatformScope localScope(local);
    CCodeplug plug;
    plug.SetLinkPort(5, 1);
    plug.SetStartAddress(0x4000);
    plug.SetLayoutFormat(0, 4096);
    local.Serial.Then(128, ScriptedAnswer::Reply(kGoodWrite)).Then(ScriptedAnswer::Ack());
    plug.ProgramFromFile(path.c_str(), sendFinish);

    Bytes image = Pattern(100);
    image.resize(4096, 0);
    EXPECT_EQ(WritesIn(local.Serial.Frames), PiecesOf(image, 0x4000));
    // No test-mode request; the closing request only when asked for.
    EXPECT_EQ(local.Serial.Frames.size(), sendFinish ? 129u : 128u);
    EXPECT_EQ(local.Serial.Frames.back() == kFinishFrame, sendFinish);
    EXPECT_EQ(plug.GetImageBuffer()->Address, 0x2000u);
    EXPECT_EQ(local.SerialHeld, 0);
  }
}

TEST_F(ImageTransfersTest, AnRdkFileGetsItsTrailerByteAfterTheImage) {
  const rdk::Image rdkImage = rdk::Build(rdk::EveryForm());
  const std::string path = Path("rdk.s19");
  {
    Bytes bytes = rdkImage.bytes;
    SRecord out(0);
    ASSERT_TRUE(out.Open(path.c_str(), FileModule::kModeWrite));
    ASSERT_TRUE(out.WriteSrecData({bytes.data(), static_cast<uint32_t>(bytes.size()), 0}, 0));
  }
  codeplug.SetLayoutFormat(1, 0);
  codeplug.SetStartAddress(0);
  serial().Then(129, ScriptedAnswer::Reply(kGoodWrite));
  codeplug.ProgramFromFile(path.c_str(), false);

  Bytes image = rdkImage.bytes;
  image.resize(4096, 0);
  std::vector<SentWrite> expected = PiecesOf(image, 0);
  expected.push_back({rdkImage.trailerAddress, {0}});
  EXPECT_EQ(WritesIn(serial().Frames), expected);
  EXPECT_EQ(codeplug.GetLayoutParsed(), 1);
  EXPECT_NE(codeplug.GetEditMap(), nullptr);
  ExpectPortGivenBack();
}

TEST_F(ImageTransfersTest, RecordModeSendsEveryRecordToItsOwnAddress) {
  const Bytes longRecord = Pattern(252);
  struct Case {
    const char* name;
    std::vector<FileRecord> records;
    size_t refuseFrom;  // 0: buffers are to be had
    std::vector<SentWrite> writes;
  };
  const std::vector<FileRecord> contiguous = Contiguous(0x300, 3, 20);
  const Case cases[] = {
      {"records with a gap",
       {{0x100, Pattern(10)}, {0x300, Pattern(20, 50)}, {0x314, Pattern(5, 90)}},
       0,
       {{0x100, Pattern(10)}, {0x300, Pattern(20, 50)}, {0x314, Pattern(5, 90)}}},
      {"no whole-file buffer to be had",
       contiguous,
       4096,
       {{0x300, contiguous[0].data}, {0x314, contiguous[1].data}, {0x328, contiguous[2].data}}},
      {"a record longer than one request carries",
       {{0x1000, longRecord}},
       4096,
       {{0x1000, Bytes(longRecord.begin(), longRecord.end() - 1)}, {0x10FB, {longRecord.back()}}}},
  };
  for (const Case& c : cases) {
    CScriptedPlatform local;
    CPlatformScope localScope(local);
    CCodeplug plug;
    plug.SetLinkPort(5, 1);
    plug.SetLayoutFormat(0, 4096);
    const std::string path = WriteFile("records.s19", c.records);
    local.Serial.Then(static_cast<int>(c.writes.size()), ScriptedAnswer::Reply(kGoodWrite));
    size_t reported = 0;
    plug.SetProgressHandler([&](const CCodeplug::TransferPiece&) { ++reported; });
    {
      RefuseBuffersFrom refuse(c.refuseFrom);
      plug.ProgramFromFile(path.c_str(), false);
    }
    EXPECT_EQ(reported, c.records.size()) << c.name;  // once a record
    EXPECT_EQ(plug.GetWholeFileFlag(), 0) << c.name;
    EXPECT_EQ(WritesIn(local.Serial.Frames), c.writes) << c.name;
    EXPECT_EQ(local.Serial.Frames.size(), c.writes.size()) << c.name;
    EXPECT_EQ(local.SerialHeld, 0) << c.name;
  }
}

TEST_F(ImageTransfersTest, ADamagedOrUnplaceableRecordStopsProgrammingBeforeAnythingIsSent) {
  const std::vector<FileRecord> gapped = {
      {0, Pattern(16)}, {0x40, Pattern(16)}, {0x80, Pattern(16)}};
  struct Case {
    std::string path;
    const char* text;
  };
  const Case cases[] = {
      {SpoiledFile("damaged.s19", Contiguous(0, 4, 16), 1), "Error in reading codeplug file"},
      {SpoiledFile("damaged-gapped.s19", gapped, 1), "Error in reading codeplug file"},
      // Radio addresses travel as 24 bits: these records would land at the bottom of memory.
      {WriteFile("beyond.s19", {{0x100, Pattern(16)}, {0x1000000, Pattern(16)}}),
       "Codeplug at 0x1000000-0x100000F goes past the radio's last address 0xFFFFFF"},
      {WriteFile("across.s19", {{0x100, Pattern(16)}, {0xFFFFF0, Pattern(32)}}),
       "Codeplug at 0xFFFFF0-0x100000F goes past the radio's last address 0xFFFFFF"},
  };
  for (const Case& c : cases) {
    const std::string& path = c.path;
    serial().Then(8, ScriptedAnswer::Reply(kGoodWrite));
    const CGenError error =
        RaisedError<CGenError>([&] { codeplug.ProgramFromFile(path.c_str(), true); });
    EXPECT_STREQ(error.GetText(), c.text) << path;
    EXPECT_TRUE(serial().Frames.empty()) << path;
    ExpectPortGivenBack();
  }
}

TEST_F(ImageTransfersTest, TheRecordStepNeverReadsARecordIntoASmallerBuffer) {
  // A codeplug holding a small staged image, asked for the record step directly: the
  // file's 252-byte record must not be read into its 33-byte buffer.
  const std::string path = WriteFile("long.s19", {{0x1000, Pattern(252)}});
  SRecord file(0);
  ASSERT_TRUE(file.Open(path.c_str(), FileModule::kModeRead));
  ASSERT_EQ(codeplug.CopyImage(Pattern(32)), 1);
  const CGenError error = RaisedError<CGenError>([&] { codeplug.ProgramNextChunk(&file); });
  EXPECT_STREQ(error.GetText(), "Error in reading codeplug file");
  EXPECT_EQ(Bytes(codeplug.GetImageBuffer()->Data, codeplug.GetImageBuffer()->Data + 32),
            Pattern(32));
  EXPECT_TRUE(serial().Frames.empty());
}

TEST_F(ImageTransfersTest, FileProblemsAreReportedWithThePortGivenBack) {
  const std::string missing = Path("missing.s19");
  const std::string invalid = SpoiledFile("invalid.s19", Contiguous(0, 2, 16), 0);
  const std::string good = WriteFile("good.s19", Contiguous(0, 2, 16));
  struct Case {
    std::string path;
    std::function<void()> script;
    std::string text;
  };
  const Case cases[] = {
      {missing, [] {}, "Unable to open codeplug file: " + missing},
      {invalid, [] {}, "File " + invalid + " is not a valid SRecord file"},
      {good, [this] { serial().Then(4, ScriptedAnswer::Silence()); },
       "General communication error while programming codeplug"},
      {good, [this] { serial().FailOpen = true; }, "Unable to open communication port"},
  };
  // Notes how many holders the port had while a message was up.
  struct Probe {
    static int Shown(void* context, const char*, unsigned) {
      auto* seen = static_cast<std::pair<CScriptedPlatform*, std::vector<int>>*>(context);
      seen->second.push_back(seen->first->SerialHeld);
      return os::kIdOk;
    }
  };
  std::pair<CScriptedPlatform*, std::vector<int>> seen{&platform, {}};
  os::SetMessageHandler(&Probe::Shown, &seen);
  for (const Case& c : cases) {
    c.script();
    const CGenError error =
        RaisedError<CGenError>([&] { codeplug.ProgramFromFile(c.path.c_str(), false); });
    EXPECT_EQ(error.GetText(), c.text);
    ExpectPortGivenBack();
    serial().FailOpen = false;
  }
  os::SetMessageHandler(nullptr, nullptr);
  // The missing file's own message is shown without the port held.
  EXPECT_EQ(seen.second, std::vector<int>{0});
}

}  // namespace
