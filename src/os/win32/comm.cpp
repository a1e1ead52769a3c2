#include "os/comm.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>

namespace os {

// The layer's values are those of the Win32 comm calls, so they pass through unchanged.
static_assert(kPurgeTxAbort == PURGE_TXABORT && kPurgeRxAbort == PURGE_RXABORT &&
              kPurgeTxClear == PURGE_TXCLEAR && kPurgeRxClear == PURGE_RXCLEAR);
static_assert(kCeRxOver == CE_RXOVER && kCeOverrun == CE_OVERRUN && kCeRxParity == CE_RXPARITY &&
              kCeFrame == CE_FRAME && kCeBreak == CE_BREAK && kCeTxFull == CE_TXFULL);
static_assert(kNoParity == NOPARITY && kOddParity == ODDPARITY && kEvenParity == EVENPARITY &&
              kOneStopBit == ONESTOPBIT && kOne5StopBits == ONE5STOPBITS &&
              kTwoStopBits == TWOSTOPBITS);
static_assert(kDtrControlDisable == DTR_CONTROL_DISABLE &&
              kDtrControlEnable == DTR_CONTROL_ENABLE &&
              kRtsControlDisable == RTS_CONTROL_DISABLE &&
              kRtsControlEnable == RTS_CONTROL_ENABLE && kMaxDword == MAXDWORD);

// The settings record is the device-control block field for field, bit fields included.
static_assert(sizeof(LineSettings) == sizeof(DCB));
static_assert(offsetof(LineSettings, BaudRate) == offsetof(DCB, BaudRate));
static_assert(offsetof(LineSettings, wReserved) == offsetof(DCB, wReserved));
static_assert(offsetof(LineSettings, ByteSize) == offsetof(DCB, ByteSize));
static_assert(offsetof(LineSettings, EvtChar) == offsetof(DCB, EvtChar));
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS));

namespace {

// What the comm calls answer once the device under the handle has gone: a USB adapter
// unplugged, its driver's device removed; a line that hung up (wine's answers for a
// pseudo-terminal whose other side closed: not ready, and a read that finds the pipe broken).
bool MeansGone(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NOT_READY:
    case ERROR_BROKEN_PIPE:
      return true;
    default:
      return false;
  }
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

constexpr LONGLONG kHundredNanosecondsPerMicrosecond = 10;

// Input that a wait took off the port is kept until read or purged. At most this much is
// kept; a wait beyond it sleeps on the timer alone.
constexpr size_t kHeldInputLimit = 64 * 1024;
// The most a wait takes off the port in one read.
constexpr DWORD kWaitReadLimit = 1024;

// No time-outs: a read waits until it has every byte asked for.
constexpr COMMTIMEOUTS kWaitForEveryByte = {0, 0, 0, 0, 0};

// A wait for input longer than this sleeps on the read's event with a time-out in
// milliseconds, which the scheduler may end a tick late (15.6 ms by default), and so ends it
// a tick early; the fine timer takes the rest of the wait.
constexpr uint32_t kSchedulerTickMicroseconds = 16000;
constexpr uint32_t kCoarseWaitAbove = 2 * kSchedulerTickMicroseconds;

bool Same(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

// A read that takes what has arrived and returns at once.
bool ReturnsAtOnce(const COMMTIMEOUTS& timeouts) {
  return timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 &&
         timeouts.ReadTotalTimeoutConstant == 0;
}

// A timer that wakes to the tenth of a microsecond where the system has one (Windows 10
// 1803 on), else an ordinary waitable timer, which may wake as late as the scheduler's tick.
HANDLE CreateFineTimer() {
  HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
  return timer != nullptr ? timer : ::CreateWaitableTimerW(nullptr, TRUE, nullptr);
}

// The port is opened for overlapped I/O, so that a wait for input sleeps on a read's event
// and a timer together and wakes at whichever comes first. The driver's time-outs are the
// caller's, or none while waits run: a read that returns at once is then made by asking for
// no more than has arrived, so that a run of waits and reads sets no time-outs at all.
class CWin32CommPort final : public ICommPort {
 public:
  explicit CWin32CommPort(HANDLE handle)
      : m_handle(handle),
        m_readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        m_timer(CreateFineTimer()) {
    ::GetCommTimeouts(m_handle, &m_timeouts);
    m_driverTimeouts = m_timeouts;
  }
  ~CWin32CommPort() override {
    ::CloseHandle(m_handle);
    CloseIfMade(m_readEvent);
    CloseIfMade(m_timer);
  }
  CWin32CommPort(const CWin32CommPort&) = delete;
  CWin32CommPort& operator=(const CWin32CommPort&) = delete;

  bool SetTimeouts(const CommTimeouts& timeouts) override {
    const COMMTIMEOUTS win{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                           timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                           timeouts.WriteTotalTimeoutConstant};
    if (!UseDriverTimeouts(win)) {
      return false;
    }
    m_timeouts = win;
    return true;
  }

  bool GetState(LineSettings& settings) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!Noted(::GetCommState(m_handle, &dcb))) {
      return false;
    }
    std::memcpy(&settings, &dcb, sizeof dcb);
    return true;
  }

  bool SetState(const LineSettings& settings) override {
    DCB dcb{};
    std::memcpy(&dcb, &settings, sizeof dcb);
    return Noted(::SetCommState(m_handle, &dcb));
  }

  bool Purge(uint32_t flags) override {
    if (flags & (kPurgeRxAbort | kPurgeRxClear)) {
      m_heldInput.clear();
      m_queueSeen = 0;
    }
    return Noted(::PurgeComm(m_handle, flags));
  }

  bool ClearError(uint32_t* errors, CommStatus* status) override {
    DWORD flags = 0;
    COMSTAT queues{};
    if (!Noted(::ClearCommError(m_handle, &flags, status != nullptr ? &queues : nullptr))) {
      return false;
    }
    flags |= m_unreportedErrors;
    m_unreportedErrors = 0;
    if (errors != nullptr) {
      *errors = flags;
    }
    if (status != nullptr) {
      m_queueSeen = queues.cbInQue;
      status->cbInQue = queues.cbInQue + static_cast<uint32_t>(m_heldInput.size());
      status->cbOutQue = queues.cbOutQue;
    }
    return true;
  }

  bool TransmitChar(uint8_t byte) override {
    return Noted(::TransmitCommChar(m_handle, static_cast<char>(byte)));
  }

  // The input held by a wait comes first: it arrived first.
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override {
    bytesRead = 0;
    if (m_gone) {
      return false;
    }
    while (bytesRead < count && !m_heldInput.empty()) {
      buffer[bytesRead++] = m_heldInput.front();
      m_heldInput.pop_front();
    }
    m_queueSeen = 0;  // what the caller saw queued may be gone
    uint32_t wanted = count - bytesRead;
    if (ReturnsAtOnce(m_timeouts)) {
      DWORD flags = 0;
      COMSTAT queues{};
      if (!Noted(::ClearCommError(m_handle, &flags, &queues))) {
        return false;
      }
      m_unreportedErrors |= flags;  // for the caller's next look
      wanted = std::min<uint32_t>(wanted, queues.cbInQue);
    } else if (!UseDriverTimeouts(m_timeouts)) {
      return false;
    }
    if (wanted == 0) {
      return true;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_readEvent;
    const BOOL started = ::ReadFile(m_handle, buffer + bytesRead, wanted, nullptr, &overlapped);
    DWORD got = 0;
    const bool done = Noted(Result(started, ::GetLastError(), overlapped, got));
    bytesRead += got;
    return done;
  }

  bool CanWaitForInput() const override { return m_readEvent != nullptr && m_timer != nullptr; }

  // A read without time-outs is left pending while the wait runs: the first to finish ends
  // the wait. It asks for the bytes queued when the caller last looked and one more, so that
  // it ends at the first new byte and the caller's Read finds everything held, with no read
  // of its own (each read costs several requests to wine's server). Bytes queued since the
  // caller looked are taken at once and end the wait.
  void WaitForInput(uint32_t microseconds) override {
    if (m_gone || !CanWaitForInput()) {
      return;
    }
    if (m_heldInput.size() >= kHeldInputLimit) {
      SleepOnTimer(microseconds);
      return;
    }
    DWORD flags = 0;
    COMSTAT queues{};
    if (!Noted(::ClearCommError(m_handle, &flags, &queues)) ||
        !UseDriverTimeouts(kWaitForEveryByte)) {
      return;
    }
    m_unreportedErrors |= flags;  // for the caller's next look
    const bool arrived = queues.cbInQue > m_queueSeen;
    const DWORD count = std::min<DWORD>(queues.cbInQue + (arrived ? 0 : 1), kWaitReadLimit);
    m_queueSeen = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_readEvent;
    uint8_t bytes[kWaitReadLimit];
    const BOOL started = ::ReadFile(m_handle, bytes, count, nullptr, &overlapped);
    const DWORD startError = ::GetLastError();
    if (!started && startError == ERROR_IO_PENDING && !AwaitRead(microseconds)) {
      ::CancelIoEx(m_handle, &overlapped);
    }
    DWORD got = 0;
    BOOL done = Result(started, startError, overlapped, got);
    if (!done && ::GetLastError() == ERROR_OPERATION_ABORTED) {
      done = TRUE;  // ended by the time-out
    }
    Noted(done);
    m_heldInput.insert(m_heldInput.end(), bytes, bytes + std::min(got, count));
  }

  // A read left pending wakes its thread at every byte that comes under wine, so a run of
  // bytes is left to gather in the driver's queue while the thread sleeps on the timer.
  void WaitForInputGathering(uint32_t microseconds) override {
    if (!m_gone && CanWaitForInput()) {
      SleepOnTimer(microseconds);
    }
  }

  bool Gone() const override { return m_gone; }

 private:
  static void CloseIfMade(HANDLE handle) {
    if (handle != nullptr) {
      ::CloseHandle(handle);
    }
  }

  // Sets the driver's time-outs unless they are set already.
  bool UseDriverTimeouts(const COMMTIMEOUTS& timeouts) {
    if (Same(timeouts, m_driverTimeouts)) {
      return true;
    }
    COMMTIMEOUTS set = timeouts;
    if (!Noted(::SetCommTimeouts(m_handle, &set))) {
      return false;
    }
    m_driverTimeouts = timeouts;
    return true;
  }

  bool StartTimer(uint32_t microseconds) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * kHundredNanosecondsPerMicrosecond;
    return ::SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE) != 0;
  }

  void SleepOnTimer(uint32_t microseconds) {
    if (StartTimer(microseconds)) {
      ::WaitForSingleObject(m_timer, INFINITE);
    }
  }

  // Sleeps until the pending read finishes or about microseconds have passed, never longer;
  // true when the read finished.
  bool AwaitRead(uint32_t microseconds) {
    if (microseconds > kCoarseWaitAbove) {
      const DWORD milliseconds = (microseconds - kSchedulerTickMicroseconds) / 1000;
      return ::WaitForSingleObject(m_readEvent, milliseconds) == WAIT_OBJECT_0;
    }
    if (!StartTimer(microseconds)) {
      return ::WaitForSingleObject(m_readEvent, 0) == WAIT_OBJECT_0;
    }
    const HANDLE wakers[] = {m_readEvent, m_timer};
    return ::WaitForMultipleObjects(2, wakers, FALSE, INFINITE) == WAIT_OBJECT_0;
  }

  // The result of an overlapped call that started (finished or pending), once it has
  // finished; the call's own failure otherwise, in the last error.
  BOOL Result(BOOL started, DWORD startError, OVERLAPPED& overlapped, DWORD& transferred) {
    if (!started && startError != ERROR_IO_PENDING) {
      ::SetLastError(startError);
      return FALSE;
    }
    return ::GetOverlappedResult(m_handle, &overlapped, &transferred, TRUE);
  }

  // A failed call whose error says the device has gone marks the port so.
  bool Noted(BOOL done) {
    if (!done && MeansGone(::GetLastError())) {
      m_gone = true;
    }
    return done != 0;
  }

  HANDLE m_handle;
  HANDLE m_readEvent;
  HANDLE m_timer;
  COMMTIMEOUTS m_timeouts{};        // the caller's
  COMMTIMEOUTS m_driverTimeouts{};  // the driver's now
  DWORD m_unreportedErrors = 0;     // line errors that a read's look at the queue took
  DWORD m_queueSeen = 0;            // bytes the caller's last look found in the port's queue
  bool m_gone = false;
  std::deque<uint8_t> m_heldInput;
};

OpenFailureCause CauseOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return OpenFailureCause::kNoDevice;
    // A port that another program holds answers with access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenFailureCause::kBusy;
    default:
      return OpenFailureCause::kOther;
  }
}

std::unique_ptr<ICommPort> Refuse(const std::string& path, DWORD error) {
  RecordOpenFailure(OpenFailure{CauseOf(error), static_cast<int>(error), path});
  return nullptr;
}

class CWin32CommDriver final : public ICommDriver {
 public:
  std::unique_ptr<ICommPort> Open(const char* name) override {
    std::string path = PortDevicePath(PortNumberOf(name));
    if (path.empty()) {
      return Refuse(path, ERROR_FILE_NOT_FOUND);
    }
    // Exclusive, overlapped so that a wait for input can sleep on an event.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Refuse(path, ::GetLastError());
    }
    RecordOpenFailure(OpenFailure{});
    return std::make_unique<CWin32CommPort>(handle);
  }
};

}  // namespace

ICommDriver& SystemCommDriver() {
  static CWin32CommDriver driver;
  return driver;
}

// Ports above 9 open only through the device namespace; it reaches the others alike.
std::string SystemPortDevice(unsigned port) {
  return "\\\\.\\COM" + std::to_string(port);
}

}  // namespace os
