#include "radio_transfer.h"

#include <algorithm>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "radio_session.h"
#include "sbep/sbep_broker.h"
#include "transfer_plan.h"
#include "transfer_watch.h"

void ReadRadioBytes(CSbepBroker& broker, uint32_t address, uint32_t length, CTransferWatch& watch,
                    uint8_t* out) {
  constexpr uint32_t kPiece = CTransferPlan::kPieceSize;
  for (uint32_t offset = 0; offset < length; offset += kPiece) {
    const uint32_t count = std::min(kPiece, length - offset);
    broker.ReadRequest(address + offset, static_cast<uint8_t>(count), out + offset);
    watch.Piece(address + offset, count);
  }
}

void ReadRadioRanges(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report,
                     const std::string& action, std::vector<ImageRange>& ranges) {
  CTransferWatch watch(report, action, "read", CTransferPlan::PieceCount(ranges),
                       ByteCount(ranges));
  watch.Run(target, [&] {
    InSession(codeplug, [&] {
      for (ImageRange& range : ranges) {
        ReadRadioBytes(codeplug.Broker(), range.address, static_cast<uint32_t>(range.bytes.size()),
                       watch, range.bytes.data());
      }
    });
  });
}

void ProgramPlan(CSbepBroker& broker, const CTransferPlan& plan, CTransferWatch& watch,
                 const std::function<void()>& beforeClosing, ProgramProgress& progress) {
  progress = ProgramProgress{};
  try {
    try {
      broker.TestmodeRequest(0, 0, 0);
    } catch (const CError&) {
      // Not every radio knows test mode; it takes the writes all the same.
    }
    const uint32_t pieceCount = plan.PieceCount();
    plan.ForEachPiece([&](const CTransferPlan::Piece& piece) {
      progress.sent = true;
      broker.WriteRequest(piece.address, piece.length, piece.bytes);
      ++progress.confirmedPieces;
      progress.confirmedBytes += piece.length;
      progress.lastConfirmed = piece.address + piece.length - 1;
      if (progress.confirmedPieces < pieceCount) {
        watch.Piece(piece.address, piece.length);
      } else {
        watch.LastPiece(piece.address, piece.length);
      }
    });
    watch.Finish();
    beforeClosing();
    progress.closing = true;
    broker.FinishProgramming();
  } catch (const CGenError&) {
    throw;
  } catch (const CError&) {
    throw CGenError(3, "General communication error while programming codeplug");
  }
}
