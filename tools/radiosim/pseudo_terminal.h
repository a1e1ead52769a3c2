#pragma once
// A pseudo-terminal pair: the radio (or a test) sits on the master side, the library opens
// the slave side as its "COMn" device.
#include <cstddef>
#include <cstdint>
#include <string>

class CPseudoTerminal {
 public:
  // Opens a new pair; throws std::runtime_error when the system refuses.
  CPseudoTerminal();
  ~CPseudoTerminal();
  CPseudoTerminal(const CPseudoTerminal&) = delete;
  CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  int MasterFd() const { return m_master; }

  // Reads at most size bytes, waiting up to timeoutMs for the first; returns the count
  // (0 on time-out).
  size_t ReadSome(uint8_t* buffer, size_t size, int timeoutMs);
  // Writes what the line takes within timeoutMs; returns the count (0 when it is full).
  size_t WriteSome(const uint8_t* data, size_t size, int timeoutMs);
  // Writes all bytes; returns false when the line is gone.
  bool WriteAll(const uint8_t* data, size_t size);
  // Takes the line down for good: both sides this object holds are closed, so the other
  // end sees the line disappear.
  void Close();
  bool IsOpen() const { return m_master >= 0; }

 private:
  int m_master = -1;
  int m_slaveKeeper = -1;  // keeps the slave side alive between opens by the library
  std::string m_slavePath;
};
