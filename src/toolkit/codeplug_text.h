#pragma once
// An RDK codeplug as a YAML text file a person reads, edits, diffs and keeps under version
// control, and the image such a file stands for. The text holds every byte of the image:
// each block's records (or the packed bytes of a bit-packed list), and in other: the runs of
// bytes that no record holds, those of the layout (header, directory, block headers, checksum
// bytes) with a check value that tells a change to them. checksums: says which checksums
// were right; the import makes those right again after the edits and leaves the others.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "field_names.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"

// The image, which must be an RDK image whose layout header parses. With names, the records
// of a named list show their fields decoded beside the bytes.
std::string ExportCodeplugText(const std::vector<uint8_t>& image, const FieldNames* names);

// The image the text stands for. Throws CTextFileError at the place of the first fault: YAML
// that does not parse, a key that is not known, a value that does not fit its place, a
// change to a layout byte, to a block's size, lists or record counts, or a record of another
// length. With names, named fields are written over the record's bytes; without, a named
// field is refused as an unknown key.
std::vector<uint8_t> ImportCodeplugText(const std::string& text, const FieldNames* names);

// Whether text, the start of a file, is such an export.
bool LooksLikeCodeplugText(const std::string& head);

// The whole of a text file, "-" standard input; throws CToolkitError (file) when it cannot
// be read.
std::string ReadTextFile(const std::string& path);
// The names file at path; throws CToolkitError (file) that names its fault's place.
FieldNames ReadFieldNames(const std::string& path);
// "FILE: line L, column C: TEXT", a file's refusal.
CToolkitError TextFailure(const std::string& path, const CTextFileError& error);
// A codeplug file as ReadImageFile reads it, an export's text read with names: its named
// fields are written over their records' bytes, as import does. Standard input is read
// without them.
ImageFile ReadImageWithNames(const std::string& path, std::optional<ImageFormat> format,
                             const FieldNames& names);
