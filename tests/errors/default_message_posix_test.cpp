// Without a handler, POSIX systems write the message to standard error and answer at once;
// Windows shows a real message box instead (tested by the host program under wine).
#include <gtest/gtest.h>

#include "errors/error.h"
#include "os/dialog.h"

namespace {

TEST(DefaultMessageHandlerTest, AnswersWithoutWaiting) {
  os::SetMessageHandler(nullptr, nullptr);
  EXPECT_EQ(CGenError(3, "shown on standard error").ShowMessage(), os::kIdOk);
  EXPECT_EQ(CSbepError(1).ShowMessage(), os::kIdOk);
  EXPECT_EQ(os::ShowMessage("Continue?", os::kMbYesNo | os::kMbIconQuestion), os::kIdNo);
  EXPECT_EQ(os::ShowMessage("Continue?", os::kMbYesNo), os::kIdNo);
  EXPECT_EQ(os::ShowMessage("Note", os::kMbOk | os::kMbIconExclamation), os::kIdOk);
}

}  // namespace
