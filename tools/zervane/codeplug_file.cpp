/*
 * Puts an image file into a codeplug's buffer and turns such a file into a plan of what to send to
 * the radio. A plain image needs only its placed ranges, while an RDK image is also loaded into a
 * temporary codeplug, which gives the trailer address and the state of the checksums. Both kinds
 * pass the address check before the plan is returned.
 */
#include "codeplug_file.h"

#include "codeplug/codeplug.h"
#include "command_failure.h"
#include "failure_report.h"

void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk) {
  // The binary path below takes the first range, so there must be one.
  if (image.ranges.empty()) {
    throw CCommandFailure(kExitFile, image.path + " holds no data");
  }
  RunLibraryWork(nullptr, [&] {
    if (image.format == ImageFormat::kSRecord) {
      codeplug.SetLayoutFormat(rdk ? 1 : 0, 0);
      codeplug.LoadFile(image.path.c_str());
    } else {
      const std::vector<uint8_t>& bytes = image.ranges.front().bytes;
      codeplug.SetLayoutFormat(rdk ? 1 : 0, static_cast<int32_t>(bytes.size()));
      codeplug.InitFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  });
  if (rdk && codeplug.GetLayoutParsed() == 0) {
    throw CCommandFailure(kExitFile,
                          image.path + " is not an RDK image: its layout header does not parse");
  }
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

FileWrite PlanFileWrite(const ImageFile& image, std::optional<uint32_t> address, bool rdk) {
  // checksumsRight starts as true and stays so for a plain image, whose checksums are not looked
  // at.
  FileWrite write{CTransferPlan::ForImage(PlaceImage(image, address), image.path), true};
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
  // Wrong checksums do not stop the plan; the result is handed to the caller to act on.
  write.checksumsRight = codeplug.VerifyLayoutChecksums();
  RequireInsideRadio(write.plan);
  return write;
}
