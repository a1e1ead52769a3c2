// The timed transfers of the serial port: every wait is timed on the I/O timer, held only
// while one operation runs and given back on every way out. A port that can sleep until
// input arrives is waited on so; any other is looked at once per character time.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "errors/error.h"
#include "platform/platform.h"
#include "platform/timer_ctrl.h"
#include "platform/win_serial.h"

namespace {

constexpr uint32_t kReadMsPerByte = 250;
constexpr uint32_t kReadLongestMs = 60000;
constexpr double kBreakPollSeconds = 0.002;
// A stream of input is gathered in spans of this long at most, and never more than a quarter
// of a silence's limit.
constexpr double kGatherSpanSeconds = 0.016;

// The I/O timer for the length of one operation.
class CIoTimerLease {
 public:
  CIoTimerLease() : m_timer(g_pPlatform->AcquireIoTimer()) {
    if (m_timer == nullptr) {
      throw CGenError(1);
    }
  }
  ~CIoTimerLease() { g_pPlatform->ReleaseIoTimer(); }
  CIoTimerLease(const CIoTimerLease&) = delete;
  CIoTimerLease& operator=(const CIoTimerLease&) = delete;

  CTimerCtrl& Timer() { return *m_timer; }

 private:
  CTimerCtrl* m_timer;
};

// Whole units toward zero, kept inside the 32-bit range: a negative amount is 0.
uint32_t TruncateToU32(double value) {
  if (!(value > 0.0)) {
    return 0;
  }
  if (value >= 4294967295.0) {
    return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

struct LineError {
  uint32_t flag;
  int32_t code;
  const char* text;
};

// Checked in this order: the first flag present names the error.
constexpr LineError kLineErrors[] = {
    {os::kCeBreak, 10, "Break detected while accessing communication port"},
    {os::kCeFrame, 7, "Framing error detected while accessing communication port"},
    {os::kCeOverrun, 8, "Overrun detected while accessing communication port"},
    {os::kCeRxParity, 6, "Parity error detected while accessing communication port"},
    {os::kCeRxOver, 5, "Communication port input buffer overflow"},
    {os::kCeTxFull, 4, "Communication port output buffer overflow"},
};
constexpr LineError kUnknownLineError = {
    0, 9, "Unknown IO error occured while accessing communication port"};

// Raises the error the flags name; with no known flag (or none) the unknown I/O error.
[[noreturn]] void RaiseLineError(uint32_t flags) {
  for (const LineError& error : kLineErrors) {
    if (flags & error.flag) {
      throw CCommError(error.code, "%s", error.text);
    }
  }
  throw CCommError(kUnknownLineError.code, "%s", kUnknownLineError.text);
}

}  // namespace

// A device that has gone never comes back on the same port, so every transfer on it
// fails at once instead of waiting out its time-out.
void CWinSerial::FailIfGone(const char* operation) {
  if (Port().Gone()) {
    throw CCommError(kPortGoneError, "CWinSerial::%s: %s (device removed or line hung up)",
                     operation, kPortGoneText);
  }
}

void CWinSerial::PurgeInput() {
  Port().Purge(os::kPurgeRxAbort | os::kPurgeRxClear);
  FailIfGone("PurgeInput");
}

uint32_t CWinSerial::ClearLineErrors(os::CommStatus* status) {
  uint32_t flags = 0;
  if (!Port().ClearError(&flags, status)) {
    return 0;
  }
  return flags;
}

uint32_t CWinSerial::InputCount() {
  os::CommStatus status{};
  ClearLineErrors(&status);
  FailIfGone("WaitForBytesUnless");
  return status.cbInQue;
}

// A failed read with no line error to name would hand back a buffer that was never filled,
// so it raises the unknown I/O error.
void CWinSerial::Read(uint8_t* buffer, uint32_t count, uint32_t timeoutMs) {
  uint64_t perByteLimit = uint64_t{kReadMsPerByte} * count;
  if (timeoutMs > perByteLimit && timeoutMs > kReadLongestMs) {
    throw CGenError(3, "Timeout specified is too big");
  }
  WaitForBytesUnless(count, timeoutMs);
  uint32_t bytesRead = 0;
  if (!Port().Read(buffer, count, bytesRead)) {
    FailIfGone("Read");
    RaiseLineError(ClearLineErrors(nullptr));
  }
}

// Each silence on the line may last its share of the time-out, counted in character
// times; any new byte starts a new silence.
void CWinSerial::WaitForBytesUnless(uint32_t count, uint32_t timeoutMs) {
  if (count == 0) {
    return;
  }
  double charTime = CharTime();
  uint32_t chars = TruncateToU32((timeoutMs * 0.001) / charTime);
  uint64_t polls = (uint64_t{chars} + 1) / count;
  if (polls == 0) {
    polls = 1;
  }
  CIoTimerLease lease;
  if (Port().CanWaitForInput()) {
    AwaitWakingOnInput(lease.Timer(), count, polls, charTime);
  } else {
    AwaitLookingEachCharTime(lease.Timer(), count, polls, charTime);
  }
}

// The port wakes the wait when input comes. A silence is counted as the wait that looks
// each character time counts it: from the first character time at or after the change of
// the input count, so both end a wait on the same arrivals; this one only returns sooner.
// While bytes stream in, the port may let them gather for a span, short of the last one:
// a change is then counted from the look that finds it, at most a span after its last byte,
// so a silence that follows a stream may run up to a span past the limit, never less.
void CWinSerial::AwaitWakingOnInput(CTimerCtrl& timer, uint32_t count, uint64_t polls,
                                    double charTime) {
  const double silenceLimit = static_cast<double>(polls) * charTime;
  const double span = std::min(kGatherSpanSeconds, silenceLimit / 4);
  timer.Start();
  uint32_t last = 0;
  double changedAt = 0.0;
  double deadline = silenceLimit;
  for (uint32_t waiting = InputCount(); waiting < count; waiting = InputCount()) {
    const double now = timer.Elapsed();
    const bool streaming = waiting != last && now - changedAt <= 2 * span;
    if (waiting != last) {
      last = waiting;
      changedAt = now;
      deadline = std::ceil(now / charTime) * charTime + silenceLimit;
    }
    const double left = deadline - now;
    if (!(left > 0.0)) {
      RaiseSilence(waiting);
    }
    // All but the last missing byte may gather; the last one wakes the wait.
    const double gather = std::min({span, (count - waiting - 1) * charTime, left});
    if (streaming && gather >= 2 * charTime) {
      Port().WaitForInputGathering(TruncateToU32(std::ceil(gather * 1e6)));
    } else {
      Port().WaitForInput(TruncateToU32(std::ceil(left * 1e6)));
    }
  }
}

// The polls fall on a grid of one character time; a silence ends the wait after polls of
// them without a change of the input count.
void CWinSerial::AwaitLookingEachCharTime(CTimerCtrl& timer, uint32_t count, uint64_t polls,
                                          double charTime) {
  timer.SetInterval(charTime);
  timer.Start();
  uint32_t last = 0;
  for (;;) {
    uint64_t misses = 0;
    uint32_t waiting = InputCount();
    while (waiting == last) {
      if (misses >= polls) {
        RaiseSilence(waiting);
      }
      timer.WaitIntervals(1);
      waiting = InputCount();
      ++misses;
    }
    last = waiting;
    if (waiting >= count) {
      return;
    }
  }
}

void CWinSerial::RaiseSilence(uint32_t waiting) {
  if (waiting == 0) {
    throw CCommError(2, "CWinSerial::WaitForBytesUnless: No data received when timeout");
  }
  throw CCommError(3, "CWinSerial::WaitForBytesUnless: Timeout after receiving %d bytes",
                   static_cast<int>(waiting));
}

void CWinSerial::Write(const uint8_t* data, uint32_t count, uint32_t timeoutMs) {
  if (EchoExpected && count > kEchoBufferSize) {
    throw CGenError(3, "CWinSerial::Write: Echo of %u bytes does not fit the echo buffer", count);
  }
  os::CommStatus status{};
  uint32_t flags = ClearLineErrors(&status);
  FailIfGone("Write");
  if (flags & os::kCeBreak) {
    if (!WaitForBreakEnd(os::kCeBreak, timeoutMs)) {
      throw CCommError(10,
                       "CWinSerial::Write: Timeout while waiting for break condition to terminate");
    }
    PurgeInput();
  }
  if (status.cbOutQue != 0) {
    Port().Purge(os::kPurgeTxAbort | os::kPurgeTxClear);
  }
  double remainingMs = TransmitAll(data, count, timeoutMs);
  if (EchoExpected) {
    CheckEcho(data, count, TruncateToU32(remainingMs));
  }
}

// Sends byte by byte, offering a refused byte again at once; the time is tested only
// while a byte is refused. Returns what is left of the time-out in ms, possibly negative.
double CWinSerial::TransmitAll(const uint8_t* data, uint32_t count, uint32_t timeoutMs) {
  double limit = timeoutMs * 0.001;
  CIoTimerLease lease;
  CTimerCtrl& timer = lease.Timer();
  timer.Start();
  for (uint32_t sent = 0; sent < count; ++sent) {
    while (!Port().TransmitChar(data[sent])) {
      FailIfGone("Write");
      if (timer.Elapsed() > limit) {
        throw CCommError(2, "CWinSerial::Write: Timeout after sending out %d bytes",
                         static_cast<int>(sent));
      }
    }
  }
  return timeoutMs - timer.Elapsed() * 1000.0;
}

void CWinSerial::CheckEcho(const uint8_t* data, uint32_t count, uint32_t timeoutMs) {
  uint8_t echo[kEchoBufferSize];
  Read(echo, count, timeoutMs);
  for (uint32_t index = 0; index < count; ++index) {
    if (echo[index] != data[index]) {
      throw CCommError(11, "CWinSerial::Write: Echo byte %d does not match transmitted character",
                       static_cast<int>(index));
    }
  }
}

// True once none of the mask's flags is reported any more; false when the time-out ends
// first. The line is looked at every 2 ms.
bool CWinSerial::WaitForBreakEnd(uint32_t mask, uint32_t timeoutMs) {
  double limit = timeoutMs * 0.001;
  CIoTimerLease lease;
  CTimerCtrl& timer = lease.Timer();
  timer.Start();
  os::CommStatus status{};
  if ((ClearLineErrors(&status) & mask) == 0) {
    return true;
  }
  for (;;) {
    timer.Wait(kBreakPollSeconds);
    if (timer.Elapsed() > limit) {
      return false;
    }
    const uint32_t flags = ClearLineErrors(&status);
    FailIfGone("Write");
    if ((flags & mask) == 0) {
      return true;
    }
  }
}

// After a failed listen the probe's own error is the one to report, whatever the restore
// of the baud rate says.
void CWinSerial::RestoreBaudQuietly(int32_t baud) {
  try {
    SetBaud(baud);
  } catch (const CError&) {
  }
}

// Listens at 300 baud for a 0xC0 or 0xE0 byte; sends nothing.
bool CWinSerial::ProbeAt300Baud(uint32_t timeoutMs) {
  int32_t saved = GetBaud();
  SetBaud(300);
  bool heard = false;
  try {
    for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
      PurgeInput();
      uint8_t byte = 0;
      Read(&byte, 1, timeoutMs);
      heard = byte == 0xC0 || byte == 0xE0;
    }
  } catch (const CError&) {
    RestoreBaudQuietly(saved);
    throw CGenError(3, "General Communication Error");
  }
  SetBaud(saved);
  return heard;
}
