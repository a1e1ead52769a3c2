#pragma once
// A scripted serial port and platform for the SBEP link and everything above it. The port
// records every frame written and answers each one from a script: the bytes the radio sends
// back (acknowledgement, then reply), or an error raised from the write. Reads take from
// those bytes and fail like a silent line when too few are waiting. The platform lends out
// that port and timers that record their calls without waiting.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/serial.h"
#include "platform/timer_ctrl.h"
#include "support/bytes.h"

// A well-formed SBEP frame (form 0 automatic, 1 short, 2 long).
Bytes SbepFrame(uint8_t opcode, const Bytes& data = {}, int32_t form = 0);
// The same frame with its checksum spoiled.
Bytes WithBadChecksum(Bytes frame);

// What the radio does after one frame has been written.
struct ScriptedAnswer {
  static constexpr uint8_t kAck = 0x50;
  static constexpr uint8_t kNack = 0x60;

  // Bytes that become readable: the acknowledgement, then the reply if any.
  Bytes Incoming;
  // When set, called from Write after the frame was recorded; it throws the write's error.
  std::function<void()> Raise;
  // When set and the port expects an echo, the bytes that came back while the frame went
  // out, compared as the real port does: too few is a time-out, a differing byte an echo
  // mismatch, and any beyond the frame's length are read next. Unset: a perfect echo.
  std::optional<Bytes> Echo;

  static ScriptedAnswer Ack(uint8_t ack = kAck) { return {{ack}, {}, {}}; }
  static ScriptedAnswer Reply(const Bytes& reply, uint8_t ack = kAck);
  static ScriptedAnswer Nack() { return Ack(kNack); }
  static ScriptedAnswer Silence() { return {}; }
  static ScriptedAnswer Failure(std::function<void()> raise) { return {{}, std::move(raise), {}}; }
};

class CScriptedSerial final : public CSerial {
 public:
  struct ReadCall {
    uint32_t Count;
    uint32_t TimeoutMs;
    bool operator==(const ReadCall&) const = default;
    friend void PrintTo(const ReadCall& call, std::ostream* out) {
      *out << "Read(" << call.Count << " bytes, " << call.TimeoutMs << " ms)";
    }
  };

  // Answers the next frames in order; once the script is used up, Radio answers, or the
  // radio is silent when there is none.
  CScriptedSerial& Then(ScriptedAnswer answer);
  CScriptedSerial& Then(int times, const ScriptedAnswer& answer);

  void PurgeInput() override;
  double CharTime() override { return 1.0 / 960; }
  void OpenPort(uint32_t port) override;
  void ClosePort() override;
  uint32_t GetPort() override { return OpenedPort; }
  void Read(uint8_t* buffer, uint32_t count, uint32_t timeoutMs) override;
  void Write(const uint8_t* data, uint32_t count, uint32_t timeoutMs) override;
  bool ProbeAt300Baud(uint32_t) override { return false; }
  void WaitForBytesUnless(uint32_t, uint32_t) override {}
  void SetParams(int32_t baud, int32_t parity, int32_t stopBits, int32_t charSize) override;
  int32_t GetStopBits() override { return StopBits; }
  void SetStopBits(int32_t code) override { StopBits = code; }
  int32_t GetCharSize() override { return CharSize; }
  void SetCharSize(int32_t bits) override { CharSize = bits; }
  int32_t GetParity() override { return Parity; }
  void SetParity(int32_t code) override { Parity = code; }
  int32_t GetBaud() override { return Baud; }
  void SetBaud(int32_t rate) override { Baud = rate; }

  // Makes OpenPort raise CCommError 1.
  bool FailOpen = false;
  // Answers each frame the script has none for, from the frame's bytes.
  std::function<ScriptedAnswer(const Bytes& frame)> Radio;

  std::vector<Bytes> Frames;
  std::vector<uint32_t> WriteTimeouts;
  std::vector<ReadCall> Reads;
  int Purges = 0;
  int Opens = 0;
  int Closes = 0;
  bool IsOpen = false;
  uint32_t OpenedPort = 0;
  int32_t Baud = 0, Parity = -1, StopBits = -1, CharSize = 0;
  // When set, every call is also noted here, in order.
  std::vector<std::string>* Log = nullptr;

 private:
  void Note(const std::string& event);
  ScriptedAnswer NextAnswer(const Bytes& frame);
  void CheckEcho(const Bytes& frame, const Bytes& echo);
  void TakeIncoming(uint8_t* buffer, uint32_t count);

  std::deque<ScriptedAnswer> m_script;
  std::deque<uint8_t> m_incoming;
};

// A timer that records Start and the spans it was asked to wait, and returns at once.
class CScriptedTimer final : public CTimerCtrl {
 public:
  void SetInterval(double seconds) override { Interval = seconds; }
  void Start() override;
  void Wait(double seconds) override;
  double Elapsed() override { return 0; }
  void WaitIntervals(uint32_t) override {}

  double Interval = 0;
  int Starts = 0;
  std::vector<double> Waits;
  std::vector<std::string>* Log = nullptr;
};

// Lends out one scripted port and three scripted timers, one holder each, and counts the
// checkouts. A resource marked taken is refused (null) as if someone else held it.
class CScriptedPlatform final : public CPlatform {
 public:
  CScriptedPlatform();

  void ReleaseDelayTimer() override;
  void ReleaseIoTimer() override;
  CTimerCtrl* AcquireDelayTimer() override;
  CTimerCtrl* AcquireIoTimer() override;
  CSerial* AcquireSerial() override;
  CTimerCtrl* AcquireAuxTimer() override;
  void ReleaseSerial() override;
  void ReleaseAuxTimer() override;

  CScriptedSerial Serial;
  CScriptedTimer DelayTimer, IoTimer, AuxTimer;
  bool SerialTaken = false;
  bool DelayTimerTaken = false;
  int SerialHeld = 0, DelayTimerHeld = 0, IoTimerHeld = 0, AuxTimerHeld = 0;
  int SerialAcquires = 0, SerialReleases = 0, DelayTimerAcquires = 0;
  // Port and delay-timer events, in order.
  std::vector<std::string> Log;
};

// Points the process-wide platform pointer at a platform for one scope.
class CPlatformScope {
 public:
  explicit CPlatformScope(CPlatform& platform) : m_saved(g_pPlatform) { g_pPlatform = &platform; }
  ~CPlatformScope() { g_pPlatform = m_saved; }
  CPlatformScope(const CPlatformScope&) = delete;
  CPlatformScope& operator=(const CPlatformScope&) = delete;

 private:
  CPlatform* m_saved;
};
