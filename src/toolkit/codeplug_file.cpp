#include "codeplug_file.h"

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "failure_report.h"

namespace {

// The largest buffer the codeplug holds.
constexpr size_t kLargestCodeplug = 256 * 1024;

}  // namespace

void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk) {
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, image.path + " holds no data");
  }
  if (image.ByteCount() > kLargestCodeplug) {
    throw CCommandFailure(kExitFile, DisplayName(image.path) + " holds " +
                                         std::to_string(image.ByteCount()) +
                                         " bytes: 256 KiB is the largest codeplug");
  }
  RunLibraryWork(nullptr, [&] {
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
  if (rdk && codeplug.GetLayoutParsed() == 0) {
    throw CCommandFailure(kExitFile,
                          image.path + " is not an RDK image: its layout header does not parse");
  }
}

std::unique_ptr<CCodeplug> LoadRdkImage(const ImageFile& image, bool required) {
  if (image.ranges.size() != 1 || image.ranges.front().address != 0) {
    if (required) {
      throw CCommandFailure(kExitFile, image.path +
                                           " is not an RDK image: an RDK image is one range of "
                                           "bytes from address 0");
    }
    return nullptr;
  }
  auto codeplug = std::make_unique<CCodeplug>();
  try {
    LoadIntoCodeplug(*codeplug, image, true);
  } catch (const CCommandFailure& failure) {
    if (!required) {
      return nullptr;
    }
    // The library's text for an image from memory does not say which file it was.
    if (failure.Text().find(image.path) == std::string::npos) {
      throw CCommandFailure(kExitFile, image.path + ": " + failure.Text());
    }
    throw;
  }
  return codeplug;
}

namespace {

// Nothing is sent, not even a backup's reads, for bytes past the radio's last address.
void RequireInsideRadio(const CTransferPlan& plan) {
  RunLibraryWork(nullptr, [&] {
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
    throw CCommandFailure(kExitFile, image.path +
                                         " has gaps between its records: an RDK image is one run "
                                         "of bytes");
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
