#pragma once
// The simulated radio on a real pseudo-terminal, with "COMn" pointed at it and a real
// platform installed while it lives, so that a codeplug's session talks to it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "os/comm.h"
#include "platform/platform.h"
#include "platform/win_platform.h"
#include "radio_sim.h"

class CRadioLink {
 public:
  static constexpr int32_t kPort = 12;

  CRadioLink() {
    os::SetPortDevice(kPort, Radio.SlavePath().c_str());
    Radio.Start();
  }
  ~CRadioLink() {
    Radio.Stop();
    os::SetPortDevice(kPort, nullptr);
  }
  CRadioLink(const CRadioLink&) = delete;
  CRadioLink& operator=(const CRadioLink&) = delete;

  // Whether the port is back with the platform, free for the next user.
  bool PortGivenBack() {
    CSerial* serial = Platform.AcquireSerial();
    if (serial != nullptr) {
      Platform.ReleaseSerial();
    }
    return serial != nullptr;
  }

  // Frames the radio received with this opcode since the log was last cleared.
  size_t Requests(uint8_t opcode) const {
    const std::vector<CRadioSim::Frame> log = Radio.FrameLog();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [opcode](const auto& frame) {
      return frame.size() > 1 && frame[1] == opcode;
    }));
  }

  CRadioSim Radio;
  CPlatformLifetime Lifetime;
  CWinPlatform& Platform = Lifetime.Platform();
};
