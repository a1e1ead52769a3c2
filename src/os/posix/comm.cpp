#include "os/posix/comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace os {

namespace {

struct BaudSpeed {
  uint32_t baud;
  speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedForBaud(uint32_t baud, speed_t& speed) {
  for (const BaudSpeed& entry : kBaudSpeeds) {
    if (entry.baud == baud) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}

uint32_t BaudForSpeed(speed_t speed) {
  for (const BaudSpeed& entry : kBaudSpeeds) {
    if (entry.speed == speed) {
      return entry.baud;
    }
  }
  return 0;
}

tcflag_t CharSizeFlag(uint8_t bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

uint8_t CharSizeBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// The driver runs the line raw and unmanaged; a record that asks for anything else
// (text mode, flow control, error replacement, DSR handling) is refused, as is a
// combination the line cannot carry. One and a half stop bits exist only with 5 data bits.
bool IsSupported(const LineSettings& s) {
  bool lineOk = s.ByteSize >= 5 && s.ByteSize <= 8 && s.Parity <= kEvenParity &&
                (s.StopBits == kOneStopBit || s.StopBits == kTwoStopBits ||
                 (s.StopBits == kOne5StopBits && s.ByteSize == 5));
  bool rawOk = s.fBinary && !s.fOutxCtsFlow && !s.fOutxDsrFlow && !s.fDsrSensitivity && !s.fOutX &&
               !s.fInX && !s.fErrorChar && !s.fNull && !s.fAbortOnError &&
               s.fDtrControl <= kDtrControlEnable && s.fRtsControl <= kRtsControlEnable;
  return lineOk && rawOk;
}

// Raw input and output: no signals, no translation, no echo, no flow control, reads that
// return at once with what has arrived.
void MakeRaw(termios& t, const LineSettings& s) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
  if (s.fParity) {
    t.c_iflag |= INPCK;
  }
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | CharSizeFlag(s.ByteSize);
  if (s.Parity != kNoParity) {
    t.c_cflag |= PARENB;
  }
  if (s.Parity == kOddParity) {
    t.c_cflag |= PARODD;
  }
  if (s.StopBits != kOneStopBit) {
    t.c_cflag |= CSTOPB;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// The line bits a device may silently decline; compared after applying.
constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CSTOPB;

bool SameLine(const termios& wanted, const termios& got) {
  return (wanted.c_cflag & kLineBits) == (got.c_cflag & kLineBits) &&
         cfgetospeed(&wanted) == cfgetospeed(&got) && cfgetispeed(&wanted) == cfgetispeed(&got);
}

// Devices without modem lines (pseudo-terminals) refuse these requests; that is no failure.
bool SetModemLine(int fd, int line, bool on) {
  int bits = line;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
    return true;
  }
  return errno == EINVAL || errno == ENOTTY;
}

bool ModemLineOn(int fd, int line) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0 && (bits & line) != 0;
}

// Cumulative line-error counters of the driver, where it keeps them.
#if defined(TIOCGICOUNT)
using ErrorCounters = serial_icounter_struct;

bool SampleCounters(int fd, ErrorCounters& counters) {
  return ioctl(fd, TIOCGICOUNT, &counters) == 0;
}

uint32_t FlagIfGrew(int now, int before, uint32_t flag) {
  return now != before ? flag : 0;
}

uint32_t FlagsOfGrowth(const ErrorCounters& now, const ErrorCounters& before) {
  return FlagIfGrew(now.brk, before.brk, kCeBreak) | FlagIfGrew(now.frame, before.frame, kCeFrame) |
         FlagIfGrew(now.overrun, before.overrun, kCeOverrun) |
         FlagIfGrew(now.parity, before.parity, kCeRxParity) |
         FlagIfGrew(now.buf_overrun, before.buf_overrun, kCeRxOver);
}
#else
struct ErrorCounters {};
bool SampleCounters(int, ErrorCounters&) {
  return false;
}
uint32_t FlagsOfGrowth(const ErrorCounters&, const ErrorCounters&) {
  return 0;
}
#endif

// The errors of a descriptor whose device has gone: an adapter unplugged, a line hung up,
// a pseudo-terminal whose other side closed.
bool MeansGone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

constexpr short kGoneEvents = POLLHUP | POLLERR | POLLNVAL;

// Input taken off the descriptor while waiting is kept until read or purged: bytes left on
// the descriptor would wake every wait at once. At most this much is kept; a wait beyond it
// sleeps without looking.
constexpr size_t kHeldInputLimit = 64 * 1024;

timespec SpanOf(uint32_t microseconds) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(microseconds / 1000000);
  span.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
  return span;
}

class CSystemDescriptorCalls final : public IDescriptorCalls {
 public:
  ssize_t Read(int fd, void* buffer, size_t count) override { return read(fd, buffer, count); }
  int Poll(pollfd* fds, nfds_t count, const timespec* span) override {
    return ppoll(fds, count, span, nullptr);
  }
};

class CPosixCommPort final : public ICommPort {
 public:
  CPosixCommPort(int fd, bool terminal, IDescriptorCalls& calls)
      : m_fd(fd), m_terminal(terminal), m_calls(calls) {
    m_hasCounters = SampleCounters(m_fd, m_counters);
  }

  ~CPosixCommPort() override {
    if (m_terminal) {
      ioctl(m_fd, TIOCNXCL);  // the flag would outlive us while others hold the device
    }
    close(m_fd);
  }

  // Reads always return at once with what has arrived, so that is the only form taken.
  bool SetTimeouts(const CommTimeouts& t) override {
    return m_terminal && t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
           t.ReadTotalTimeoutConstant == 0 && t.WriteTotalTimeoutMultiplier == 0 &&
           t.WriteTotalTimeoutConstant == 0;
  }

  bool GetState(LineSettings& s) override {
    termios t{};
    if (!ReadTermios(t)) {
      return false;
    }
    s = LineSettings{};
    s.DCBlength = sizeof(LineSettings);
    s.BaudRate = BaudForSpeed(cfgetospeed(&t));
    s.fBinary = 1;
    s.fParity = (t.c_iflag & INPCK) != 0;
    s.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.fOutX = (t.c_iflag & IXON) != 0;
    s.fInX = (t.c_iflag & IXOFF) != 0;
    s.fDtrControl = ModemLineOn(m_fd, TIOCM_DTR) ? kDtrControlEnable : kDtrControlDisable;
    s.fRtsControl = ModemLineOn(m_fd, TIOCM_RTS) ? kRtsControlEnable : kRtsControlDisable;
    s.ByteSize = CharSizeBits(t.c_cflag);
    s.Parity = (t.c_cflag & PARENB) == 0   ? kNoParity
               : (t.c_cflag & PARODD) != 0 ? kOddParity
                                           : kEvenParity;
    s.StopBits = (t.c_cflag & CSTOPB) == 0 ? kOneStopBit
                 : s.ByteSize == 5         ? kOne5StopBits
                                           : kTwoStopBits;
    s.XonChar = static_cast<char>(t.c_cc[VSTART]);
    s.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    s.EofChar = static_cast<char>(t.c_cc[VEOF]);
    return true;
  }

  // A refused record leaves the port as it was. What the driver itself cannot carry out is
  // refused before anything is applied; what the device declines only shows once applied,
  // and then the settings it had go back.
  bool SetState(const LineSettings& s) override {
    termios before{};
    speed_t speed;
    if (!ReadTermios(before) || !SpeedForBaud(s.BaudRate, speed) || !IsSupported(s)) {
      return false;
    }
    termios t = before;
    MakeRaw(t, s);
    termios applied{};
    bool set = cfsetispeed(&t, speed) == 0 && cfsetospeed(&t, speed) == 0 &&
               tcsetattr(m_fd, TCSANOW, &t) == 0 && tcgetattr(m_fd, &applied) == 0 &&
               SameLine(t, applied) &&
               SetModemLine(m_fd, TIOCM_DTR, s.fDtrControl == kDtrControlEnable) &&
               SetModemLine(m_fd, TIOCM_RTS, s.fRtsControl == kRtsControlEnable);
    if (!set) {
      tcsetattr(m_fd, TCSANOW, &before);
    }
    return set;
  }

  bool Purge(uint32_t flags) override {
    if (!Usable()) {
      return false;
    }
    bool ok = true;
    if (flags & (kPurgeTxAbort | kPurgeTxClear)) {
      ok = Succeeded(tcflush(m_fd, TCOFLUSH)) && ok;
    }
    if (flags & (kPurgeRxAbort | kPurgeRxClear)) {
      m_heldInput.clear();
      ok = Succeeded(tcflush(m_fd, TCIFLUSH)) && ok;
    }
    return ok;
  }

  bool ClearError(uint32_t* errors, CommStatus* status) override {
    if (!Usable()) {
      return false;
    }
    // Queue counts first: a failed call must not swallow the flags it would have reported.
    if (status != nullptr && !QueueCounts(*status)) {
      return false;
    }
    uint32_t flags = TakeNewErrorFlags();
    if (errors != nullptr) {
      *errors = flags;
    }
    return true;
  }

  bool TransmitChar(uint8_t byte) override {
    if (!Usable()) {
      return false;
    }
    if (write(m_fd, &byte, 1) == 1) {
      return true;
    }
    NoteFailure(errno);
    return false;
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
    if (bytesRead == count) {
      return true;
    }
    ssize_t got = m_calls.Read(m_fd, buffer + bytesRead, count - bytesRead);
    if (got >= 0) {
      bytesRead += static_cast<uint32_t>(got);
      return true;
    }
    const int error = errno;
    NoteFailure(error);
    return error == EAGAIN || error == EWOULDBLOCK;
  }

  bool CanWaitForInput() const override { return m_terminal; }

  // The descriptor is emptied first, so that the poll sleeps until new bytes come; bytes
  // found there came after the caller looked, and end the wait at once.
  void WaitForInput(uint32_t microseconds) override {
    if (!Usable()) {
      return;
    }
    if (HoldArrivedInput()) {
      return;
    }
    const timespec span = SpanOf(microseconds);
    if (m_heldInput.size() >= kHeldInputLimit) {
      ppoll(nullptr, 0, &span, nullptr);
      return;
    }
    pollfd line{m_fd, POLLIN, 0};
    if (m_calls.Poll(&line, 1, &span) > 0 && (line.revents & kGoneEvents) != 0) {
      m_gone = true;
    }
  }

  bool Gone() const override { return m_gone; }

 private:
  // Comm calls work on terminals only; anything else fails them, as a file handle would.
  // A device that has gone fails them all.
  bool Usable() const { return m_terminal && !m_gone; }
  bool ReadTermios(termios& t) { return Usable() && Succeeded(tcgetattr(m_fd, &t)); }

  // A failure whose error says the device has gone marks the port so.
  void NoteFailure(int error) {
    if (MeansGone(error)) {
      m_gone = true;
    }
  }
  // A system call's result of 0 is success; any other is a failure, noted.
  bool Succeeded(int result) {
    if (result == 0) {
      return true;
    }
    NoteFailure(errno);
    return false;
  }

  // Moves what waits on the descriptor into the held input; true when anything came.
  bool HoldArrivedInput() {
    bool arrived = false;
    uint8_t chunk[512];
    while (m_heldInput.size() < kHeldInputLimit) {
      ssize_t got = m_calls.Read(m_fd, chunk, sizeof chunk);
      if (got <= 0) {
        if (got < 0) {
          NoteFailure(errno);
        }
        break;
      }
      m_heldInput.insert(m_heldInput.end(), chunk, chunk + got);
      arrived = true;
    }
    return arrived;
  }

  // Flags for every error counter that grew since the previous call.
  uint32_t TakeNewErrorFlags() {
    ErrorCounters now{};
    if (!m_hasCounters || !SampleCounters(m_fd, now)) {
      return 0;
    }
    uint32_t flags = FlagsOfGrowth(now, m_counters);
    m_counters = now;
    return flags;
  }

  bool QueueCounts(CommStatus& status) {
    int in = 0;
    int out = 0;
    if (!Succeeded(ioctl(m_fd, FIONREAD, &in)) || !Succeeded(ioctl(m_fd, TIOCOUTQ, &out))) {
      return false;
    }
    status.cbInQue = static_cast<uint32_t>(in) + static_cast<uint32_t>(m_heldInput.size());
    status.cbOutQue = static_cast<uint32_t>(out);
    return true;
  }

  int m_fd;
  bool m_terminal;
  IDescriptorCalls& m_calls;
  bool m_gone = false;
  std::deque<uint8_t> m_heldInput;
  bool m_hasCounters = false;
  ErrorCounters m_counters{};
};

// Exclusive use: no second holder of the lock, then no second open of the terminal. The
// lock comes first so that a refused open leaves the holder's terminal as it was.
bool TakeExclusive(int fd, bool terminal) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  return !terminal || ioctl(fd, TIOCEXCL) == 0;
}

OpenFailureCause CauseOf(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return OpenFailureCause::kNoDevice;
    case EACCES:
    case EPERM:
      return OpenFailureCause::kAccessDenied;
    case EBUSY:
    case EWOULDBLOCK:
      return OpenFailureCause::kBusy;
    default:
      return OpenFailureCause::kOther;
  }
}

std::unique_ptr<ICommPort> Refuse(const std::string& path, int error) {
  RecordOpenFailure(OpenFailure{CauseOf(error), error, path});
  return nullptr;
}

}  // namespace

IDescriptorCalls& SystemDescriptorCalls() {
  static CSystemDescriptorCalls calls;
  return calls;
}

std::unique_ptr<ICommPort> CPosixCommDriver::Open(const char* name) {
  std::string path = PortDevicePath(PortNumberOf(name));
  if (path.empty()) {
    return Refuse(path, ENODEV);
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Refuse(path, errno);
  }
  bool terminal = isatty(fd) == 1;
  if (!TakeExclusive(fd, terminal)) {
    const int error = errno;
    close(fd);
    return Refuse(path, error);
  }
  RecordOpenFailure(OpenFailure{});
  return std::make_unique<CPosixCommPort>(fd, terminal, m_calls);
}

ICommDriver& SystemCommDriver() {
  static CPosixCommDriver driver;
  return driver;
}

std::string SystemPortDevice(unsigned port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace os
