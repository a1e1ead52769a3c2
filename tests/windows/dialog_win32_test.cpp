// Without a handler, Windows shows the message in a real message box: its text, caption,
// icon and buttons follow the style, and the answer comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error.h"
#include "message_box_hook.h"
#include "os/dialog.h"

namespace {

TEST(Win32MessageBoxTest, ShowsTheStyleAndReturnsTheAnswer) {
  struct Case {
    unsigned style;
    int answer;
    std::string icon;
    std::vector<int> buttons;
  };
  const Case cases[] = {
      {os::kMbOk | os::kMbIconExclamation, IDOK, "exclamation", {IDOK}},
      {os::kMbOk, IDOK, "", {IDOK}},
      {os::kMbYesNo | os::kMbIconQuestion, IDYES, "question", {IDYES, IDNO}},
      {os::kMbYesNo | os::kMbIconQuestion, IDNO, "question", {IDYES, IDNO}},
  };
  os::SetMessageHandler(nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    SCOPED_TRACE(c.answer);
    CMessageBoxHook hook(c.answer);
    EXPECT_EQ(os::ShowMessage("Program the radio?", c.style), c.answer);
    ASSERT_EQ(hook.Shown().size(), 1u);
    EXPECT_EQ(hook.Shown()[0].text, "Program the radio?");
    EXPECT_EQ(hook.Shown()[0].caption, "Zervane");
    EXPECT_EQ(hook.Shown()[0].icon, c.icon);
    EXPECT_EQ(hook.Shown()[0].buttons, c.buttons);
  }
}

TEST(Win32MessageBoxTest, EachErrorKindShowsItsBox) {
  CMessageBoxHook hook(IDOK);
  EXPECT_EQ(CGenError(3, "General communication error while programming codeplug").ShowMessage(),
            IDOK);
  EXPECT_EQ(CCommError(1, "CWinSerial::Open: Unable to open com%u", 12u).ShowMessage(), IDOK);
  ASSERT_EQ(hook.Shown().size(), 2u);
  EXPECT_EQ(hook.Shown()[0].text, "General communication error while programming codeplug");
  EXPECT_EQ(hook.Shown()[0].icon, "exclamation");
  EXPECT_EQ(hook.Shown()[1].text, "CWinSerial::Open: Unable to open com12");
  EXPECT_EQ(hook.Shown()[1].icon, "");
  EXPECT_EQ(hook.Shown()[1].buttons, std::vector<int>{IDOK});
}

}  // namespace
