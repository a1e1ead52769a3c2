#pragma once
// The serial port the radio hangs on, lent out by the platform object. Settings codes:
// parity 0 none, 1 odd, 2 even; stop bits 0 one, 1 one and a half, 2 two.
#include <cstdint>

class CSerial {
 public:
  // Declared in the slot order of the interface's virtual table: keep the order as it is.
  virtual void PurgeInput() = 0;
  // Seconds one character takes on the line at the port's current settings.
  virtual double CharTime() = 0;
  virtual ~CSerial() = default;
  virtual void OpenPort(uint32_t port) = 0;
  virtual void ClosePort() = 0;
  virtual uint32_t GetPort() = 0;
  virtual void Read(uint8_t* buffer, uint32_t count, uint32_t timeoutMs) = 0;
  virtual void Write(const uint8_t* data, uint32_t count, uint32_t timeoutMs) = 0;
  virtual bool ProbeAt300Baud(uint32_t timeoutMs) = 0;
  virtual void WaitForBytesUnless(uint32_t count, uint32_t timeoutMs) = 0;
  virtual void SetParams(int32_t baud, int32_t parity, int32_t stopBits, int32_t charSize) = 0;
  virtual int32_t GetStopBits() = 0;
  virtual void SetStopBits(int32_t code) = 0;
  virtual int32_t GetCharSize() = 0;
  virtual void SetCharSize(int32_t bits) = 0;
  virtual int32_t GetParity() = 0;
  virtual void SetParity(int32_t code) = 0;
  virtual int32_t GetBaud() = 0;
  virtual void SetBaud(int32_t rate) = 0;

  // When set, Write reads back and compares the echo of every byte it sends.
  bool EchoExpected = false;
};
