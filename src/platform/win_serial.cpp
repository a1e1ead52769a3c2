#include "platform/win_serial.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "errors/error.h"

namespace {

// Reads return at once with what has arrived; writes have no time-out.
constexpr os::CommTimeouts kReturnAtOnce = {os::kMaxDword, 0, 0, 0, 0};

constexpr uint32_t kPurgeAll =
    os::kPurgeTxAbort | os::kPurgeRxAbort | os::kPurgeTxClear | os::kPurgeRxClear;

// A caller's setting code and the line value it stands for, both ways. The first row also
// stands for any other code and for a line value without a row of its own.
struct LineCode {
  int32_t code;
  uint8_t value;
};

constexpr LineCode kParityCodes[] = {{0, os::kNoParity}, {1, os::kOddParity}, {2, os::kEvenParity}};
constexpr LineCode kStopBitsCodes[] = {
    {0, os::kOneStopBit}, {1, os::kOne5StopBits}, {2, os::kTwoStopBits}};

uint8_t LineValueFor(std::span<const LineCode> table, int32_t code) {
  for (const LineCode& row : table) {
    if (row.code == code) {
      return row.value;
    }
  }
  return table.front().value;
}

int32_t CodeFor(std::span<const LineCode> table, uint8_t value) {
  for (const LineCode& row : table) {
    if (row.value == value) {
      return row.code;
    }
  }
  return table.front().code;
}

// Parity is checked on input whenever the line carries a parity bit.
void SetParityIn(os::LineSettings& settings, int32_t code) {
  settings.Parity = LineValueFor(kParityCodes, code);
  settings.fParity = settings.Parity != os::kNoParity ? 1 : 0;
}

// Half-bits taken by the stop bits; nothing for a value the line does not know.
uint32_t StopHalfBits(uint8_t stopBits) {
  switch (stopBits) {
    case os::kOneStopBit:
      return 2;
    case os::kOne5StopBits:
      return 3;
    case os::kTwoStopBits:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

CWinSerial::CWinSerial(os::ICommDriver& comm) : m_comm(comm) {}

CWinSerial::~CWinSerial() {
  if (m_portNumber != 0) {
    ClosePort();
  }
}

void CWinSerial::SetParams(int32_t baud, int32_t parity, int32_t stopBits, int32_t charSize) {
  m_baud = baud;
  m_parity = parity;
  m_stopBits = stopBits;
  m_charSize = charSize;
}

void CWinSerial::OpenPort(uint32_t port) {
  if (m_portNumber != 0) {
    ClosePort();
  }
  m_portNumber = port;
  if (FormatPortName(port)) {
    m_port = m_comm.Open(m_portName);
  }
  if (!m_port) {
    throw CCommError(1, "CWinSerial::Open: Unable to open com%u", port);
  }
  if (!m_port->SetTimeouts(kReturnAtOnce)) {
    throw CCommError(12, "CWinSerial::OpenPort: SetCommTimeouts returned false");
  }
  if (!m_port->GetState(m_settings)) {
    throw CCommError(12, "CWinSerial::OpenPort: GetCommState returned false");
  }
  PrepareSettings();
  m_settings.BaudRate = static_cast<uint32_t>(m_baud);
  SetParityIn(m_settings, m_parity);
  m_settings.StopBits = LineValueFor(kStopBitsCodes, m_stopBits);
  m_settings.ByteSize = static_cast<uint8_t>(m_charSize);
  if (!m_port->SetState(m_settings)) {
    throw CCommError(12, "CWinSerial::OpenPort: SetCommState returned false");
  }
  m_port->Purge(os::kPurgeTxClear | os::kPurgeRxClear);
}

// A name that would not fit is left empty, so the port counts as one that cannot be opened.
bool CWinSerial::FormatPortName(uint32_t port) {
  int length = std::snprintf(m_portName, sizeof m_portName, "\\\\.\\COM%u", port);
  if (length < 0 || static_cast<size_t>(length) >= sizeof m_portName) {
    std::memset(m_portName, 0, sizeof m_portName);
    return false;
  }
  return true;
}

// A raw, unmanaged line: only binary mode and the parity check may be set; the rest of
// the flags and the special characters are cleared. The line values follow from SetParams.
void CWinSerial::PrepareSettings() {
  os::LineSettings read = m_settings;
  m_settings = os::LineSettings{};
  m_settings.DCBlength = read.DCBlength;
  m_settings.wReserved1 = read.wReserved1;
  m_settings.fParity = read.fParity;
  m_settings.fBinary = 1;
  m_settings.fDtrControl = os::kDtrControlDisable;
  m_settings.fRtsControl = os::kRtsControlDisable;
  m_settings.EofChar = 0x0A;
}

void CWinSerial::ClosePort() {
  m_port.reset();
  m_portNumber = 0;
  std::memset(m_portName, 0, sizeof m_portName);
}

int32_t CWinSerial::GetBaud() {
  return static_cast<int32_t>(m_settings.BaudRate);
}

int32_t CWinSerial::GetCharSize() {
  return m_settings.ByteSize;
}

int32_t CWinSerial::GetParity() {
  return CodeFor(kParityCodes, m_settings.Parity);
}

int32_t CWinSerial::GetStopBits() {
  return CodeFor(kStopBitsCodes, m_settings.StopBits);
}

void CWinSerial::SetBaud(int32_t rate) {
  m_settings.BaudRate = static_cast<uint32_t>(rate);
  ApplyChangedSettings("CWinSerial::SetBaud: SetCommState returned false");
}

void CWinSerial::SetCharSize(int32_t bits) {
  m_settings.ByteSize = static_cast<uint8_t>(bits);
  ApplyChangedSettings("CWinSerial::SetCharSize: SetCommState returned false");
}

void CWinSerial::SetParity(int32_t code) {
  SetParityIn(m_settings, code);
  ApplyChangedSettings("WinSerial::SetParity: SetCommState returned false");
}

void CWinSerial::SetStopBits(int32_t code) {
  m_settings.StopBits = LineValueFor(kStopBitsCodes, code);
  ApplyChangedSettings("CWinSerial::SetStopBits: SetCommState returned false");
}

// A refused record stays as changed, so the getter reports the value the port declined.
void CWinSerial::ApplyChangedSettings(const char* failureText) {
  if (!Port().SetState(m_settings)) {
    throw CCommError(12, "%s", failureText);
  }
  Port().Purge(kPurgeAll);
}

double CWinSerial::CharTime() {
  uint32_t parityHalfBits = m_settings.Parity == os::kNoParity ? 0 : 2;
  uint32_t halfBits =
      2 + 2 * uint32_t{m_settings.ByteSize} + parityHalfBits + StopHalfBits(m_settings.StopBits);
  return halfBits * 0.5 / m_settings.BaudRate;
}
