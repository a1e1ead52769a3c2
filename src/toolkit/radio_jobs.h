#pragma once
// Whole jobs on the radio, each in a session of its own: programming a plan (read back
// before the closing request when asked) and reading the RDK codeplug the radio holds.
#include <cstdint>
#include <functional>
#include <optional>

#include "radio_compare.h"
#include "radio_transfer.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_observer.hpp"

class CCodeplug;
class CTransferPlan;

// Programs the plan; with verify, everything written is read back (each piece told to
// checking) before the closing request, which a difference keeps back: comparison then
// holds the differences. progress says how far the radio confirmed the writes.
void WritePlan(CCodeplug& codeplug, const CTransferPlan& plan, bool verify,
               CTransferObserver& writing, CTransferObserver& checking,
               CRadioComparison& comparison, ProgramProgress& progress);

// The bytes WritePlan moves, as its observers are told them: the plan's pieces, and with
// verify the bytes read back (an RDK image's trailer byte goes out twice, once in the image
// and once as its own piece, and is read back once).
uint64_t BytesMoved(const CTransferPlan& plan, bool verify);

// Where a write of the plan that failed with progress resumes (the address --from takes to
// finish it), or nothing when none of it went out, or all of it and its closing request.
std::optional<uint32_t> ResumeAddress(const CTransferPlan& plan, const ProgramProgress& progress);

// Reads the radio's RDK codeplug: its header first (sized is told the codeplug's size and the
// bytes the read takes), then as many bytes as it says, from address 0. Afterwards the codeplug
// holds them with their layout, for the checksums. Throws CToolkitError (file) for a header that
// cannot be an RDK codeplug's, before the long read.
ImageRange ReadRdkCodeplug(CCodeplug& codeplug, CTransferObserver& observer,
                           const std::function<void(uint32_t size, uint32_t reading)>& sized);
