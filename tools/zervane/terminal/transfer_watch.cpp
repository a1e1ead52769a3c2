#include "transfer_watch.h"

#include <cstdio>

#include "errors/error.h"
#include "failure_report.h"
#include "interrupt.h"
#include "message_words.h"

CTransferWatch::CTransferWatch(const ReportOptions& report, const std::string& action,
                               const char* verb, uint32_t pieceCount, uint64_t byteCount)
    : m_bar(CProgressBar::StyleFor(report.quiet, report.trace), action, pieceCount, byteCount),
      m_verb(verb),
      m_byteCount(byteCount) {}

void CTransferWatch::Piece(uint32_t address, uint32_t length) {
  m_bar.Piece(address, length);
  if (InterruptRequested()) {
    throw CGenError(3, "Stopped by %s", InterruptName());
  }
}

void CTransferWatch::SetTotals(uint32_t pieceCount, uint64_t byteCount) {
  m_byteCount = byteCount;
  m_bar.SetTotals(pieceCount, byteCount);
}

void CTransferWatch::Run(const CRadioTarget& target, const std::function<void()>& work) {
  try {
    RunLibraryWork(&target, work);
  } catch (const CCommandFailure&) {
    m_bar.Abandon();
    if (InterruptRequested()) {
      throw Interrupted();
    }
    throw;
  }
  m_bar.Finish();
}

CCommandFailure CTransferWatch::Interrupted() const {
  char text[200];
  if (m_bar.PiecesDone() == 0) {
    std::snprintf(text, sizeof text, "interrupted: no byte %s", m_verb);
  } else {
    std::snprintf(text, sizeof text, "interrupted: %llu of %s %s, up to address 0x%06X",
                  static_cast<unsigned long long>(m_bar.BytesDone()),
                  Counted(m_byteCount, "byte").c_str(), m_verb, m_bar.EndAddress() - 1);
  }
  return CCommandFailure(InterruptStatus(), text,
                         {"the session was closed and the port given back"});
}
