#include "codeplug/codeplug.h"

#include <gtest/gtest.h>

#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "errors/error.h"
#include "os/dialog.h"
#include "platform/platform.h"
#include "support/raised_error.h"
#include "support/rdk_codeplug.h"
#include "support/rdk_image.h"
#include "support/scripted_serial.h"

namespace {

const Bytes kGoodWrite = SbepFrame(0x84);
const Bytes kOperationComplete = SbepFrame(0x8C);

Bytes Pattern(size_t size) {
  Bytes image(size);
  std::iota(image.begin(), image.end(), static_cast<uint8_t>(1));
  return image;
}

class CodeplugTest : public ::testing::Test {
 protected:
  CScriptedSerial& serial() { return platform.Serial; }

  void Stage(const Bytes& image, uint32_t start = 0x1000) {
    ASSERT_EQ(codeplug.StageImage(image.data(), image.size(), start, 4), 1);
  }

  // Testmode answered, every write answered, the closing frame acknowledged.
  void ScriptGoodRadio(int writes) {
    serial().Then(ScriptedAnswer::Reply(kOperationComplete));
    serial().Then(writes, ScriptedAnswer::Reply(kGoodWrite));
    serial().Then(ScriptedAnswer::Ack());
  }

  CScriptedPlatform platform;
  CPlatformScope scope{platform};
  CCodeplug codeplug;
};

TEST_F(CodeplugTest, StagingPadsToWholePiecesAndKeepsOneZeroByteBeyond) {
  struct Case {
    size_t length;
    uint32_t padded;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 32}, Case{32, 32}, Case{33, 64}, Case{100, 128}}) {
    const Bytes image = Pattern(c.length);
    Stage(image);
    EXPECT_EQ(codeplug.GetPaddedLength(), c.padded) << c.length;
    const ImageRecord* record = codeplug.GetImageBuffer();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Length, c.length);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), record->Data));
    for (uint32_t i = static_cast<uint32_t>(c.length); i <= c.padded; ++i) {
      EXPECT_EQ(record->Data[i], 0) << c.length << " at " << i;
    }
    EXPECT_EQ(codeplug.GetLayoutFormat(), 0);
  }
}

TEST_F(CodeplugTest, AnImageTooLongForA32BitLengthIsRefusedBeforeItIsRead) {
  const uint8_t few[4] = {1, 2, 3, 4};
  for (uint64_t wide : {uint64_t{0xFFFFFFE1}, uint64_t{0xFFFFFFFF}, uint64_t{0x100000005}}) {
    auto count = static_cast<size_t>(wide);
    if (count != wide) {
      continue;  // more than a 32-bit process can hold
    }
    EXPECT_EQ(codeplug.StageImage(few, count, 0x1000, 4), 0) << count;
    EXPECT_EQ(codeplug.GetImageBuffer(), nullptr) << count;
  }
}

TEST_F(CodeplugTest, PiecesWalkThePaddedImageFromTheStartAddress) {
  Stage(Pattern(70), 0x2000);
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  for (;;) {
    uint32_t address = 0xDEAD, length = 0xDEAD;
    codeplug.NextChunk(address, length);
    if (length == 0) {
      EXPECT_EQ(address, 0xDEADu);  // not written once the image is used up
      break;
    }
    pieces.emplace_back(address, length);
  }
  EXPECT_EQ(pieces,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 32}, {0x2020, 32}, {0x2040, 32}}));
}

TEST_F(CodeplugTest, ProgramRadioSendsTheSessionAndGivesThePortBack) {
  const Bytes image = Pattern(40);
  Stage(image);
  ScriptGoodRadio(2);
  codeplug.ProgramRadio();

  ASSERT_EQ(serial().Frames.size(), 4u);
  EXPECT_EQ(serial().Frames[0], (Bytes{0xF4, 0x22, 0x00, 0x00, 0x00, 0xE9}));
  Bytes second(35, 0);
  second[0] = 0x00;
  second[1] = 0x10;
  second[2] = 0x20;
  std::copy(image.begin() + 32, image.end(), second.begin() + 3);
  EXPECT_EQ(serial().Frames[2], SbepFrame(0x17, second, 2));
  EXPECT_EQ(serial().Frames[3], (Bytes{0xF1, 0x10, 0xFE}));
  EXPECT_EQ(codeplug.Broker().Link().PortNumber, 0u);
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_FALSE(serial().IsOpen);
  EXPECT_EQ(codeplug.Broker().LinkOpen, 0);
  // The session's own timing: 15 ms pacing after each exchange, 500 ms for a first reply byte.
  EXPECT_EQ(codeplug.Broker().Link().PacingDelay, 15u);
  EXPECT_EQ(codeplug.Broker().Link().ReplyTimeout, 500u);
}

TEST_F(CodeplugTest, FailuresAreTranslatedAndTheSessionIsClosedFirst) {
  struct Case {
    const char* name;
    std::function<void(CScriptedPlatform&)> script;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"no good write reply",
       [](CScriptedPlatform& p) {
         p.Serial.Then(ScriptedAnswer::Reply(kOperationComplete));
         p.Serial.Then(4, ScriptedAnswer::Silence());
       },
       3, "General communication error while programming codeplug"},
      {"write answered by a read reply",
       [](CScriptedPlatform& p) {
         p.Serial.Then(ScriptedAnswer::Reply(kOperationComplete));
         p.Serial.Then(ScriptedAnswer::Reply(SbepFrame(0x80, {0, 0, 0})));
       },
       3, "General communication error while programming codeplug"},
      {"closing request not acknowledged",
       [](CScriptedPlatform& p) {
         p.Serial.Then(ScriptedAnswer::Reply(kOperationComplete));
         p.Serial.Then(ScriptedAnswer::Reply(kGoodWrite));
       },
       3, "General communication error while programming codeplug"},
      {"port cannot be opened", [](CScriptedPlatform& p) { p.Serial.FailOpen = true; }, 3,
       "Unable to open communication port"},
      {"serial timer taken: passes unchanged",
       [](CScriptedPlatform& p) {
         p.Serial.Then(ScriptedAnswer::Reply(kOperationComplete));
         p.Serial.Then(ScriptedAnswer::Failure([] { throw CGenError(1); }));
       },
       1, "Unable to allocate timer object"},
  };
  for (const Case& c : cases) {
    CScriptedPlatform local;
    CPlatformScope localScope(local);
    CCodeplug plug;
    const Bytes image = Pattern(10);
    ASSERT_EQ(plug.StageImage(image.data(), image.size(), 0x1000, 2), 1);
    c.script(local);
    const CGenError error = RaisedError<CGenError>([&] { plug.ProgramRadio(); });
    EXPECT_EQ(error.GetErrorCode(), c.code) << c.name;
    EXPECT_STREQ(error.GetText(), c.text) << c.name;
    EXPECT_EQ(local.SerialHeld, 0) << c.name;
    EXPECT_FALSE(local.Serial.IsOpen) << c.name;
    EXPECT_EQ(plug.Broker().LinkOpen, 0) << c.name;
  }
}

TEST_F(CodeplugTest, AnyOtherFailureAlsoGivesThePortBackBeforeItLeaves) {
  Stage(Pattern(10));
  serial().Then(ScriptedAnswer::Failure([] { throw std::bad_alloc(); }));
  EXPECT_THROW(codeplug.ProgramRadio(), std::bad_alloc);
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_FALSE(serial().IsOpen);
}

TEST_F(CodeplugTest, ARefusedTestModeDoesNotStopProgramming) {
  Stage(Pattern(32));
  serial().Then(4, ScriptedAnswer::Nack());
  serial().Then(ScriptedAnswer::Reply(kGoodWrite));
  serial().Then(ScriptedAnswer::Ack());
  codeplug.ProgramRadio();
  ASSERT_EQ(serial().Frames.size(), 6u);
  EXPECT_EQ(serial().Frames[4][1], 0x17);
  EXPECT_EQ(serial().Frames[5], (Bytes{0xF1, 0x10, 0xFE}));
}

// Whatever kind of error ends the test-mode request, programming goes on: a timer someone
// else holds (CGenError 1 from the serial port) is discarded like a refusal.
TEST_F(CodeplugTest, AFailedTestModeOfAnyKindDoesNotStopProgramming) {
  Stage(Pattern(32));
  serial().Then(ScriptedAnswer::Failure([] { throw CGenError(1); }));
  serial().Then(ScriptedAnswer::Reply(kGoodWrite));
  serial().Then(ScriptedAnswer::Ack());
  codeplug.ProgramRadio();
  ASSERT_EQ(serial().Frames.size(), 3u);
  EXPECT_EQ(serial().Frames[0][1], 0x22);
  EXPECT_EQ(serial().Frames[1][1], 0x17);
  EXPECT_EQ(serial().Frames[2], (Bytes{0xF1, 0x10, 0xFE}));
}

TEST_F(CodeplugTest, NothingIsSentWithoutAnImage) {
  const CGenError error = RaisedError<CGenError>([&] { codeplug.ProgramRadio(); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "Current codeplug buffer is empty");
  EXPECT_TRUE(serial().Frames.empty());
  EXPECT_EQ(platform.SerialAcquires, 0);
}

// The message handler's side: what was asked, and the answer it gives.
struct Question {
  std::string text;
  unsigned style = 0;
  int answer = os::kIdNo;
  int asked = 0;
};

int Answer(void* context, const char* text, unsigned style) {
  Question& question = *static_cast<Question*>(context);
  question.text = text;
  question.style = style;
  ++question.asked;
  return question.answer;
}

class RdkProgramTest : public CodeplugTest {
 protected:
  RdkProgramTest() { os::SetMessageHandler(Answer, &question); }
  ~RdkProgramTest() override { os::SetMessageHandler(nullptr, nullptr); }

  void Load(const rdk::Bytes& bytes) {
    ASSERT_TRUE(LoadRdk(codeplug, bytes));
    codeplug.SetStartAddress(0);
    codeplug.SetLinkPort(4, 1);
  }
  uint32_t Pieces() const { return codeplug.GetPaddedLength() / 32; }

  const rdk::Image image = rdk::Build(rdk::EveryForm());
  Question question;
};

TEST_F(RdkProgramTest, AChecksumErrorIsProgrammedOnlyWhenTheUserSaysYes) {
  rdk::Bytes damaged = image.bytes;
  damaged[image.section2Start + 2] ^= 0xFF;
  Load(damaged);
  const CGenError error = RaisedError<CGenError>([&] { codeplug.ProgramRadio(); });
  EXPECT_EQ(error.GetErrorCode(), 3);
  EXPECT_STREQ(error.GetText(), "Program codeplug aborted");
  EXPECT_EQ(question.text, "Codeplug image has checksum error, program anyway?");
  EXPECT_EQ(question.style, os::kMbYesNo | os::kMbIconQuestion);
  EXPECT_EQ(platform.SerialAcquires, 0) << "no port is opened";
  EXPECT_TRUE(serial().Frames.empty());

  question.answer = os::kIdYes;
  ScriptGoodRadio(static_cast<int>(Pieces()) + 1);
  codeplug.ProgramRadio();
  EXPECT_EQ(question.asked, 2);
  EXPECT_EQ(serial().Frames.size(), Pieces() + 3);
}

TEST_F(RdkProgramTest, AParsedImageGetsItsTrailerByteAfterThePiecesAndBeforeTheClose) {
  Load(image.bytes);
  ScriptGoodRadio(static_cast<int>(Pieces()) + 1);
  codeplug.ProgramRadio();
  EXPECT_EQ(question.asked, 0) << "a valid image asks nothing";
  const std::vector<Bytes>& frames = serial().Frames;
  ASSERT_EQ(frames.size(), Pieces() + 3);
  const uint32_t trailer = image.trailerAddress;
  EXPECT_EQ(frames[Pieces() + 1],
            SbepFrame(0x17,
                      {static_cast<uint8_t>(trailer >> 16), static_cast<uint8_t>(trailer >> 8),
                       static_cast<uint8_t>(trailer), 0},
                      2));
  EXPECT_EQ(frames.back(), (Bytes{0xF1, 0x10, 0xFE}));
}

TEST_F(RdkProgramTest, WithoutAParsedLayoutNoTrailerIsWritten) {
  Load(image.bytes);
  codeplug.SetLayoutParsed(0);
  question.answer = os::kIdYes;  // whatever the verification finds
  ScriptGoodRadio(static_cast<int>(Pieces()));
  codeplug.ProgramRadio();
  EXPECT_EQ(serial().Frames.size(), Pieces() + 2);
  EXPECT_EQ(serial().Frames.back(), (Bytes{0xF1, 0x10, 0xFE}));
}

TEST_F(CodeplugTest, DestroyingAnOpenSessionClosesItWithoutAClosingRequest) {
  {
    CCodeplug plug;
    plug.SetLinkPort(3, 1);
    plug.OpenSession();
    plug.OpenSession();  // a second open does nothing
    EXPECT_EQ(platform.SerialAcquires, 1);
    EXPECT_EQ(plug.Broker().LinkOpen, 1);
    plug.Clear();  // the session is not touched
    EXPECT_EQ(platform.SerialHeld, 1);
  }
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_TRUE(serial().Frames.empty());
}

TEST_F(CodeplugTest, ClosingWithFinishSendsItAndIgnoresItsFailure) {
  codeplug.SetLinkPort(3, 1);
  codeplug.OpenSession();
  codeplug.CloseSession(true);  // the radio stays silent: the error is dropped
  EXPECT_EQ(serial().Frames.size(), 4u);
  EXPECT_EQ(serial().Frames[0], (Bytes{0xF1, 0x10, 0xFE}));
  EXPECT_EQ(platform.SerialHeld, 0);
}

TEST_F(CodeplugTest, ClearReleasesTheImageAndResetsTheFields) {
  Stage(Pattern(50));
  codeplug.Clear();
  EXPECT_EQ(codeplug.GetImageBuffer(), nullptr);
  EXPECT_EQ(codeplug.GetPaddedLength(), 0u);
  EXPECT_EQ(codeplug.GetLayoutFormat(), 1);
}

}  // namespace

namespace {

TEST_F(CodeplugTest, ProgressIsToldEachPieceAndCanStopTheTransferAfterIt) {
  Stage(Pattern(100), 0x1000);
  ScriptGoodRadio(4);
  std::vector<std::vector<uint32_t>> told;
  codeplug.SetProgressHandler([&](const CCodeplug::TransferPiece& piece) {
    told.push_back({piece.Address, piece.Length, piece.PieceCount});
    if (told.size() == 2) {
      throw CGenError(3, "Stopped");
    }
  });
  try {
    codeplug.ProgramRadio();
    FAIL() << "the handler's error did not stop the transfer";
  } catch (const CGenError& error) {
    EXPECT_STREQ(error.GetText(), "Stopped");
  }
  EXPECT_EQ(told, (std::vector<std::vector<uint32_t>>{{0x1000, 32, 4}, {0x1020, 32, 4}}));
  // Testmode and two writes went out; no closing request, and the port is back.
  EXPECT_EQ(serial().Frames.size(), 3u);
  EXPECT_EQ(platform.SerialHeld, 0);
  EXPECT_FALSE(serial().IsOpen);
}

TEST_F(CodeplugTest, TheWrittenCheckRunsAfterTheLastPieceAndCanKeepTheClosingRequestBack) {
  Stage(Pattern(40));
  for (bool fails : {false, true}) {
    serial().Frames.clear();
    ScriptGoodRadio(2);
    size_t framesAtCheck = 0;
    codeplug.SetWrittenCheck([&] {
      framesAtCheck = serial().Frames.size();
      if (fails) {
        throw CGenError(3, "Differs");
      }
    });
    if (fails) {
      EXPECT_THROW(codeplug.ProgramRadio(), CGenError);
    } else {
      codeplug.ProgramRadio();
    }
    EXPECT_EQ(framesAtCheck, 3u) << fails;  // testmode and both writes, nothing after
    EXPECT_EQ(serial().Frames.size(), fails ? 3u : 4u);
    EXPECT_EQ(platform.SerialHeld, 0);
  }
}

// A program built on the class library that never made its platform: every transfer that
// opens a session says so instead of dereferencing a null platform.
TEST(CodeplugWithoutPlatformTest, ASessionWithoutPlatformIsAClearError) {
  CPlatform* const saved = g_pPlatform;
  g_pPlatform = nullptr;
  CCodeplug codeplug;
  const std::vector<uint8_t> image(64, 0x5A);
  ASSERT_EQ(codeplug.StageImage(image.data(), image.size(), 0x1000, 3), 1);
  const CGenError programming = RaisedError<CGenError>([&] { codeplug.ProgramRadio(); });
  codeplug.SetLayoutFormat(0, 100);
  const CGenError reading = RaisedError<CGenError>([&] { codeplug.ReadFromRadio(); });
  g_pPlatform = saved;
  for (const CGenError& error : {programming, reading}) {
    EXPECT_EQ(error.GetErrorCode(), 3);
    EXPECT_STREQ(error.GetText(),
                 "Platform object is missing: create a CPlatformLifetime before using the library");
  }
}

}  // namespace
