#pragma once
// Watches one transfer: shows its progress and stops it after the current request when
// Ctrl-C has been pressed, then says how far it got.
#include <cstdint>
#include <functional>
#include <string>

#include "command_failure.h"
#include "command_options.h"
#include "progress_bar.h"

class CRadioTarget;

class CTransferWatch {
 public:
  // verb says what the transfer does to the bytes, as in "written" or "read".
  CTransferWatch(const ReportOptions& report, const std::string& action, const char* verb,
                 uint32_t pieceCount, uint64_t byteCount);

  // Shows the piece; after a Ctrl-C it throws a CGenError, which stops the transfer and
  // closes the session as any failure does.
  void Piece(uint32_t address, uint32_t length);
  // Shows a transfer's last piece without stopping: what is left is to close it.
  void LastPiece(uint32_t address, uint32_t length) { m_bar.Piece(address, length); }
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
