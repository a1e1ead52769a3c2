#pragma once
// The serial communications service: a port opened by its "\\.\COMn" name, driven with the
// records and flag values of the Win32 comm calls, so the serial port class reads as it
// would on Windows. Every call reports failure with false, as those calls do.
#include <cstdint>
#include <memory>
#include <string>

namespace os {

// Purge flags.
constexpr uint32_t kPurgeTxAbort = 0x1;
constexpr uint32_t kPurgeRxAbort = 0x2;
constexpr uint32_t kPurgeTxClear = 0x4;
constexpr uint32_t kPurgeRxClear = 0x8;

// Line-error flags reported by ClearError.
constexpr uint32_t kCeRxOver = 0x1;
constexpr uint32_t kCeOverrun = 0x2;
constexpr uint32_t kCeRxParity = 0x4;
constexpr uint32_t kCeFrame = 0x8;
constexpr uint32_t kCeBreak = 0x10;
constexpr uint32_t kCeTxFull = 0x100;

// Settings values.
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kOddParity = 1;
constexpr uint8_t kEvenParity = 2;
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOne5StopBits = 1;
constexpr uint8_t kTwoStopBits = 2;
constexpr uint32_t kDtrControlDisable = 0;
constexpr uint32_t kDtrControlEnable = 1;
constexpr uint32_t kRtsControlDisable = 0;
constexpr uint32_t kRtsControlEnable = 1;

constexpr uint32_t kMaxDword = 0xFFFFFFFF;

struct CommTimeouts {
  uint32_t ReadIntervalTimeout;
  uint32_t ReadTotalTimeoutMultiplier;
  uint32_t ReadTotalTimeoutConstant;
  uint32_t WriteTotalTimeoutMultiplier;
  uint32_t WriteTotalTimeoutConstant;
};

// The line settings, field for field the device-control block of the Win32 comm calls.
struct LineSettings {
  uint32_t DCBlength;
  uint32_t BaudRate;
  uint32_t fBinary : 1;
  uint32_t fParity : 1;
  uint32_t fOutxCtsFlow : 1;
  uint32_t fOutxDsrFlow : 1;
  uint32_t fDtrControl : 2;
  uint32_t fDsrSensitivity : 1;
  uint32_t fTXContinueOnXoff : 1;
  uint32_t fOutX : 1;
  uint32_t fInX : 1;
  uint32_t fErrorChar : 1;
  uint32_t fNull : 1;
  uint32_t fRtsControl : 2;
  uint32_t fAbortOnError : 1;
  uint32_t fDummy2 : 17;
  uint16_t wReserved;
  uint16_t XonLim;
  uint16_t XoffLim;
  uint8_t ByteSize;
  uint8_t Parity;
  uint8_t StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  uint16_t wReserved1;
};

// Byte counts of the queues, as ClearError reports them.
struct CommStatus {
  uint32_t cbInQue;
  uint32_t cbOutQue;
};

// One open port; destroying it closes the port.
class ICommPort {
 public:
  virtual ~ICommPort() = default;
  virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
  virtual bool GetState(LineSettings& settings) = 0;
  virtual bool SetState(const LineSettings& settings) = 0;
  virtual bool Purge(uint32_t flags) = 0;
  // Reports and clears the line-error flags gathered since the last call; either
  // argument may be null.
  virtual bool ClearError(uint32_t* errors, CommStatus* status) = 0;
  // Puts one byte ahead of the output queue; false while the previous one is pending.
  virtual bool TransmitChar(uint8_t byte) = 0;
  // Takes up to count bytes that have arrived, without waiting; none is not a failure.
  virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t& bytesRead) = 0;

  // Whether WaitForInput sleeps until input arrives; a port that cannot is looked at on a
  // timer instead, and its WaitForInput returns at once.
  virtual bool CanWaitForInput() const { return false; }
  // Sleeps until input arrives that was not there when the caller last looked, or until
  // about this long has passed. It may wake early: the caller looks at the input again.
  virtual void WaitForInput(uint32_t /*microseconds*/) {}
  // As WaitForInput, for a caller that expects a run of bytes to go on arriving for about
  // this long: the port may sleep all that time while the line's driver gathers them, where
  // waking at each byte costs much. One that wakes cheaply wakes at the first all the same.
  virtual void WaitForInputGathering(uint32_t microseconds) { WaitForInput(microseconds); }
  // True once the device has gone away (an adapter unplugged, the line hung up, the other
  // side of a pseudo-terminal closed); every call fails from then on.
  virtual bool Gone() const { return false; }
};

class ICommDriver {
 public:
  virtual ~ICommDriver() = default;
  // Opens the port named "\\.\COM<n>" (or "COM<n>") for exclusive use; null when it cannot
  // be opened.
  virtual std::unique_ptr<ICommPort> Open(const char* name) = 0;
};

// Why the system driver's most recent Open failed, kept so that a program can tell the user
// more than the library's own "unable to open" text.
enum class OpenFailureCause { kNone, kNoDevice, kAccessDenied, kBusy, kOther };

struct OpenFailure {
  OpenFailureCause cause = OpenFailureCause::kNone;
  int systemError = 0;  // errno on POSIX
  std::string device;   // the device the name stood for
};

// Of the system driver's most recent Open; cause kNone after one that succeeded, and on a
// system whose driver records none.
OpenFailure LastOpenFailure();
// Kept by the system driver at each Open.
void RecordOpenFailure(const OpenFailure& failure);

// A port that is not open: every call fails, as on a closed handle.
ICommPort& ClosedPort();

// The system's driver (POSIX: termios devices; Win32: the comm calls).
ICommDriver& SystemCommDriver();

// Gives "COM<port>" a driver of a program's own (a simulated line inside the process), used
// in place of the system's until removed with null. The library never sets one. Returns 0
// on success, -1 for a port without a name or above kMaxOwnDriverPort.
constexpr unsigned kMaxOwnDriverPort = 255;
int SetPortDriver(unsigned port, ICommDriver* driver);

// The driver the platform opens its port with: the port's own driver where one is set, else
// the system's.
ICommDriver& PortDriver();

// The number n of a port named "\\.\COM<n>" or "COM<n>", n from 1 in plain decimal; 0 for
// any other name.
unsigned PortNumberOf(const char* name);

// Sets the device that "COM<port>" names; a null or empty path removes the setting.
// Returns 0 on success, -1 for port 0, which has no name.
int SetPortDevice(unsigned port, const char* path);

// The device "COM<port>" names: the path set for it, else the environment variable
// ZERVANE_COM<port>, else the system's own device for it. Empty for port 0.
std::string PortDevicePath(unsigned port);

// The system's device for a port (POSIX: /dev/ttyS<port-1>; Win32: \\.\COM<port>).
std::string SystemPortDevice(unsigned port);

}  // namespace os
