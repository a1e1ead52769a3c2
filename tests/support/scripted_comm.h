#pragma once
// A comm driver for tests: it plays a script (refused characters, line-error flags, a held
// break, input arriving on a schedule, failing calls) and records what the port was asked.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/comm.h"

class CScriptedClock;

class CScriptedCommDriver final : public os::ICommDriver {
 public:
  CScriptedCommDriver();

  std::unique_ptr<os::ICommPort> Open(const char* name) override;

  // Script. Failing calls answer false; the rest of the script goes on.
  bool OpenFails = false;
  bool SetTimeoutsFails = false;
  bool GetStateFails = false;
  bool SetStateFails = false;
  size_t SetStatesAccepted = SIZE_MAX;  // after this many accepted SetState calls, all fail
  bool ReadFails = false;
  uint32_t ReadFailureErrors = 0;  // flags the next ClearError reports after a failed Read
  os::LineSettings DeviceState{};  // what GetState reads; a successful SetState writes it
  uint32_t OutQueue = 0;           // bytes reported waiting for output until a TX purge
  uint32_t RefusedChars = 0;       // this many transmit attempts are refused, then accepted
  bool RefuseAllChars = false;
  size_t CharsAcceptedAtMost = SIZE_MAX;    // after this many bytes every byte is refused
  bool EchoSent = false;                    // every byte accepted comes back as input
  std::map<size_t, uint8_t> AlteredEchoes;  // index into Sent -> byte that comes back instead
  std::deque<uint8_t> Input;                // bytes that have arrived
  // The port sleeps in WaitForInput until input arrives or its time is up (in
  // WaitForInputGathering until its time is up), moving Clock's counter on to that moment;
  // without it the port is looked at on a timer.
  bool WakesOnInput = false;
  CScriptedClock* Clock = nullptr;  // the time of DeliverAt and WaitForInput
  uint32_t EarlyWakes = 0;          // this many waits end after a tenth of their time
  // The device goes away once this many bytes have been sent: every call fails from then
  // on, and the port says it has gone.
  size_t GoneAfterSent = SIZE_MAX;

  // The next `calls` ClearError calls report flags (a held condition is reported on each).
  void ReportErrors(uint32_t flags, uint32_t calls = 1);
  // The bytes arrive when the status has been asked for atQuery times in all.
  void Deliver(const std::vector<uint8_t>& bytes, uint64_t atQuery);
  // The bytes arrive once Clock's counter has reached atMicrosecond.
  void DeliverAt(const std::vector<uint8_t>& bytes, uint64_t atMicrosecond);
  // Drops the deliveries still to come.
  void CancelDeliveries();

  // Record. Calls holds one entry per port call, in order: "Open \\\\.\\COM3", "SetTimeouts",
  // "GetState", "SetState", "Purge 0xC", "ClearError", "TransmitChar", "Read", "Close".
  std::vector<std::string> Calls;
  os::CommTimeouts Timeouts{};
  std::vector<os::LineSettings> StateWrites;  // every SetState, refused ones included
  std::vector<uint32_t> Purges;
  std::vector<uint8_t> Sent;
  uint64_t StatusQueries = 0;        // ClearError calls that asked for the queue counts
  std::vector<uint32_t> InputWaits;  // every wait's time, in microseconds
  bool PortOpen = false;

  // Number of calls whose entry in Calls starts with prefix.
  size_t CountCalls(const std::string& prefix) const;

 private:
  friend class CScriptedCommPort;
  struct Delivery {
    uint64_t atQuery;
    std::vector<uint8_t> bytes;
  };
  void DeliverDue();
  void SleepUntilInputOr(uint64_t deadline, bool wakeOnInput);

  std::deque<uint32_t> m_errorReports;
  std::vector<Delivery> m_deliveries;
  std::vector<Delivery> m_timedDeliveries;  // atQuery holds the microsecond
};
