#pragma once
// A codeplug file taken into the codeplug's buffer, as plain image or as RDK image.
#include <string>

#include "image_file.h"

class CCodeplug;

// An S-record file through the codeplug's file loader, a binary image from memory. As an
// RDK image its layout header must parse. Throws CCommandFailure (file) when it cannot.
void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk);

// The buffer's bytes from the start address on, padded length long: what programming sends.
ImageRange BufferRange(const CCodeplug& codeplug);
