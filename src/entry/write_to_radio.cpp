// The exported entry: programs a plain image into the radio and reports through the
// result flag; no error object ever leaves the library.
#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "os/comm.h"
#include "os/dialog.h"
#include "zervane/zervane.h"

namespace {

// A host array that cannot be read (no data behind a count, a negative count) stages nothing.
bool IsReadable(const ZervaneByteArray* image) {
  return image != nullptr && image->Count >= 0 && (image->Count == 0 || image->Data != nullptr);
}

}  // namespace

extern "C" {

ZERVANE_API void ZERVANE_CALL WriteToRadio(int32_t port, int32_t startAddress,
                                           const ZervaneByteArray* image, int32_t* result) {
  if (result == nullptr) {
    return;
  }
  *result = 0;
  if (!IsReadable(image)) {
    return;
  }
  CCodeplug codeplug;
  *result = codeplug.StageImage(image->Data, static_cast<size_t>(image->Count),
                                static_cast<uint32_t>(startAddress), port);
  if (*result != 1) {
    return;
  }
  try {
    codeplug.ProgramRadio();
    *result = 1;
  } catch (const CError& error) {
    error.ShowMessage();
    *result = 0;
  } catch (...) {
    // Nothing may unwind into the host; anything else is an operation failure.
    CGenError(3).ShowMessage();
    *result = 0;
  }
}

ZERVANE_API void ZervaneSetMessageHandler(ZervaneMessageHandler handler, void* context) {
  os::SetMessageHandler(handler, context);
}

ZERVANE_API int ZervaneSetPortDevice(int32_t port, const char* path) {
  return port <= 0 ? -1 : os::SetPortDevice(static_cast<unsigned>(port), path);
}

}  // extern "C"
