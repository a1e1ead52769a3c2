#include "codeplug_file.h"

#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "message_words.h"
#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/error.hpp"

// The toolkit's numbers are the class library's, which keeps its own below it.
static_assert(kRadioAddressSpace == CCodeplug::kRadioAddressSpace);
static_assert(kWritePiece == CCodeplug::kChunkSize);

namespace {

// The codeplug's failures while it takes a file are the file's.
void RunFileWork(const std::function<void()>& work) {
  try {
    work();
  } catch (const CError& error) {
    throw CToolkitError(ErrorKind::kFile, error.GetText());
  }
}

// Room for any layout its header's 16-bit lengths and addresses can describe.
constexpr size_t kAnyLayout = 0x30000;

constexpr char kOneRangeFromZero[] = "an RDK image is one range of bytes from address 0";

// The layout the image's header describes, parsed with zeros after its bytes so that the
// parse reaches its end whatever the header says; false when even that does not parse.
bool HeaderLayout(const std::vector<uint8_t>& bytes, LayoutInfo& layout) {
  std::vector<uint8_t> padded(bytes);
  padded.resize(std::max(padded.size(), kAnyLayout));
  CCodeplug codeplug;
  try {
    codeplug.SetLayoutFormat(1, static_cast<int32_t>(padded.size()));
    codeplug.InitFromMemory(padded.data(), static_cast<uint32_t>(padded.size()));
  } catch (const CError&) {
    return false;
  }
  return codeplug.GetLayoutInfo(layout);
}

// Where the layout the header describes first runs past the end of bytes bytes, in the
// order the header is read; empty when it does not.
std::string LayoutPastEnd(const LayoutInfo& layout, size_t bytes) {
  const std::string holds = ", and the file holds " + Counted(bytes, "byte");
  if (layout.Section2Start + 2 > bytes) {
    return "its first two bytes give section 1 " + Counted(layout.Section1Length, "byte") + holds;
  }
  if (layout.Section3Start >= bytes) {
    return "its header puts section 3 at " + HexAddress(layout.Section3Start) + holds;
  }
  if (layout.CodeplugSize >= bytes) {
    return "its header gives a codeplug of " + Counted(layout.CodeplugSize, "byte") +
           " and the checksum byte after it" + holds;
  }
  const uint32_t directory = static_cast<uint32_t>(layout.DirectoryOffset) - 2;
  if (directory + 2 > bytes) {
    return "its header puts the block directory at " + HexAddress(directory) + holds;
  }
  return "";
}

}  // namespace

std::string WhyNotRdk(const ImageFile& image) {
  if (image.ranges.size() != 1) {
    return "its bytes lie in " + Counted(image.ranges.size(), "range") + ", and " +
           kOneRangeFromZero;
  }
  const ImageRange& range = image.ranges.front();
  if (range.address != 0) {
    return "its bytes start at " + HexAddress(range.address) + ", and " + kOneRangeFromZero;
  }
  CCodeplug codeplug;
  try {
    codeplug.SetLayoutFormat(1, static_cast<int32_t>(range.bytes.size()));
    codeplug.InitFromMemory(range.bytes.data(), static_cast<uint32_t>(range.bytes.size()));
    return "";
  } catch (const CError&) {
  }
  LayoutInfo layout{};
  const std::string past =
      HeaderLayout(range.bytes, layout) ? LayoutPastEnd(layout, range.bytes.size()) : std::string();
  return past.empty() ? "its layout header does not parse" : past;
}

std::string NotRdkText(const ImageFile& image, const std::string& why) {
  return DisplayName(image.path) + " is not an RDK codeplug image: " + why;
}

void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk) {
  if (image.ranges.empty()) {
    throw CToolkitError(ErrorKind::kFile, image.path + " holds no data");
  }
  if (image.ByteCount() > kLargestCodeplug) {
    throw CToolkitError(ErrorKind::kFile, DisplayName(image.path) + " holds " +
                                              std::to_string(image.ByteCount()) +
                                              " bytes: 256 KiB is the largest codeplug");
  }
  try {
    RunFileWork([&] {
      // A file of gaps is for the library's file loader to place; one range is taken from the
      // bytes already read, so that standard input and pipes load too.
      if (image.ranges.size() > 1) {
        codeplug.SetLayoutFormat(rdk ? 1 : 0, 0);
        codeplug.LoadFile(image.path.c_str());
      } else {
        const ImageRange& range = image.ranges.front();
        codeplug.SetLayoutFormat(rdk ? 1 : 0, static_cast<int32_t>(range.bytes.size()));
        codeplug.InitFromMemory(range.bytes.data(), static_cast<uint32_t>(range.bytes.size()));
        codeplug.SetStartAddress(range.address);
      }
    });
  } catch (const CToolkitError& failure) {
    // The library's refusal of the layout, said with the header's numbers.
    if (rdk && failure.Text().find("RDK format") != std::string::npos) {
      throw CToolkitError(ErrorKind::kFile, NotRdkText(image, WhyNotRdk(image)));
    }
    throw;
  }
  if (rdk && codeplug.GetLayoutParsed() == 0) {
    const std::string why = WhyNotRdk(image);
    throw CToolkitError(ErrorKind::kFile,
                        NotRdkText(image, why.empty() ? "its layout header does not parse" : why));
  }
}

std::unique_ptr<CCodeplug> LoadRdkImage(const ImageFile& image, bool required) {
  if (image.ranges.size() != 1 || image.ranges.front().address != 0) {
    if (required) {
      throw CToolkitError(ErrorKind::kFile, NotRdkText(image, WhyNotRdk(image)));
    }
    return nullptr;
  }
  auto codeplug = std::make_unique<CCodeplug>();
  try {
    LoadIntoCodeplug(*codeplug, image, true);
  } catch (const CToolkitError& failure) {
    if (!required) {
      return nullptr;
    }
    // The library's text for an image from memory does not say which file it was.
    if (failure.Text().find(image.path) == std::string::npos) {
      throw CToolkitError(ErrorKind::kFile, image.path + ": " + failure.Text());
    }
    throw;
  }
  return codeplug;
}

bool IsRdkCodeplug(const ImageFile& image) {
  const std::unique_ptr<CCodeplug> codeplug = LoadRdkImage(image, false);
  LayoutInfo layout{};
  // The layout's bytes and the checksum byte after them.
  return codeplug && codeplug->GetLayoutInfo(layout) &&
         uint64_t{layout.CodeplugSize} + 1 == image.ByteCount();
}

bool TakeAsRdk(const ImageFile& image, bool rdk, bool plain, bool placed) {
  return rdk || (!plain && !placed && IsRdkCodeplug(image));
}

namespace {

// Nothing is sent, not even a backup's reads, for bytes past the radio's last address.
void RequireInsideRadio(const CTransferPlan& plan) {
  RunFileWork([&] {
    plan.ForEachPiece([](const CTransferPlan::Piece& piece) {
      CCodeplug::RequireRadioRange(piece.address, piece.length);
    });
  });
}

}  // namespace

// The plan takes the image's bytes; only an RDK image keeps a copy, for its layout.
FileWrite PlanFileWrite(ImageFile image, std::optional<uint32_t> address, bool rdk) {
  const std::string path = image.path;
  std::vector<ImageRange> placed =
      rdk ? PlaceImage(image, address) : PlaceImage(std::move(image), address);
  FileWrite write{CTransferPlan::ForImage(std::move(placed), path), true};
  if (!rdk) {
    RequireInsideRadio(write.plan);
    return write;
  }
  if (write.plan.Ranges().size() > 1) {
    throw CToolkitError(ErrorKind::kFile,
                        image.path +
                            " has gaps between its records: an RDK image is one run "
                            "of bytes");
  }
  // The layout's trailer address counts from 0, where an RDK codeplug sits.
  if (write.plan.Ranges().front().address != 0) {
    throw CToolkitError(ErrorKind::kFile, image.path + " starts at " +
                                              HexAddress(write.plan.Ranges().front().address) +
                                              ": an RDK image starts at address 0");
  }
  CCodeplug codeplug;
  LoadIntoCodeplug(codeplug, image, true);
  LayoutInfo layout{};
  codeplug.GetLayoutInfo(layout);
  write.plan.SetTrailer(layout.TrailerAddress);
  write.checksumsRight = codeplug.VerifyLayoutChecksums();
  RequireInsideRadio(write.plan);
  return write;
}
