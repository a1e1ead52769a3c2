#pragma once
// The serial port on the comm service: a raw, unmanaged line whose reads never block; all
// waiting is timed on the I/O timer borrowed from the platform object, asleep until input
// comes where the port can wake on it.
#include <cstdint>
#include <memory>

#include "os/comm.h"
#include "platform/serial.h"

class CTimerCtrl;

class CWinSerial final : public CSerial {
 public:
  // The largest Write that can have its echo checked.
  static constexpr uint32_t kEchoBufferSize = 1024;

  explicit CWinSerial(os::ICommDriver& comm = os::SystemCommDriver());
  ~CWinSerial() override;
  CWinSerial(const CWinSerial&) = delete;
  CWinSerial& operator=(const CWinSerial&) = delete;

  void PurgeInput() override;
  double CharTime() override;
  void OpenPort(uint32_t port) override;
  void ClosePort() override;
  uint32_t GetPort() override { return m_portNumber; }
  void Read(uint8_t* buffer, uint32_t count, uint32_t timeoutMs) override;
  // With echo expected, more than kEchoBufferSize bytes are refused before anything is
  // sent: CGenError 3.
  void Write(const uint8_t* data, uint32_t count, uint32_t timeoutMs) override;
  bool ProbeAt300Baud(uint32_t timeoutMs) override;
  void WaitForBytesUnless(uint32_t count, uint32_t timeoutMs) override;
  void SetParams(int32_t baud, int32_t parity, int32_t stopBits, int32_t charSize) override;
  int32_t GetStopBits() override;
  void SetStopBits(int32_t code) override;
  int32_t GetCharSize() override;
  void SetCharSize(int32_t bits) override;
  int32_t GetParity() override;
  void SetParity(int32_t code) override;
  int32_t GetBaud() override;
  void SetBaud(int32_t rate) override;

  const char* PortName() const { return m_portName; }

 private:
  os::ICommPort& Port() { return m_port ? *m_port : os::ClosedPort(); }
  bool FormatPortName(uint32_t port);
  void PrepareSettings();
  void ApplyChangedSettings(const char* failureText);

  // Transfers.
  void FailIfGone(const char* operation);
  uint32_t ClearLineErrors(os::CommStatus* status);
  uint32_t InputCount();
  void AwaitWakingOnInput(CTimerCtrl& timer, uint32_t count, uint64_t polls, double charTime);
  void AwaitLookingEachCharTime(CTimerCtrl& timer, uint32_t count, uint64_t polls, double charTime);
  [[noreturn]] static void RaiseSilence(uint32_t waiting);
  bool WaitForBreakEnd(uint32_t mask, uint32_t timeoutMs);
  void RestoreBaudQuietly(int32_t baud);
  double TransmitAll(const uint8_t* data, uint32_t count, uint32_t timeoutMs);
  void CheckEcho(const uint8_t* data, uint32_t count, uint32_t timeoutMs);

  // In the order of the port's record (the comm driver last): keep it.
  int32_t m_parity = 0;
  int32_t m_stopBits = 0;
  int32_t m_charSize = 0;
  int32_t m_baud = 0;
  os::LineSettings m_settings{};
  std::unique_ptr<os::ICommPort> m_port;  // null when no port is open
  uint32_t m_portNumber = 0;              // 0 when no port is recorded
  char m_portName[20] = {};
  os::ICommDriver& m_comm;
};
