/*
 * Carries reads and writes between memory and a radio as a run of broker requests, cut into
 * pieces. A piece is reported to the observer only after its request has returned, and an observer
 * that then gives a reason to stop ends the run with a CGenError. ReadRadioRanges opens its own
 * session around the reads, while ReadRadioBytes and ProgramPlan work on a broker whose session is
 * already open.
 */
#include "radio_transfer.h"

#include <algorithm>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "radio_session.h"
#include "sbep/sbep_broker.h"
#include "zervane/toolkit/constants.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

// Told after every piece; a reason to stop ends the transfer there as a failed one.
void PieceDone(CTransferObserver& observer, uint32_t address, uint32_t length) {
  observer.Piece(address, length);
  if (const std::string reason = observer.StopReason(); !reason.empty()) {
    // The reason goes through "%s" so that a percent sign in it is not read as a format.
    throw CGenError(3, "%s", reason.c_str());
  }
}

}  // namespace

void ReadRadioBytes(CSbepBroker& broker, uint32_t address, uint32_t length,
                    CTransferObserver& observer, uint8_t* out) {
  for (uint32_t offset = 0; offset < length; offset += kReadPiece) {
    const uint32_t count = std::min(kReadPiece, length - offset);
    // The count is narrowed to one byte, so kReadPiece must stay at or below 255.
    broker.ReadRequest(address + offset, static_cast<uint8_t>(count), out + offset);
    PieceDone(observer, address + offset, count);
  }
}

void ReadRadioRanges(CCodeplug& codeplug, CTransferObserver& observer,
                     std::vector<ImageRange>& ranges) {
  InSession(codeplug, [&] {
    for (ImageRange& range : ranges) {
      // The size a range's bytes already have is the length read; an empty range sends no request.
      ReadRadioBytes(codeplug.Broker(), range.address, static_cast<uint32_t>(range.bytes.size()),
                     observer, range.bytes.data());
    }
  });
}

void ProgramPlan(CSbepBroker& broker, const CTransferPlan& plan, CTransferObserver& observer,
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
      // Set before the request, so a write that throws still counts as sent though it adds nothing
      // to the confirmed counts.
      progress.sent = true;
      broker.WriteRequest(piece.address, piece.length, piece.bytes);
      ++progress.confirmedPieces;
      progress.confirmedBytes += piece.length;
      // A piece of 32 bytes at 0x1000 gives 0x101F.
      progress.lastConfirmed = piece.address + piece.length - 1;
      if (progress.confirmedPieces < pieceCount) {
        PieceDone(observer, piece.address, piece.length);
      } else {
        // A stop asked for now would only keep the closing request back.
        observer.Piece(piece.address, piece.length);
      }
    });
    observer.Finished();
    beforeClosing();
    // Also set ahead of its request: a failure with closing true came from the closing request
    // itself.
    progress.closing = true;
    broker.FinishProgramming();
  } catch (const CGenError&) {
    // Caught ahead of CError so that a stop, or a CGenError from beforeClosing, keeps its own
    // text.
    throw;
  } catch (const CError&) {
    throw CGenError(3, "General communication error while programming codeplug");
  }
}
