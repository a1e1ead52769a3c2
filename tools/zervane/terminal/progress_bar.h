#pragma once
// Progress of one transfer on standard error: a bar redrawn in place on a terminal (pieces,
// bytes, rate, time left), a plain line every few seconds otherwise, nothing when quiet.
#include <chrono>
#include <cstdint>
#include <string>

class CProgressBar {
 public:
  enum class Style { kNone, kBar, kLines };

  // kBar on a terminal, kLines elsewhere (or while frames are traced), kNone when quiet.
  static Style StyleFor(bool quiet, bool trace);

  CProgressBar(Style style, std::string action, uint32_t pieceCount, uint64_t byteCount);
  ~CProgressBar();
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;

  // For a transfer whose size is learnt on the way.
  void SetTotals(uint32_t pieceCount, uint64_t byteCount);
  uint32_t PieceCount() const { return m_pieceCount; }
  uint64_t ByteCount() const { return m_byteCount; }
  // One piece of length bytes at address has been moved.
  void Piece(uint32_t address, uint32_t length);
  // Ends the display (a last line, the bar's line ended); later calls do nothing.
  void Finish();
  // Ends it after a failure: the last state shown only when something was moved.
  void Abandon();

  uint32_t PiecesDone() const { return m_piecesDone; }
  uint64_t BytesDone() const { return m_bytesDone; }
  // One past the last byte moved; meaningful once a piece is done.
  uint32_t EndAddress() const { return m_endAddress; }

  // The bar's line as shown on a terminal of that many columns, which it always fits.
  std::string BarLine(int columns) const;

 private:
  using Clock = std::chrono::steady_clock;

  void Show(bool last);
  std::string Figures(bool withPieces) const;
  std::string Bar(size_t width) const;
  double Seconds() const;

  Style m_style;
  std::string m_action;
  uint32_t m_pieceCount;
  uint64_t m_byteCount;
  uint32_t m_piecesDone = 0;
  uint64_t m_bytesDone = 0;
  uint32_t m_endAddress = 0;
  bool m_finished = false;
  bool m_headed = false;
  uint32_t m_piecesShown = 0;  // in the last line printed
  int m_columns = 0;           // of the terminal, once asked
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_lastShown{};
};

// "1.5 kB/s" style figures, shared with the closing summaries.
std::string FormatRate(double bytesPerSecond);
std::string FormatDuration(double seconds);
