#include "errors/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/dialog.h"

namespace {

TEST(ErrorTest, DefaultTextsFollowKindAndCode) {
  EXPECT_STREQ(CGenError(1).GetText(), "Unable to allocate timer object");
  EXPECT_STREQ(CGenError(2).GetText(), "Unable to allocate serial comm object");
  EXPECT_STREQ(CGenError(3).GetText(), "General operation error occured");
  EXPECT_STREQ(CGenError(7).GetText(), "No error message text was received");
  EXPECT_STREQ(CGenError(0).GetText(), "No error message text was received");
  EXPECT_STREQ(CGenError(-1).GetText(), "No error message text was received");
  for (int32_t code : {1, 3, 4, 12}) {
    EXPECT_STREQ(CSbepError(code).GetText(), "No error message was received") << code;
    EXPECT_STREQ(CCommError(code).GetText(), "No error message was received") << code;
  }
  // A null format is no format at all.
  EXPECT_STREQ(CGenError(1, nullptr).GetText(), "Unable to allocate timer object");
  EXPECT_STREQ(CCommError(5, nullptr).GetText(), "No error message was received");
}

TEST(ErrorTest, CodeIsKeptAsGiven) {
  EXPECT_EQ(CGenError(3, "x").GetErrorCode(), 3);
  EXPECT_EQ(CSbepError(5).GetErrorCode(), 5);
  EXPECT_EQ(CCommError(-12, "y").GetErrorCode(), -12);
}

TEST(ErrorTest, FormatsLikePrintf) {
  CCommError error(9, "CWinSerial::OpenPort: %s %d %u %X", "COM3", -42, 4000000000u, 0xBEEFu);
  EXPECT_STREQ(error.GetText(), "CWinSerial::OpenPort: COM3 -42 4000000000 BEEF");
  EXPECT_EQ(error.GetErrorCode(), 9);
  // A format without conversions stands as it is, whatever the kind's default text.
  EXPECT_STREQ(CGenError(3, "General communication error while programming codeplug").GetText(),
               "General communication error while programming codeplug");
  EXPECT_STREQ(CSbepError(1, "%s", "").GetText(), "");
}

TEST(ErrorTest, LongTextIsCutAt511Characters) {
  const std::string body(600, 'a');
  for (size_t length : {510u, 511u, 512u, 600u}) {
    CGenError error(3, "%s", body.substr(0, length).c_str());
    const size_t expected = length < 511 ? length : 511;
    EXPECT_EQ(std::strlen(error.GetText()), expected) << length;
    EXPECT_EQ(std::string(error.GetText()), body.substr(0, expected)) << length;
  }
  // The cut applies to the formatted result, not to the format.
  CSbepError error(4, "%s-%d", body.c_str(), 12345);
  EXPECT_EQ(std::string(error.GetText()), body.substr(0, 511));
}

TEST(ErrorTest, CopyTextCopiesTheZeroAndCountsIt) {
  std::vector<char> dest(CError::kTextSize, '#');
  CGenError error(3, "abc");
  EXPECT_EQ(error.CopyText(dest.data()), 4u);
  EXPECT_EQ(std::memcmp(dest.data(), "abc", 4), 0);
  EXPECT_EQ(dest[4], '#');

  const std::string full(700, 'z');
  CCommError longest(2, "%s", full.c_str());
  EXPECT_EQ(longest.CopyText(dest.data()), 512u);
  EXPECT_EQ(std::string(dest.data()), full.substr(0, 511));

  CSbepError empty(1, "%s", "");
  EXPECT_EQ(empty.CopyText(dest.data()), 1u);
  EXPECT_EQ(dest[0], '\0');
}

TEST(ErrorTest, GetTextPointsAtTheObjectsOwnText) {
  CSbepError error(3, "reply %X", 0x8Cu);
  const char* text = error.GetText();
  EXPECT_EQ(text, error.GetText());
  EXPECT_STREQ(text, "reply 8C");
  EXPECT_GE(text, reinterpret_cast<const char*>(&error));
  EXPECT_LT(text, reinterpret_cast<const char*>(&error) + sizeof error);
}

TEST(ErrorTest, CopiesKeepCodeAndText) {
  const std::string text(511, 'q');
  CGenError original(3, "%s", text.c_str());
  CGenError copy(original);
  EXPECT_EQ(copy.GetErrorCode(), 3);
  EXPECT_EQ(std::string(copy.GetText()), text);
  EXPECT_NE(copy.GetText(), original.GetText());

  // Thrown by value, caught by reference to the base.
  try {
    throw CCommError(11, "echo %u", 7u);
  } catch (const CError& caught) {
    EXPECT_EQ(caught.GetErrorCode(), 11);
    EXPECT_STREQ(caught.GetText(), "echo 7");
    EXPECT_NE(dynamic_cast<const CCommError*>(&caught), nullptr);
    EXPECT_EQ(dynamic_cast<const CGenError*>(&caught), nullptr);
  }
}

// Records every message that reaches the process-wide handler.
class MessageTest : public ::testing::Test {
 protected:
  struct Shown {
    std::string text;
    unsigned style;
  };

  void SetUp() override { os::SetMessageHandler(&Record, this); }
  void TearDown() override { os::SetMessageHandler(nullptr, nullptr); }

  static int Record(void* context, const char* text, unsigned style) {
    auto* self = static_cast<MessageTest*>(context);
    self->shown.push_back({text, style});
    return self->answer;
  }

  std::vector<Shown> shown;
  int answer = os::kIdOk;
};

TEST_F(MessageTest, ShowMessageUsesEachKindsStyle) {
  answer = 42;
  EXPECT_EQ(CGenError(3, "gen %d", 1).ShowMessage(), 42);
  EXPECT_EQ(CSbepError(4, "sbep").ShowMessage(), 42);
  EXPECT_EQ(CCommError(6).ShowMessage(), 42);

  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "gen 1");
  EXPECT_EQ(shown[0].style, os::kMbIconExclamation | os::kMbOk);
  EXPECT_EQ(shown[1].text, "sbep");
  EXPECT_EQ(shown[1].style, os::kMbOk);
  EXPECT_EQ(shown[2].text, "No error message was received");
  EXPECT_EQ(shown[2].style, os::kMbOk);
}

}  // namespace
