#include "progress_bar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "host_system.h"
#include "message_words.h"

namespace {

constexpr int kBarWidth = 24;
constexpr int kNarrowestBar = 8;
// Where the terminal does not say its width.
constexpr int kDefaultColumns = 80;
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(2);

}  // namespace

std::string FormatRate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1000.0) {
    std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  }
  return text;
}

std::string FormatDuration(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

CProgressBar::Style CProgressBar::StyleFor(bool quiet, bool trace) {
  if (quiet) {
    return Style::kNone;
  }
  return !trace && IsTerminal(StandardStream::kError) ? Style::kBar : Style::kLines;
}

CProgressBar::CProgressBar(Style style, std::string action, uint32_t pieceCount, uint64_t byteCount)
    : m_style(style),
      m_action(std::move(action)),
      m_pieceCount(pieceCount),
      m_byteCount(byteCount) {
  if (m_style == Style::kBar) {
    TerminalResized();  // from now on a resize is noticed
  }
}

void CProgressBar::SetTotals(uint32_t pieceCount, uint64_t byteCount) {
  m_pieceCount = pieceCount;
  m_byteCount = byteCount;
}

CProgressBar::~CProgressBar() {
  Finish();
}

void CProgressBar::Piece(uint32_t address, uint32_t length) {
  ++m_piecesDone;
  m_bytesDone += length;
  m_endAddress = address + length;
  Show(false);
}

void CProgressBar::Abandon() {
  if (m_finished) {
    return;
  }
  m_finished = true;
  if (m_piecesDone > 0) {
    Show(true);  // how far it got stays in view
  }
}

void CProgressBar::Finish() {
  if (m_finished) {
    return;
  }
  m_finished = true;
  Show(true);
}

double CProgressBar::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - m_start).count();
}

std::string CProgressBar::Figures(bool withPieces) const {
  const double seconds = Seconds();
  const double rate = seconds > 0 ? static_cast<double>(m_bytesDone) / seconds : 0.0;
  char text[160];
  std::string figures;
  if (withPieces) {
    std::snprintf(text, sizeof text, "%u/%s  ", m_piecesDone,
                  Counted(m_pieceCount, "piece").c_str());
    figures = text;
  }
  std::snprintf(text, sizeof text, "%" PRIu64 "/%s  %s", m_bytesDone,
                Counted(m_byteCount, "byte").c_str(), FormatRate(rate).c_str());
  figures += text;
  if (m_bytesDone >= m_byteCount) {
    figures += "  " + FormatDuration(seconds) + " total";
  } else if (m_bytesDone > 0 && rate > 0) {
    figures +=
        "  " + FormatDuration(static_cast<double>(m_byteCount - m_bytesDone) / rate) + " left";
  }
  return figures;
}

void CProgressBar::Show(bool last) {
  const Clock::time_point now = Clock::now();
  if (m_style == Style::kNone ||
      (!last && now - m_lastShown < (m_style == Style::kBar ? kBarInterval : kLineInterval))) {
    return;
  }
  m_lastShown = now;
  if (m_style == Style::kLines) {
    if (!m_headed && (m_piecesDone > 0 || last)) {
      m_headed = true;
      std::fprintf(stderr, "%s: %s, %s\n", m_action.c_str(), Counted(m_pieceCount, "piece").c_str(),
                   Counted(m_byteCount, "byte").c_str());
    }
    // The closing line is left out when the last periodic one already said it all.
    const bool news = m_piecesDone != m_piecesShown || (last && m_piecesDone == 0);
    if ((m_piecesDone > 0 || last) && news) {
      m_piecesShown = m_piecesDone;
      std::fprintf(stderr, "%s: %s\n", m_action.c_str(), Figures(true).c_str());
    }
    return;
  }
  if (TerminalResized() || m_columns == 0) {
    m_columns = TerminalColumns();
  }
  std::fprintf(stderr, "\r%s\033[K%s", BarLine(m_columns > 0 ? m_columns : kDefaultColumns).c_str(),
               last ? "\n" : "");
  std::fflush(stderr);
}

std::string CProgressBar::Bar(size_t width) const {
  const uint64_t filled =
      m_byteCount == 0 ? width : std::min<uint64_t>(m_bytesDone, m_byteCount) * width / m_byteCount;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(width, '.');
  return bar;
}

// Kept within the terminal's width, short of its last column, so that the line never wraps
// and "\r" always finds its start: the bar narrows, then the piece count goes, then the bar.
std::string CProgressBar::BarLine(int columns) const {
  const size_t room = columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
  for (bool withPieces : {true, false}) {
    const std::string figures = Figures(withPieces);
    const size_t fixed = m_action.size() + 4 + figures.size();  // "A [" and "] "
    if (fixed + kNarrowestBar <= room) {
      const size_t width = std::min<size_t>(kBarWidth, room - fixed);
      return m_action + " [" + Bar(width) + "] " + figures;
    }
  }
  return (m_action + " " + Figures(false)).substr(0, room);
}
