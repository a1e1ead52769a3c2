#include "standard_input.h"

#include "file_system.h"

void TakeStandardInputAsBytes() {
  // The C runtime takes its streams as text, turning CR LF into LF, unless told otherwise.
  SetBinaryMode(StandardStream::kInput);
}
