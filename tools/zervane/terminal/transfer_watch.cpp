#include "transfer_watch.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "codeplug/codeplug.h"
#include "failure_report.h"
#include "frame_trace.h"
#include "interrupt.h"
#include "radio_events.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "zervane/toolkit/transfer_plan.hpp"

void PrepareCodeplug(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report) {
  ConnectCodeplug(codeplug, target);
  WatchLink(codeplug.Broker().Link(), report.trace);
}
#include "message_words.h"

CTransferWatch::CTransferWatch(const ReportOptions& report, const std::string& action,
                               const char* verb, uint32_t pieceCount, uint64_t byteCount)
    : m_bar(CProgressBar::StyleFor(report.quiet, report.trace), action, pieceCount, byteCount),
      m_verb(verb),
      m_byteCount(byteCount) {
  SendEvent({{"phase", action}, {"bytes", byteCount}});
}

void CTransferWatch::Piece(uint32_t address, uint32_t length) {
  m_bar.Piece(address, length);
  SendEvent({{"done", m_bar.BytesDone()}});
}

std::string CTransferWatch::StopReason() {
  return InterruptRequested() ? std::string("Stopped by ") + InterruptName() : std::string();
}

void CTransferWatch::SetTotals(uint32_t pieceCount, uint64_t byteCount) {
  m_byteCount = byteCount;
  m_bar.SetTotals(pieceCount, byteCount);
  SendEvent({{"bytes", byteCount}});
}

void CTransferWatch::Run(const CRadioTarget& target, const std::function<void()>& work) {
  try {
    RunLibraryWork(&target, work);
  } catch (const CToolkitError&) {
    m_bar.Abandon();
    if (InterruptRequested()) {
      throw Interrupted();
    }
    throw;
  }
  m_bar.Finish();
}

CCommandFailure CTransferWatch::Interrupted() const {
  return CCommandFailure(InterruptStatus(),
                         InterruptedText(m_bar.PiecesDone() == 0 ? 0 : m_bar.BytesDone(),
                                         m_byteCount, m_verb, m_bar.EndAddress() - 1),
                         {"the session was closed and the port given back"});
}

void ReadRadioRanges(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report,
                     const std::string& action, std::vector<ImageRange>& ranges) {
  CTransferWatch watch(report, action, "read", CTransferPlan::PieceCount(ranges),
                       ByteCount(ranges));
  watch.Run(target, [&] { ReadRadioRanges(codeplug, watch, ranges); });
}
