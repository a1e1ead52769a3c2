// Image and its RDK layout: codeplug files as the toolkit models them.
#include <pybind11/stl.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "binding.h"
#include "codeplug_file.h"
#include "errors/error.h"
#include "image_diff.h"
#include "output_file.h"
#include "rdk_blocks.h"

namespace {

constexpr char kBytesName[] = "bytes";

py::bytes Bytes(const uint8_t* data, size_t size) {
  return py::bytes(reinterpret_cast<const char*>(data), size);
}

std::vector<uint8_t> ByteVector(const py::bytes& data) {
  const std::string text = data;
  return {text.begin(), text.end()};
}

// The byte at address, the later range's where ranges overlap, as in the radio.
std::optional<uint8_t> ByteAt(const std::vector<ImageRange>& ranges, uint32_t address) {
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    if (address >= range->address && address < range->End()) {
      return range->bytes[address - range->address];
    }
  }
  return std::nullopt;
}

// Content handed over as bytes is read as a file is, told by its content.
class CTemporaryFile {
 public:
  explicit CTemporaryFile(const std::string& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zervane-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
      throw CToolkitError(ErrorKind::kFile, "cannot make a temporary file for the image's bytes");
    }
    close(descriptor);
    m_path = pattern;
    std::ofstream(m_path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ~CTemporaryFile() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

bool IsBytes(const py::object& source) {
  return py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source);
}

ImageFile ReadImage(const py::object& source, std::optional<ImageFormat> format) {
  if (IsBytes(source)) {
    const std::string content = py::bytes(source);
    CTemporaryFile file(content);
    try {
      ImageFile image = ReadImageFile(file.Path(), format);
      image.path = kBytesName;
      return image;
    } catch (const CToolkitError& failure) {
      // Messages name the bytes as such, not the file they passed through.
      std::string text = failure.Text();
      for (size_t at = text.find(file.Path()); at != std::string::npos;
           at = text.find(file.Path())) {
        text.replace(at, file.Path().size(), kBytesName);
      }
      throw CToolkitError(failure.Kind(), text, failure.Remedies());
    }
  }
  const std::string path = py::str(py::module_::import("os").attr("fspath")(source));
  return ReadImageFile(path, format);
}

PyImage MakeImage(ImageFile file) {
  auto image = std::make_shared<CPyImage>();
  image->file = std::move(file);
  return image;
}

PyImage Load(const py::object& source, const std::optional<std::string>& format,
             std::optional<uint32_t> address) {
  return Guarded(LibraryFailure::kFile, [&] {
    ImageFile file = ReadImage(source, FormatByName(format.value_or("")));
    const std::string sourceFile = IsBytes(source) ? std::string() : file.path;
    if (address) {
      const std::string path = file.path;
      const ImageFormat kind = file.format;
      const uint32_t records = file.recordCount;
      file = ImageFile{path, kind, PlaceImage(std::move(file), address), records};
    }
    PyImage image = MakeImage(std::move(file));
    image->sourceFile = sourceFile;
    return image;
  });
}

PyImage FromBytes(const py::bytes& data, uint32_t address) {
  return Guarded(LibraryFailure::kFile, [&] {
    ImageFile file{kBytesName, ImageFormat::kBinary, {}, 0};
    if (py::len(data) > 0) {
      file.ranges.push_back(ImageRange{address, ByteVector(data)});
    }
    return MakeImage(
        ImageFile{kBytesName, ImageFormat::kBinary, PlaceImage(std::move(file), address), 0});
  });
}

uint8_t At(const CPyImage& image, uint32_t address) {
  const std::optional<uint8_t> byte = ByteAt(image.file.ranges, address);
  if (!byte) {
    throw py::index_error("the image holds no byte at " + HexAddress(address));
  }
  return *byte;
}

py::bytes Span(const CPyImage& image, uint32_t address, uint32_t size) {
  std::string bytes;
  for (uint64_t at = address; at < uint64_t{address} + size; ++at) {
    bytes.push_back(static_cast<char>(At(image, static_cast<uint32_t>(at))));
  }
  return py::bytes(bytes);
}

py::list Ranges(const CPyImage& image) {
  py::list ranges;
  for (const ImageRange& range : image.file.ranges) {
    ranges.append(py::make_tuple(range.address, Bytes(range.bytes.data(), range.bytes.size())));
  }
  return ranges;
}

void Save(const CPyImage& image, const py::object& path, const std::string& format) {
  const std::string name = py::str(py::module_::import("os").attr("fspath")(path));
  Guarded(LibraryFailure::kFile, [&] {
    // Replaced as open(path, "w") replaces a file, but whole or not at all.
    const COutputFile output(name, true, {}, {}, kForceWords);
    WriteImageFile(output, FormatByName(format).value_or(ImageFormat::kSRecord), image.file.ranges);
  });
}

// The RDK view of an image: the image itself, through its layout.
struct CRdkView {
  PyImage image;
};

py::list Blocks(CRdkView& view) {
  py::module_ zervane = py::module_::import("zervane._zervane");
  py::list blocks;
  for (const RdkBlock& block : ListRdkBlocks(view.image->Rdk())) {
    if (block.address == 0) {
      continue;
    }
    py::list lists;
    const int32_t count = block.longHeader ? block.fields.ListCount : 1;
    for (int32_t i = 0; block.readable && i < count; ++i) {
      lists.append(zervane.attr("BlockList")(block.fields.RecordCount, block.fields.RecordSize));
    }
    py::list flags;
    for (const std::string& flag : BlockFlagNames(block.fields)) {
      flags.append(flag);
    }
    blocks.append(zervane.attr("Block")(block.id, block.address, block.fields.BlockSize, lists,
                                        flags, block.readable, block.longHeader));
  }
  return blocks;
}

py::list Checksums(CRdkView& view) {
  py::module_ zervane = py::module_::import("zervane._zervane");
  py::list sums;
  for (int section = 1; section <= 3; ++section) {
    const CCodeplug::SectionChecksum sum = view.image->Rdk().CheckSectionSum(section);
    sums.append(
        zervane.attr("Checksum")(section, sum.Address, sum.Stored, sum.Expected, sum.Holds()));
  }
  return sums;
}

int32_t Index(int64_t value, const char* what) {
  if (value < 0 || value > 0xFFFF) {
    throw py::value_error(std::string(what) + " is a number from 0 to 65535");
  }
  return static_cast<int32_t>(value);
}

py::bytes ReadField(CRdkView& view, uint32_t block, int64_t list, int64_t record, int64_t field,
                    int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Index(size, "size")));
  Guarded(LibraryFailure::kLayout, [&] {
    ImageRecord destination{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
    view.image->Rdk().ReadBlockField(destination, block, Index(list, "list"),
                                     Index(record, "record"), Index(field, "field"),
                                     static_cast<int32_t>(bytes.size()));
  });
  return Bytes(bytes.data(), bytes.size());
}

void WriteField(CRdkView& view, uint32_t block, int64_t list, int64_t record, int64_t field,
                const py::bytes& data) {
  std::vector<uint8_t> bytes = ByteVector(data);
  Guarded(LibraryFailure::kLayout, [&] {
    ImageRecord source{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
    view.image->Rdk().WriteBlockField(source, block, Index(list, "list"), Index(record, "record"),
                                      Index(field, "field"), static_cast<int32_t>(bytes.size()));
  });
  view.image->TakeRdkBytes();
}

void SetByte(CRdkView& view, uint32_t address, uint8_t value) {
  Guarded(LibraryFailure::kLayout, [&] {
    int32_t position = 0;
    uint8_t checksum = 0;
    view.image->Rdk().EditByte(address, value, position, checksum);
  });
  view.image->TakeRdkBytes();
}

// A plain record type with a docstring and a readable repr.
py::object RecordType(py::module_& module, const char* name, const char* doc,
                      std::vector<const char*> fields) {
  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::list names;
  for (const char* field : fields) {
    names.append(field);
  }
  py::object type = namedtuple(name, names, py::arg("module") = "zervane");
  type.attr("__doc__") = doc;
  module.attr(name) = type;
  return type;
}

}  // namespace

CCodeplug& CPyImage::Rdk() {
  if (!rdk) {
    Guarded(LibraryFailure::kLayout, [&] {
      const std::string why = WhyNotRdk(file);
      if (!why.empty()) {
        throw CGenError(3, "%s", NotRdkText(file, why).c_str());
      }
      rdk = LoadRdkImage(file, true);
    });
  }
  return *rdk;
}

void CPyImage::TakeRdkBytes() {
  std::vector<uint8_t>& bytes = file.ranges.front().bytes;
  const uint8_t* data = rdk->GetImageBuffer()->Data;
  std::copy(data, data + bytes.size(), bytes.begin());
}

py::object MakeDifference(uint32_t address, std::optional<uint8_t> a, std::optional<uint8_t> b,
                          CCodeplug* layoutA, CCodeplug* layoutB) {
  py::object none = py::none();
  py::object block = none, list = none, record = none, field = none, place = none;
  CCodeplug* layout = layoutA != nullptr ? layoutA : layoutB;
  if (layout != nullptr) {
    const LayoutPlace found = CLayoutPlacer(*layout).Place(address);
    place = py::str(DescribePlace(found, 1));
    if (found.detail.contains("block")) {
      const std::string id = found.detail["block"].get<std::string>();
      block = py::int_(std::stoul(id, nullptr, 0));
    }
    if (found.detail.contains("list")) {
      list = py::int_(found.detail["list"].get<int64_t>());
    }
    if (found.detail.contains("record")) {
      record = py::int_(found.detail["record"].get<int64_t>());
      field = py::int_(found.offset < 0 ? 0 : found.offset);
    }
  }
  auto byte = [](std::optional<uint8_t> value) {
    return value ? py::object(py::int_(*value)) : py::object(py::none());
  };
  return py::module_::import("zervane._zervane")
      .attr("Difference")(address, byte(a), byte(b), block, list, record, field, place);
}

void BindImage(py::module_& module) {
  RecordType(module, "BlockList", "One list of an RDK block: count records of record_size bytes.",
             {"count", "record_size"});
  RecordType(module, "Block",
             "An RDK block as its layout finds it: id (0x8000 to 0x8004 for a fixed block, else "
             "the directory index), address, size (header and extra bytes included), lists, "
             "flags (record-extra, list-extra, block-extra, bit-packed), readable (its header "
             "decodes) and long_header.",
             {"id", "address", "size", "lists", "flags", "readable", "long_header"});
  RecordType(module, "Checksum",
             "A section checksum of an RDK image: section (1 to 3), address of its byte, stored "
             "(the byte there), expected (the byte the section's bytes call for), right.",
             {"section", "address", "stored", "expected", "right"});
  RecordType(module, "Difference",
             "A byte that differs: address, a and b (the byte of each side, None where a side "
             "has none) and, for RDK images, where the layout places it: block, list, record, "
             "field (the byte in the record) or None outside blocks, and place in words.",
             {"address", "a", "b", "block", "list", "record", "field", "place"});

  py::class_<CRdkView>(module, "RdkImage",
                       "An RDK image seen through its layout (Image.rdk): its blocks, section "
                       "checksums and fields. Edits change the image they came from and keep "
                       "every covering section checksum right, as zervane edit does.")
      .def_property_readonly("blocks", &Blocks,
                             "The fixed blocks, then the directory's entries that are present.")
      .def_property_readonly("checksums", &Checksums, "The three section checksums.")
      .def("read_field", &ReadField, py::arg("block"), py::arg("list"), py::arg("record"),
           py::arg("field"), py::arg("size"),
           "size bytes of a record from byte field on: block is 0x8000 to 0x8004 or a directory "
           "index. Raises LayoutError when the block, list, record or bytes are not there.")
      .def("write_field", &WriteField, py::arg("block"), py::arg("list"), py::arg("record"),
           py::arg("field"), py::arg("data"),
           "Writes data into a record from byte field on, keeping the covering checksums right. "
           "Raises LayoutError for a field the layout refuses; the image is then unchanged.")
      .def("set_byte", &SetByte, py::arg("address"), py::arg("value"),
           "Stores value at an image address through the layout's byte edit, keeping the "
           "covering checksum right. Raises LayoutError for a header, checksum or read-only "
           "byte.");

  py::class_<CPyImage, PyImage>(module, "Image",
                                "A codeplug image: bytes at radio addresses, as read from an "
                                "S-record file or a raw binary image. Records that follow on "
                                "from each other make one range.")
      .def_static("load", &Load, py::arg("source"), py::arg("format") = py::none(),
                  py::arg("address") = py::none(),
                  "Reads an image from a path or from bytes. format is \"srec\", \"bin\" or "
                  "None to tell by the content; address moves an image of one range (a binary "
                  "image starts at 0 otherwise). Raises FileError for a file that cannot be read "
                  "or understood, with the line and column of a bad S-record.")
      .def_static("from_bytes", &FromBytes, py::arg("data"), py::arg("address") = 0,
                  "A binary image: data at address. Raises FileError for no bytes or bytes past "
                  "the radio's last address 0xFFFFFF.")
      .def_property_readonly("ranges", &Ranges,
                             "The image's (address, bytes) ranges, in file order.")
      .def_property_readonly(
          "size", [](const CPyImage& image) { return image.file.ByteCount(); },
          "The image's bytes, counted over every range.")
      .def_property_readonly(
          "path", [](const CPyImage& image) { return image.file.path; },
          "The file it was read from, or \"bytes\".")
      .def_property_readonly(
          "format",
          [](const CPyImage& image) {
            return image.file.format == ImageFormat::kSRecord ? "srec" : "bin";
          },
          "\"srec\" or \"bin\": how it was read.")
      .def_property_readonly(
          "is_rdk", [](const CPyImage& image) { return WhyNotRdk(image.file).empty(); },
          "Whether it is an RDK codeplug image: one range from address 0 whose layout header "
          "parses.")
      .def_property_readonly(
          "rdk",
          [](const PyImage& image) {
            image->Rdk();
            return CRdkView{image};
          },
          "The image through its RDK layout; raises LayoutError, saying why, for an image that "
          "is not one.")
      .def("save", &Save, py::arg("path"), py::arg("format") = "srec",
           "Writes the image to path as S-records (\"srec\") or a binary image (\"bin\", one "
           "range only), replacing a file that stands there only once the new one is whole: "
           "a write that fails leaves it as it was. Raises FileError when it cannot.")
      .def("__getitem__", &At, py::arg("address"),
           "The byte at a radio address; IndexError where the image has none.")
      .def("bytes", &Span, py::arg("address"), py::arg("size"),
           "size bytes from address; IndexError when the image lacks any of them.")
      .def(
          "__len__", [](const CPyImage& image) { return image.file.ByteCount(); },
          "The image's byte count.")
      .def("__repr__", [](const CPyImage& image) {
        return "<zervane.Image " + image.file.path + ": " + std::to_string(image.file.ByteCount()) +
               " bytes in " + std::to_string(image.file.ranges.size()) + " ranges>";
      });
}
