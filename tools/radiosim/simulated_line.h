#pragma once
// A serial line inside the process: the radio serves one end (IRadioLine), the library opens
// the other through the comm service (ICommDriver), as it opens a real port. Each direction
// holds what a pseudo-terminal would before its writer is held up; the line has no timing
// of its own (the radio paces what it sends), no line errors and no modem lines. Once the
// radio takes it down (or is gone), every call on the port fails, as on a device that was
// unplugged, and it opens no more.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/comm.h"
#include "radio_line.h"

class CSimulatedLine final : public IRadioLine, public os::ICommDriver {
 public:
  // Bytes each direction holds.
  static constexpr size_t kCapacity = 4096;

  CSimulatedLine();
  ~CSimulatedLine() override;
  CSimulatedLine(const CSimulatedLine&) = delete;
  CSimulatedLine& operator=(const CSimulatedLine&) = delete;

  // The radio's end.
  const std::string& SlavePath() const override;
  size_t ReadSome(uint8_t* buffer, size_t size, int timeoutMs) override;
  size_t WriteSome(const uint8_t* data, size_t size, int timeoutMs) override;
  void Close() override;
  bool IsOpen() const override;

  // The library's end: any port name opens the line, one holder at a time.
  std::unique_ptr<os::ICommPort> Open(const char* name) override;

  struct Wire;

 private:
  std::shared_ptr<Wire> m_wire;  // shared with the open port, which may outlive the line
};
