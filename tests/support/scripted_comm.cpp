/*
 * Plays a comm port whose script and record both live in the driver; the port object holds just a
 * reference to it. Calls that act on the port are logged first and then answered from the script.
 * Scheduled bytes wait in two delivery lists and enter Input when ClearError is asked for the
 * status, and Read takes from Input alone. A wait moves the clock's counter but leaves the bytes
 * for the next status query to fetch.
 */
#include "support/scripted_comm.h"

#include <algorithm>
#include <cstdio>

#include "support/scripted_clock.h"

// The driver must outlive the port, since even the destructor writes to it.
class CScriptedCommPort final : public os::ICommPort {
 public:
  explicit CScriptedCommPort(CScriptedCommDriver& driver) : m_driver(driver) {
    m_driver.PortOpen = true;
  }
  ~CScriptedCommPort() override {
    m_driver.Calls.push_back("Close");
    m_driver.PortOpen = false;
  }

  bool SetTimeouts(const os::CommTimeouts& timeouts) override {
    m_driver.Calls.push_back("SetTimeouts");
    m_driver.Timeouts = timeouts;
    return !m_driver.SetTimeoutsFails;
  }

  bool GetState(os::LineSettings& settings) override {
    m_driver.Calls.push_back("GetState");
    if (m_driver.GetStateFails) {
      return false;
    }
    settings = m_driver.DeviceState;
    return true;
  }

  bool SetState(const os::LineSettings& settings) override {
    m_driver.Calls.push_back("SetState");
    m_driver.StateWrites.push_back(settings);
    // The attempt is already in StateWrites, but a refusal leaves DeviceState as it was. With
    // SetStatesAccepted at 1, the first call succeeds and lowers it to 0, and the next is refused.
    if (m_driver.SetStateFails || m_driver.SetStatesAccepted == 0) {
      return false;
    }
    if (m_driver.SetStatesAccepted != SIZE_MAX) {
      --m_driver.SetStatesAccepted;
    }
    m_driver.DeviceState = settings;
    return true;
  }

  bool Purge(uint32_t flags) override {
    char entry[32];
    std::snprintf(entry, sizeof entry, "Purge 0x%X", flags);
    m_driver.Calls.push_back(entry);
    m_driver.Purges.push_back(flags);
    if (Gone()) {
      return false;
    }
    // Either receive flag empties what has arrived; deliveries still scheduled are kept and come
    // in later.
    if (flags & (os::kPurgeRxAbort | os::kPurgeRxClear)) {
      m_driver.Input.clear();
    }
    if (flags & (os::kPurgeTxAbort | os::kPurgeTxClear)) {
      m_driver.OutQueue = 0;
    }
    return true;
  }

  bool ClearError(uint32_t* errors, os::CommStatus* status) override {
    m_driver.Calls.push_back("ClearError");
    if (Gone()) {
      return false;
    }
    uint32_t flags = 0;
    // One queued report is used up per call, even when the caller passes no errors pointer.
    if (!m_driver.m_errorReports.empty()) {
      flags = m_driver.m_errorReports.front();
      m_driver.m_errorReports.pop_front();
    }
    if (errors != nullptr) {
      *errors = flags;
    }
    if (status != nullptr) {
      // The count goes up before the deliveries are looked at, so bytes scheduled for query 1 are
      // already in the first cbInQue reported.
      ++m_driver.StatusQueries;
      m_driver.DeliverDue();
      status->cbInQue = static_cast<uint32_t>(m_driver.Input.size());
      status->cbOutQue = m_driver.OutQueue;
    }
    return true;
  }

  bool TransmitChar(uint8_t byte) override {
    m_driver.Calls.push_back("TransmitChar");
    if (Gone() || m_driver.RefuseAllChars || m_driver.Sent.size() >= m_driver.CharsAcceptedAtMost) {
      return false;
    }
    if (m_driver.RefusedChars > 0) {
      --m_driver.RefusedChars;
      return false;
    }
    // Taken before the byte is stored, so key 0 in AlteredEchoes changes the echo of the first
    // byte sent.
    size_t index = m_driver.Sent.size();
    m_driver.Sent.push_back(byte);
    if (m_driver.EchoSent) {
      auto altered = m_driver.AlteredEchoes.find(index);
      m_driver.Input.push_back(altered == m_driver.AlteredEchoes.end() ? byte : altered->second);
    }
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override {
    m_driver.Calls.push_back("Read");
    bytesRead = 0;
    if (Gone()) {
      return false;
    }
    if (m_driver.ReadFails) {
      if (m_driver.ReadFailureErrors != 0) {
        // Put at the front, so the next ClearError reports this failure ahead of flags queued
        // earlier.
        m_driver.m_errorReports.push_front(m_driver.ReadFailureErrors);
      }
      return false;
    }
    // Fewer bytes than asked, or none, still count as success; bytesRead tells how many came.
    while (bytesRead < count && !m_driver.Input.empty()) {
      buffer[bytesRead++] = m_driver.Input.front();
      m_driver.Input.pop_front();
    }
    return true;
  }

  bool CanWaitForInput() const override { return m_driver.WakesOnInput; }
  bool Gone() const override { return m_driver.Sent.size() >= m_driver.GoneAfterSent; }

  void WaitForInput(uint32_t microseconds) override { Sleep("WaitForInput", microseconds, true); }
  void WaitForInputGathering(uint32_t microseconds) override {
    Sleep("WaitForInputGathering", microseconds, false);
  }

 private:
  // Without WakesOnInput and a Clock, a wait is recorded and no time passes. InputWaits keeps the
  // time as asked: an early wake from 1000 is recorded as 1000, with the deadline 100 counts
  // ahead.
  void Sleep(const char* call, uint32_t microseconds, bool wakeOnInput) {
    m_driver.Calls.push_back(call);
    m_driver.InputWaits.push_back(microseconds);
    if (m_driver.WakesOnInput && m_driver.Clock != nullptr) {
      if (m_driver.EarlyWakes > 0) {
        --m_driver.EarlyWakes;
        microseconds /= 10;
      }
      m_driver.SleepUntilInputOr(m_driver.Clock->PeekCounter() + microseconds, wakeOnInput);
    }
  }

  CScriptedCommDriver& m_driver;
};

CScriptedCommDriver::CScriptedCommDriver() {
  // A device as a previous user left it: flow control, DTR and odd characters set.
  DeviceState.DCBlength = sizeof(os::LineSettings);
  DeviceState.BaudRate = 1200;
  DeviceState.ByteSize = 7;
  DeviceState.Parity = os::kEvenParity;
  DeviceState.StopBits = os::kTwoStopBits;
  DeviceState.fParity = 1;
  DeviceState.fOutxCtsFlow = 1;
  DeviceState.fOutX = 1;
  DeviceState.fInX = 1;
  DeviceState.fDtrControl = os::kDtrControlEnable;
  DeviceState.fRtsControl = 2;
  DeviceState.fAbortOnError = 1;
  DeviceState.fDummy2 = 0x155;
  DeviceState.XonLim = 2048;
  DeviceState.XoffLim = 512;
  DeviceState.XonChar = 0x11;
  DeviceState.XoffChar = 0x13;
  DeviceState.ErrorChar = '?';
  DeviceState.EofChar = 0x1A;
  DeviceState.EvtChar = 0x7E;
  DeviceState.wReserved = 0x1234;
  DeviceState.wReserved1 = 0xBEEF;
}

std::unique_ptr<os::ICommPort> CScriptedCommDriver::Open(const char* name) {
  Calls.push_back(std::string("Open ") + name);
  if (OpenFails) {
    return nullptr;
  }
  return std::make_unique<CScriptedCommPort>(*this);
}

void CScriptedCommDriver::ReportErrors(uint32_t flags, uint32_t calls) {
  m_errorReports.insert(m_errorReports.end(), calls, flags);
}

void CScriptedCommDriver::Deliver(const std::vector<uint8_t>& bytes, uint64_t atQuery) {
  m_deliveries.push_back({atQuery, bytes});
}

void CScriptedCommDriver::DeliverAt(const std::vector<uint8_t>& bytes, uint64_t atMicrosecond) {
  m_timedDeliveries.push_back({atMicrosecond, bytes});
}

void CScriptedCommDriver::CancelDeliveries() {
  m_deliveries.clear();
  m_timedDeliveries.clear();
}

namespace {

// Moves every delivery whose moment has come into the input, in the order given.
template <typename Deliveries, typename IsDue>
void MoveDue(std::deque<uint8_t>& input, Deliveries& deliveries, IsDue isDue) {
  // Entries are taken in list order, not by time: with deliveries for 5 and then 3 both due, the
  // bytes for 5 go in first. erase returns the following entry, so only the other branch steps on.
  for (auto due = deliveries.begin(); due != deliveries.end();) {
    if (isDue(due->atQuery)) {
      input.insert(input.end(), due->bytes.begin(), due->bytes.end());
      due = deliveries.erase(due);
    } else {
      ++due;
    }
  }
}

}  // namespace

// Timed deliveries stay pending while there is no Clock. Peeking reads the time without advancing
// it or counting as a clock query.
void CScriptedCommDriver::DeliverDue() {
  MoveDue(Input, m_deliveries, [this](uint64_t at) { return at <= StatusQueries; });
  if (Clock != nullptr) {
    const uint64_t now = Clock->PeekCounter();
    MoveDue(Input, m_timedDeliveries, [now](uint64_t at) { return at <= now; });
  }
}

// The sleep ends at the first delivery due by the deadline, or at the deadline; one that
// does not wake on input sleeps until the deadline.
void CScriptedCommDriver::SleepUntilInputOr(uint64_t deadline, bool wakeOnInput) {
  uint64_t wake = deadline;
  for (const Delivery& delivery : m_timedDeliveries) {
    wake = wakeOnInput ? std::min(wake, delivery.atQuery) : wake;
  }
  // A delivery may be overdue: at counter 500 with one due at 300, wake is 300 and the maximum
  // keeps the counter at 500, so time does not run back.
  Clock->SetCounter(std::max(Clock->PeekCounter(), wake));
}

// The match is by prefix, so "WaitForInput" also counts "WaitForInputGathering" entries, and an
// empty prefix counts all.
size_t CScriptedCommDriver::CountCalls(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(Calls.begin(), Calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}
