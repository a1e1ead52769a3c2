// zervane_host: a minimal Windows host of zervane.dll, as a programming application uses
// it. Loads the DLL, finds WriteToRadio by its name (ZERVANE_ENTRY_NAME: the 32-bit or the
// 64-bit one) and by ordinal 1, programs a 100-byte image at 0x1000 into the radio on
// COM<port>, answers any message box through a hook on the thread, unloads the DLL and
// checks what happened against what the caller expects.
//
//   zervane_host <dll> <port> <expected result> [<expected message>]
//
// Without an expected message, no box may appear; with one, exactly one box with that text,
// an exclamation icon and an OK button. Exit status 0 when everything was as expected,
// 1 when not, 2 when the DLL or its entry could not be found.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message_box_hook.h"
#include "zervane/zervane.h"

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

// The library's header lays the array out as the host does, on 32-bit and 64-bit Windows.
static_assert(sizeof(HostByteArray) == sizeof(ZervaneByteArray));
static_assert(offsetof(HostByteArray, data) == offsetof(ZervaneByteArray, Data));
static_assert(offsetof(HostByteArray, size) == offsetof(ZervaneByteArray, Count));
static_assert(offsetof(HostByteArray, maxSize) == offsetof(ZervaneByteArray, Capacity));
static_assert(offsetof(HostByteArray, growBy) == offsetof(ZervaneByteArray, GrowBy));

using WriteToRadioEntry = void(__stdcall*)(int32_t port, int32_t startAddress, const void* image,
                                           int32_t* result);

constexpr int32_t kStartAddress = 0x1000;
constexpr int kImageLength = 100;
std::vector<BYTE> Image() {
  std::vector<BYTE> image(kImageLength);
  for (int i = 0; i < kImageLength; ++i) {
    image[i] = static_cast<BYTE>(i * 7 + 3);
  }
  return image;
}

WriteToRadioEntry FindEntry(HMODULE module) {
  FARPROC byName = ::GetProcAddress(module, ZERVANE_ENTRY_NAME);
  FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(1));
  std::printf("entry %s by name %p, by ordinal 1 %p\n", ZERVANE_ENTRY_NAME,
              reinterpret_cast<void*>(byName), reinterpret_cast<void*>(byOrdinal));
  if (byName == nullptr || byName != byOrdinal) {
    return nullptr;
  }
  return reinterpret_cast<WriteToRadioEntry>(reinterpret_cast<void (*)()>(byName));
}

bool BoxesAsExpected(const std::vector<ShownBox>& boxes, const char* expectedMessage) {
  for (const ShownBox& box : boxes) {
    std::printf("message box \"%s\": \"%s\", icon %s, %u button(s)%s\n", box.caption.c_str(),
                box.text.c_str(), box.icon.empty() ? "none" : box.icon.c_str(),
                static_cast<unsigned>(box.buttons.size()),
                box.buttons == std::vector<int>{IDOK} ? ": OK" : "");
  }
  if (expectedMessage == nullptr) {
    return boxes.empty();
  }
  return boxes.size() == 1 && boxes[0].text == expectedMessage && boxes[0].icon == "exclamation" &&
         boxes[0].buttons == std::vector<int>{IDOK};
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
  std::vector<ShownBox> boxes;
  {
    CMessageBoxHook hook(IDOK);
    writeToRadio(std::atoi(argv[2]), kStartAddress, &array, &result);
    boxes = hook.Shown();
  }
  std::printf("result %d\n", static_cast<int>(result));

  bool arrayKept = std::memcmp(&before, &array, sizeof array) == 0 && image == Image();
  if (!arrayKept) {
    std::printf("the host's byte array was changed\n");
  }
  ::FreeLibrary(module);
  bool unloaded = ::GetModuleHandleA(argv[1]) == nullptr;
  std::printf("%s\n", unloaded ? "unloaded" : "still loaded after FreeLibrary");

  bool asExpected = result == std::atoi(argv[3]) && BoxesAsExpected(boxes, expectedMessage) &&
                    arrayKept && unloaded;
  std::printf("%s\n", asExpected ? "as expected" : "NOT as expected");
  return asExpected ? 0 : 1;
}
