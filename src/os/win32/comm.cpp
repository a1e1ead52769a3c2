#include "os/comm.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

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
// unplugged, its driver's device removed.
bool MeansGone(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

class CWin32CommPort final : public ICommPort {
 public:
  explicit CWin32CommPort(HANDLE handle) : m_handle(handle) {}
  ~CWin32CommPort() override { ::CloseHandle(m_handle); }
  CWin32CommPort(const CWin32CommPort&) = delete;
  CWin32CommPort& operator=(const CWin32CommPort&) = delete;

  bool SetTimeouts(const CommTimeouts& timeouts) override {
    COMMTIMEOUTS win{timeouts.ReadIntervalTimeout, timeouts.ReadTotalTimeoutMultiplier,
                     timeouts.ReadTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                     timeouts.WriteTotalTimeoutConstant};
    return Noted(::SetCommTimeouts(m_handle, &win));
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

  bool Purge(uint32_t flags) override { return Noted(::PurgeComm(m_handle, flags)); }

  bool ClearError(uint32_t* errors, CommStatus* status) override {
    DWORD flags = 0;
    COMSTAT queues{};
    if (!Noted(::ClearCommError(m_handle, &flags, status != nullptr ? &queues : nullptr))) {
      return false;
    }
    if (errors != nullptr) {
      *errors = flags;
    }
    if (status != nullptr) {
      status->cbInQue = queues.cbInQue;
      status->cbOutQue = queues.cbOutQue;
    }
    return true;
  }

  bool TransmitChar(uint8_t byte) override {
    return Noted(::TransmitCommChar(m_handle, static_cast<char>(byte)));
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override {
    DWORD got = 0;
    BOOL done = ::ReadFile(m_handle, buffer, count, &got, nullptr);
    bytesRead = got;
    return Noted(done);
  }

  bool Gone() const override { return m_gone; }

 private:
  // A failed call whose error says the device has gone marks the port so.
  bool Noted(BOOL done) {
    if (!done && MeansGone(::GetLastError())) {
      m_gone = true;
    }
    return done != 0;
  }

  HANDLE m_handle;
  bool m_gone = false;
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
    // Exclusive, no overlapped I/O.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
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
