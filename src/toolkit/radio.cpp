#include "zervane/toolkit/radio.hpp"

#include <utility>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "errors/error.h"
#include "platform/win_platform.h"
#include "radio_compare.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "zervane/toolkit/error.hpp"

namespace {

// The class library's failures, for a program that knows nothing of its classes.
template <typename Work>
auto RadioWork(Work work) {
  try {
    return work();
  } catch (const CError& error) {
    throw CToolkitError(ErrorKind::kRadio, error.GetText());
  }
}

}  // namespace

struct CRadio::CState {
  explicit CState(const std::string& port) : target(PortOptions{port, false, {}, {}}) {
    ConnectCodeplug(codeplug, target);
  }

  CPlatformLifetime platform;  // the port and timers the codeplug's link borrows
  CRadioTarget target;
  CCodeplug codeplug;
};

CRadio::CRadio(const std::string& port)
    : m_state(RadioWork([&] { return std::make_unique<CState>(port); })) {}

CRadio::~CRadio() = default;

WriteOutcome CRadio::Write(const CTransferPlan& plan, CTransferObserver& observer) {
  ProgramProgress progress;
  m_lastWrite = WriteOutcome{};
  try {
    RadioWork([&] {
      InSession(m_state->codeplug, [&] {
        ProgramPlan(
            m_state->codeplug.Broker(), plan, observer, [] {}, progress);
      });
    });
  } catch (...) {
    m_lastWrite = {progress.confirmedPieces, progress.confirmedBytes, false,
                   plan.ResumeAddress(progress.confirmedPieces)};
    throw;
  }
  m_lastWrite = {progress.confirmedPieces, progress.confirmedBytes, true, std::nullopt};
  return m_lastWrite;
}

std::vector<ImageRange> CRadio::Read(std::vector<ImageRange> ranges, CTransferObserver& observer) {
  RadioWork([&] { ReadRadioRanges(m_state->codeplug, observer, ranges); });
  return ranges;
}

CompareOutcome CRadio::Compare(const std::vector<ImageRange>& expected,
                               CTransferObserver& observer) {
  CRadioComparison comparison;
  RadioWork([&] {
    InSession(m_state->codeplug, [&] {
      for (const ImageRange& range : expected) {
        comparison.Compare(m_state->codeplug.Broker(), range.address, range.bytes.data(),
                           static_cast<uint32_t>(range.bytes.size()), observer);
      }
    });
  });
  CompareOutcome outcome{comparison.ComparedBytes(), comparison.DifferingBytes(), {}};
  for (const Difference& difference : comparison.FirstDifferences()) {
    outcome.first.push_back({difference.address, difference.expected, difference.found});
  }
  return outcome;
}

CTransferPlan PlanImageWrite(ImageFile image, std::optional<uint32_t> address) {
  const bool rdk = IsRdkCodeplug(image);
  return PlanFileWrite(std::move(image), address, rdk).plan;
}
