#include "message_box_hook.h"

#include <cstring>

namespace {

constexpr int kTextControl = 0xFFFF;

CMessageBoxHook* g_active = nullptr;

bool IsMessageBox(HWND window) {
  char className[16] = {};
  return window != nullptr && ::GetClassNameA(window, className, sizeof className) > 0 &&
         std::strcmp(className, "#32770") == 0;
}

std::string IconName(HICON icon) {
  const struct {
    LPCSTR id;
    const char* name;
  } icons[] = {{IDI_EXCLAMATION, "exclamation"},
               {IDI_QUESTION, "question"},
               {IDI_HAND, "hand"},
               {IDI_ASTERISK, "asterisk"}};
  for (const auto& known : icons) {
    if (icon != nullptr && icon == ::LoadIconA(nullptr, known.id)) {
      return known.name;
    }
  }
  return {};
}

BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
  char className[16] = {};
  ::GetClassNameA(child, className, sizeof className);
  if (_stricmp(className, "Static") == 0 &&
      (::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    auto icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
    *reinterpret_cast<std::string*>(found) = IconName(icon);
  }
  return TRUE;
}

std::vector<int> ShownButtons(HWND box) {
  std::vector<int> shown;
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = ::GetDlgItem(box, id);
    if (button != nullptr && (::GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0) {
      shown.push_back(id);
    }
  }
  return shown;
}

// Read while the box is being destroyed: by then it is fully set up.
ShownBox Inspect(HWND box) {
  ShownBox shown;
  char text[1024] = {};
  ::GetDlgItemTextA(box, kTextControl, text, sizeof text);
  shown.text = text;
  ::GetWindowTextA(box, text, sizeof text);
  shown.caption = text;
  ::EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&shown.icon));
  shown.buttons = ShownButtons(box);
  return shown;
}

}  // namespace

CMessageBoxHook::CMessageBoxHook(int answer)
    : m_answer(answer),
      m_hook(
          ::SetWindowsHookExA(WH_CBT, &CMessageBoxHook::OnCbt, nullptr, ::GetCurrentThreadId())) {
  g_active = this;
}

CMessageBoxHook::~CMessageBoxHook() {
  ::UnhookWindowsHookEx(m_hook);
  g_active = nullptr;
}

// The answer is posted as soon as the box becomes active; it waits in the box's queue until
// the box runs.
LRESULT CALLBACK CMessageBoxHook::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
  auto window = reinterpret_cast<HWND>(wParam);
  if (g_active != nullptr && IsMessageBox(window)) {
    if (code == HCBT_ACTIVATE) {
      ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(g_active->m_answer, BN_CLICKED), 0);
    } else if (code == HCBT_DESTROYWND) {
      g_active->m_shown.push_back(Inspect(window));
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
