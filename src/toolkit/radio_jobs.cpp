#include "radio_jobs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "radio_session.h"
#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

// Reads back what was written, before the closing request.
void CheckWritten(CCodeplug& codeplug, const CTransferPlan& plan, CTransferObserver& observer,
                  CRadioComparison& comparison) {
  for (const ImageRange& range : plan.Outcome()) {
    comparison.Compare(codeplug.Broker(), range.address, range.bytes.data(),
                       static_cast<uint32_t>(range.bytes.size()), observer);
  }
  observer.Finished();
  if (comparison.DifferingBytes() > 0) {
    throw CGenError(3, "The radio's memory differs from what was written");
  }
}

// Why the header the radio holds cannot be an RDK codeplug's, or nothing when it can.
std::optional<std::string> ImpossibleLayout(const LayoutInfo& layout) {
  const uint64_t size = layout.CodeplugSize;
  const uint64_t directoryEnd = uint64_t{static_cast<uint32_t>(layout.DirectoryOffset)} +
                                2 * uint64_t{layout.DirectoryCount} + 1;
  if (size > kLargestCodeplug) {
    return "its header names a codeplug of " + std::to_string(size) +
           " bytes, and 256 KiB is the largest codeplug";
  }
  if (layout.Section1Length < 22) {
    return "its section 1 is " + std::to_string(layout.Section1Length) +
           " bytes long, too short for its header and checksum";
  }
  if (uint64_t{layout.Section3Start} + 8 > size) {
    return "its section 3 starts at " + HexAddress(layout.Section3Start) +
           ", where its header does not fit before the codeplug's end";
  }
  if (static_cast<uint32_t>(layout.DirectoryOffset) < layout.Section3Start + 10 ||
      directoryEnd > size) {
    return "its directory at " + HexAddress(static_cast<uint32_t>(layout.DirectoryOffset) - 2) +
           " lies outside its section 3 (" + HexAddress(layout.Section3Start) + "-" +
           HexAddress(static_cast<uint32_t>(size - 1)) + ")";
  }
  return std::nullopt;
}

// The layout of the RDK codeplug the radio holds, from its header, read through the open
// session; the codeplug keeps it for the checksums.
LayoutInfo RadioCodeplugLayout(CCodeplug& codeplug) {
  codeplug.SetLayoutFormat(1, 0);
  if (!codeplug.ParseLayoutHeader()) {
    throw CGenError(3, "Unable to determine external codeplug format");
  }
  codeplug.SetLayoutParsed(1);
  LayoutInfo layout{};
  codeplug.GetLayoutInfo(layout);
  if (const std::optional<std::string> why = ImpossibleLayout(layout)) {
    throw CToolkitError(ErrorKind::kFile, "the radio holds no RDK codeplug: " + *why,
                        {"an erased radio reads FF everywhere; read --size N reads any bytes"});
  }
  return layout;
}

}  // namespace

void WritePlan(CCodeplug& codeplug, const CTransferPlan& plan, bool verify,
               CTransferObserver& writing, CTransferObserver& checking,
               CRadioComparison& comparison, ProgramProgress& progress) {
  InSession(codeplug, [&] {
    ProgramPlan(
        codeplug.Broker(), plan, writing,
        [&] {
          if (verify) {
            CheckWritten(codeplug, plan, checking, comparison);
          }
        },
        progress);
  });
}

// Once every piece is confirmed, only the closing request is missing: writing the last piece
// again sends it.
uint64_t BytesMoved(const CTransferPlan& plan, bool verify) {
  return plan.ByteCount() + (verify ? ByteCount(plan.Outcome()) : 0);
}

std::optional<uint32_t> ResumeAddress(const CTransferPlan& plan, const ProgramProgress& progress) {
  if (!progress.sent || (progress.confirmedPieces >= plan.PieceCount() && !progress.closing)) {
    return std::nullopt;
  }
  return plan.ResumeAddress(std::min(progress.confirmedPieces, plan.PieceCount() - 1));
}

// Section 3's sum is checked against the byte after it even where the header names no
// checksum there, so that byte is read too, for the check only.
ImageRange ReadRdkCodeplug(CCodeplug& codeplug, CTransferObserver& observer,
                           const std::function<void(uint32_t size, uint32_t reading)>& sized) {
  ImageRange codeplugBytes;
  std::vector<uint8_t> checked;
  InSession(codeplug, [&] {
    const LayoutInfo layout = RadioCodeplugLayout(codeplug);
    const uint32_t size = layout.CodeplugSize;
    checked.resize(size + (layout.Section3Checksum != 0 ? 0 : 1));
    sized(size, static_cast<uint32_t>(checked.size()));
    ReadRadioBytes(codeplug.Broker(), 0, static_cast<uint32_t>(checked.size()), observer,
                   checked.data());
    codeplugBytes.bytes.assign(checked.begin(), checked.begin() + size);
  });
  // The layout parsed through the radio now describes the bytes read.
  codeplug.CopyImage(checked);
  codeplug.SetLayoutSource(1);
  return codeplugBytes;
}
