#pragma once
// A pseudo-terminal pair: the radio (or a test) sits on the master side, the library opens
// the slave side as its "COMn" device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "radio_line.h"

class CPseudoTerminal final : public IRadioLine {
 public:
  // Opens a new pair; throws std::runtime_error when the system refuses.
  CPseudoTerminal();
  ~CPseudoTerminal() override;
  CPseudoTerminal(const CPseudoTerminal&) = delete;
  CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

  const std::string& SlavePath() const override { return m_slavePath; }
  int MasterFd() const { return m_master; }

  size_t ReadSome(uint8_t* buffer, size_t size, int timeoutMs) override;
  size_t WriteSome(const uint8_t* data, size_t size, int timeoutMs) override;
  // Writes all bytes; returns false when the line is gone.
  bool WriteAll(const uint8_t* data, size_t size);
  // Both sides this object holds are closed.
  void Close() override;
  bool IsOpen() const override { return m_master >= 0; }

 private:
  int m_master = -1;
  int m_slaveKeeper = -1;  // keeps the slave side alive between opens by the library
  std::string m_slavePath;
};
