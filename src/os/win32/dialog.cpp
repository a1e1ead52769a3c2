#include "os/dialog.h"

#include <windows.h>

namespace os {

static_assert(kMbOk == MB_OK && kMbYesNo == MB_YESNO && kMbIconQuestion == MB_ICONQUESTION &&
              kMbIconExclamation == MB_ICONEXCLAMATION && kMbTypeMask == MB_TYPEMASK);
static_assert(kIdOk == IDOK && kIdYes == IDYES && kIdNo == IDNO);

// A modal box owned by the host's active window; without one, modal for the whole thread.
int DefaultMessageHandler(void* /*context*/, const char* text, unsigned style) {
  HWND owner = ::GetActiveWindow();
  UINT modality = owner == nullptr ? MB_TASKMODAL : 0;
  int answer = ::MessageBoxA(owner, text, "Zervane", style | modality);
  return answer > 0 ? answer : UnattendedAnswer(style);
}

}  // namespace os
