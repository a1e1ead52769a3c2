#pragma once
// The radio's end of the line it serves: a pseudo-terminal's master side, or a simulated line
// inside the process. Called from the radio's thread only, apart from SlavePath.
#include <cstddef>
#include <cstdint>
#include <string>

class IRadioLine {
 public:
  virtual ~IRadioLine() = default;

  // The device the library opens as its port; empty for a line without one.
  virtual const std::string& SlavePath() const = 0;
  // Reads at most size bytes, waiting up to timeoutMs for the first; returns the count
  // (0 on time-out).
  virtual size_t ReadSome(uint8_t* buffer, size_t size, int timeoutMs) = 0;
  // Writes what the line takes within timeoutMs; returns the count (0 when it is full).
  virtual size_t WriteSome(const uint8_t* data, size_t size, int timeoutMs) = 0;
  // Takes the line down for good: the other end sees it disappear.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};
