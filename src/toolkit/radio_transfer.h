#pragma once
// Exact transfers through the codeplug's open session: reading radio memory at chosen ranges
// and programming a transfer plan, piece by piece, each piece told to the observer once the
// radio has confirmed it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_observer.hpp"

class CCodeplug;
class CSbepBroker;
class CTransferPlan;

// Reads length bytes of radio memory at address into out, in pieces of at most kReadPiece
// bytes.
void ReadRadioBytes(CSbepBroker& broker, uint32_t address, uint32_t length,
                    CTransferObserver& observer, uint8_t* out);

// Fills every range's bytes with what the radio holds there, in a session of its own.
void ReadRadioRanges(CCodeplug& codeplug, CTransferObserver& observer,
                     std::vector<ImageRange>& ranges);

// How far a programming run got: the pieces and bytes the radio confirmed.
struct ProgramProgress {
  bool sent = false;  // a write request went out
  uint32_t confirmedPieces = 0;
  uint64_t confirmedBytes = 0;
  uint32_t lastConfirmed = 0;  // the address of the last byte confirmed, once there is one
  bool closing = false;        // every piece was confirmed and checked; the closing request went
};

// Programs the plan through the open session as the radio expects it: a test-mode request
// (a radio that refuses it is programmed all the same), the plan's pieces in order, then
// beforeClosing (which may throw to keep the closing request back), then the closing
// request. A stop asked for once the last piece is on its way no longer stops the write: the
// radio then holds every piece and is closed as after any write. A failure of the request layer
// becomes "General communication error while programming codeplug", as the codeplug's own
// programming says it.
void ProgramPlan(CSbepBroker& broker, const CTransferPlan& plan, CTransferObserver& observer,
                 const std::function<void()>& beforeClosing, ProgramProgress& progress);
