/* Zervane: writes a codeplug image into a radio on a serial port over SBEP.
 *
 * A host loads the shared library, optionally installs a message handler and a device path
 * for its port, and calls WriteToRadio. Calls must not overlap. */
#ifndef ZERVANE_ZERVANE_H
#define ZERVANE_ZERVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The DLL's module-definition file names its exports: WriteToRadio as "_WriteToRadio@16"
 * at ordinal 1 and nothing else. */
#define ZERVANE_API
#define ZERVANE_CALL __stdcall
#else
#define ZERVANE_API __attribute__((visibility("default")))
#define ZERVANE_CALL
#endif

/* The host's byte array, laid out as the Windows host's byte-array object: a reserved
 * pointer-sized slot, the data pointer, then count, capacity and growth step. The library
 * reads only Data and Count and never changes the array. */
typedef struct ZervaneByteArray {
  void* Reserved;
  uint8_t* Data;
  intptr_t Count;
  intptr_t Capacity;
  intptr_t GrowBy;
} ZervaneByteArray;

/* Message-box styles and answers handed to and expected from a message handler. */
#define ZERVANE_MB_OK 0x0
#define ZERVANE_MB_YESNO 0x4
#define ZERVANE_MB_ICONQUESTION 0x20
#define ZERVANE_MB_ICONEXCLAMATION 0x30
#define ZERVANE_IDOK 1
#define ZERVANE_IDYES 6
#define ZERVANE_IDNO 7

/* Writes the image into the radio on COM<port>, starting at radio address startAddress.
 * *result becomes 1 on success and 0 on failure; every failure after staging has been shown
 * through the message handler before the call returns. */
ZERVANE_API void ZERVANE_CALL WriteToRadio(int32_t port, int32_t startAddress,
                                           const ZervaneByteArray* image, int32_t* result);

/* Receives every message the library shows, with its style; returns the answer. */
typedef int (*ZervaneMessageHandler)(void* context, const char* text, unsigned style);

/* Installs the process-wide message handler; NULL restores the default one: on Windows a
 * modal message box, elsewhere the text on standard error and the answer OK (No for a
 * question). */
ZERVANE_API void ZervaneSetMessageHandler(ZervaneMessageHandler handler, void* context);

/* Sets the device that "COM<port>" opens (for example a pseudo-terminal's slave path); NULL
 * forgets it. Without one, ZERVANE_COM<port> from the environment is used, else the
 * system's own port: /dev/ttyS<port-1>, or \\.\COM<port> on Windows. Returns 0 on
 * success. */
ZERVANE_API int ZervaneSetPortDevice(int32_t port, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* ZERVANE_ZERVANE_H */
