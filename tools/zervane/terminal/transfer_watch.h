#pragma once
// Watches one transfer: shows its progress and stops it after the current request when
// Ctrl-C has been pressed, then says how far it got.
#include <cstdint>
#include <functional>
#include <string>

#include "command_failure.h"
#include "command_options.h"
#include "progress_bar.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_observer.hpp"

class CCodeplug;
class CRadioTarget;

// Points the codeplug at the target's port and watches its link, printing the frames when
// asked.
void PrepareCodeplug(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report);

class CTransferWatch : public CTransferObserver {
 public:
  // verb says what the transfer does to the bytes, as in "written" or "read".
  CTransferWatch(const ReportOptions& report, const std::string& action, const char* verb,
                 uint32_t pieceCount, uint64_t byteCount);

  // Shows the piece; after a Ctrl-C the transfer is told to stop, and its session is closed
  // as on any failure.
  void Piece(uint32_t address, uint32_t length) override;
  std::string StopReason() override;
  void Finished() override { Finish(); }
  // For a transfer that learns its size on the way.
  void SetTotals(uint32_t pieceCount, uint64_t byteCount);
  void Finish() { m_bar.Finish(); }

  // Runs the transfer; a library failure becomes the program's, and a transfer stopped by
  // Ctrl-C ends in the interrupted status with the count of bytes moved.
  void Run(const CRadioTarget& target, const std::function<void()>& work);

 private:
  CCommandFailure Interrupted() const;

  CProgressBar m_bar;
  const char* m_verb;
  uint64_t m_byteCount;
};

// Fills every range's bytes with what the radio holds there, in a session of its own, with
// progress shown under action ("Reading"). Failures are the program's (CCommandFailure), a
// Ctrl-C included.
void ReadRadioRanges(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report,
                     const std::string& action, std::vector<ImageRange>& ranges);
