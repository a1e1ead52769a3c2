#pragma once
// A codeplug holding an RDK image in its buffer, its header parsed as a loader parses it.
#include "codeplug/codeplug.h"
#include "support/rdk_image.h"

inline bool LoadRdk(CCodeplug& codeplug, const rdk::Bytes& bytes) {
  if (codeplug.CopyImage(bytes) != 1) {
    return false;
  }
  codeplug.SetLayoutSource(1);
  codeplug.SetLayoutFormat(1, 0);
  codeplug.SetLayoutParsed(codeplug.ParseLayoutHeader() ? 1 : 0);
  return codeplug.GetLayoutParsed() == 1;
}
