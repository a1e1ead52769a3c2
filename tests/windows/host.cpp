// zervane_host: a minimal Windows host of zervane.dll, as a programming application uses
// it. Loads the DLL, finds WriteToRadio by its name and by ordinal 1, programs a 100-byte
// image at 0x1000 into the radio on COM<port>, answers any message box through a hook on
// the thread, unloads the DLL and checks what happened against what the caller expects.
//
//   zervane_host <dll> <port> <expected result> [<expected message>]
//
// Without an expected message, no box may appear; with one, exactly one box with that text,
// an exclamation icon and an OK button. Exit status 0 when everything was as expected,
// 1 when not, 2 when the DLL or its entry could not be found.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The host's byte array as the class library lays it out: the object's table pointer,
// then the data pointer, the element count, the capacity and the growth step.
struct HostByteArray {
  const void* vtable;
  BYTE* data;
  INT_PTR size;
  INT_PTR maxSize;
  INT_PTR growBy;
};

using WriteToRadioEntry = void(__stdcall*)(int32_t port, int32_t startAddress, const void* image,
                                           int32_t* result);

constexpr int32_t kStartAddress = 0x1000;
constexpr int kImageLength = 100;
constexpr int kTextControl = 0xFFFF;

struct ShownBox {
  std::string text;
  std::string caption;
  bool exclamation = false;
  bool okOnly = false;
};

std::vector<ShownBox> g_boxes;
HHOOK g_hook = nullptr;

bool IsShownButton(HWND box, int id) {
  HWND button = ::GetDlgItem(box, id);
  return button != nullptr && (::GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

BOOL CALLBACK FindExclamationIcon(HWND child, LPARAM found) {
  char className[16] = {};
  ::GetClassNameA(child, className, sizeof className);
  bool isIcon = _stricmp(className, "Static") == 0 &&
                (::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
  if (isIcon) {
    auto icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
    if (icon != nullptr && icon == ::LoadIconA(nullptr, IDI_EXCLAMATION)) {
      *reinterpret_cast<bool*>(found) = true;
    }
  }
  return TRUE;
}

bool IsMessageBox(HWND window) {
  char className[16] = {};
  return window != nullptr && ::GetClassNameA(window, className, sizeof className) > 0 &&
         std::strcmp(className, "#32770") == 0;
}

// What the box showed, read while it is being destroyed: by then it is fully set up.
ShownBox Inspect(HWND box) {
  ShownBox shown;
  char text[1024] = {};
  ::GetDlgItemTextA(box, kTextControl, text, sizeof text);
  shown.text = text;
  ::GetWindowTextA(box, text, sizeof text);
  shown.caption = text;
  ::EnumChildWindows(box, FindExclamationIcon, reinterpret_cast<LPARAM>(&shown.exclamation));
  shown.okOnly = IsShownButton(box, IDOK) && !IsShownButton(box, IDCANCEL) &&
                 !IsShownButton(box, IDYES) && !IsShownButton(box, IDNO);
  return shown;
}

// Answers each message box with OK as soon as it becomes active (the answer waits in its
// queue until the box runs), and records it on its way out.
LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
  auto window = reinterpret_cast<HWND>(wParam);
  if (code == HCBT_ACTIVATE && IsMessageBox(window)) {
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  } else if (code == HCBT_DESTROYWND && IsMessageBox(window)) {
    g_boxes.push_back(Inspect(window));
  }
  return ::CallNextHookEx(g_hook, code, wParam, lParam);
}

std::vector<BYTE> Image() {
  std::vector<BYTE> image(kImageLength);
  for (int i = 0; i < kImageLength; ++i) {
    image[i] = static_cast<BYTE>(i * 7 + 3);
  }
  return image;
}

WriteToRadioEntry FindEntry(HMODULE module) {
  FARPROC byName = ::GetProcAddress(module, "_WriteToRadio@16");
  FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(1));
  std::printf("entry by name %p, by ordinal 1 %p\n", reinterpret_cast<void*>(byName),
              reinterpret_cast<void*>(byOrdinal));
  if (byName == nullptr || byName != byOrdinal) {
    return nullptr;
  }
  return reinterpret_cast<WriteToRadioEntry>(reinterpret_cast<void (*)()>(byName));
}

bool BoxesAsExpected(const char* expectedMessage) {
  for (const ShownBox& box : g_boxes) {
    std::printf("message box \"%s\": \"%s\"%s%s\n", box.caption.c_str(), box.text.c_str(),
                box.exclamation ? ", exclamation icon" : "", box.okOnly ? ", OK button" : "");
  }
  if (expectedMessage == nullptr) {
    return g_boxes.empty();
  }
  return g_boxes.size() == 1 && g_boxes[0].text == expectedMessage && g_boxes[0].exclamation &&
         g_boxes[0].okOnly;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zervane_host <dll> <port> <expected result> [<message>]\n");
    return 2;
  }
  const char* expectedMessage = argc == 5 ? argv[4] : nullptr;
  HMODULE module = ::LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: %lu\n", argv[1], ::GetLastError());
    return 2;
  }
  WriteToRadioEntry writeToRadio = FindEntry(module);
  if (writeToRadio == nullptr) {
    std::fprintf(stderr, "WriteToRadio not found by both name and ordinal 1\n");
    return 2;
  }

  std::vector<BYTE> image = Image();
  static const void* const fakeTable[4] = {};
  HostByteArray array{fakeTable, image.data(), kImageLength, 128, 0};
  const HostByteArray before = array;
  int32_t result = -1;
  g_hook = ::SetWindowsHookExA(WH_CBT, OnCbt, nullptr, ::GetCurrentThreadId());
  writeToRadio(std::atoi(argv[2]), kStartAddress, &array, &result);
  ::UnhookWindowsHookEx(g_hook);
  std::printf("result %d\n", static_cast<int>(result));

  bool arrayKept = std::memcmp(&before, &array, sizeof array) == 0 && image == Image();
  if (!arrayKept) {
    std::printf("the host's byte array was changed\n");
  }
  ::FreeLibrary(module);
  bool unloaded = ::GetModuleHandleA(argv[1]) == nullptr;
  std::printf("%s\n", unloaded ? "unloaded" : "still loaded after FreeLibrary");

  bool asExpected =
      result == std::atoi(argv[3]) && BoxesAsExpected(expectedMessage) && arrayKept && unloaded;
  std::printf("%s\n", asExpected ? "as expected" : "NOT as expected");
  return asExpected ? 0 : 1;
}
