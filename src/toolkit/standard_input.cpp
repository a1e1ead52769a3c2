#include "standard_input.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

void TakeStandardInputAsBytes() {
#ifdef _WIN32
  // The C runtime takes its streams as text, turning CR LF into LF, unless told otherwise.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
}
