/*
 * Stands in for the serial port, the timers and the platform that lends them out. Each Write is
 * recorded and then draws one answer: the next scripted one, else the Radio callback's, else
 * silence. The answer's bytes join m_incoming, and Read takes them from there without waiting,
 * throwing when too few are queued. The platform shares its Log with the port and the delay timer,
 * so their events stand in one order.
 */
#include "support/scripted_serial.h"

#include <algorithm>
#include <sstream>

#include "errors/error.h"
#include "sbep/sbep_message.h"

Bytes SbepFrame(uint8_t opcode, const Bytes& data, int32_t form) {
  CSbepMessage message;
  message.Build(opcode, data.data(), static_cast<uint16_t>(data.size()), form);
  return BytesOf(message.FrameBytes());
}

// Flips one bit of the last byte and leaves the length alone; the frame must not be empty.
Bytes WithBadChecksum(Bytes frame) {
  frame.back() ^= 0x01;
  return frame;
}

ScriptedAnswer ScriptedAnswer::Reply(const Bytes& reply, uint8_t ack) {
  // Built in one piece: growing a one-byte vector trips a false array-bounds warning of g++ 12.
  Bytes incoming(reply.size() + 1);
  incoming[0] = ack;
  std::copy(reply.begin(), reply.end(), incoming.begin() + 1);
  return {std::move(incoming), {}, {}};
}

CScriptedSerial& CScriptedSerial::Then(ScriptedAnswer answer) {
  m_script.push_back(std::move(answer));
  return *this;
}

CScriptedSerial& CScriptedSerial::Then(int times, const ScriptedAnswer& answer) {
  for (int i = 0; i < times; ++i) {
    m_script.push_back(answer);
  }
  return *this;
}

void CScriptedSerial::Note(const std::string& event) {
  if (Log != nullptr) {
    Log->push_back(event);
  }
}

void CScriptedSerial::PurgeInput() {
  ++Purges;
  m_incoming.clear();
  Note("purge");
}

void CScriptedSerial::OpenPort(uint32_t port) {
  Note("open " + std::to_string(port));
  // The attempt is already logged, while Opens, IsOpen and OpenedPort keep their values.
  if (FailOpen) {
    throw CCommError(1, "CScriptedSerial::OpenPort: port %u refused", port);
  }
  ++Opens;
  IsOpen = true;
  OpenedPort = port;
}

void CScriptedSerial::ClosePort() {
  Note("close");
  ++Closes;
  IsOpen = false;
}

void CScriptedSerial::SetParams(int32_t baud, int32_t parity, int32_t stopBits, int32_t charSize) {
  Baud = baud;
  Parity = parity;
  StopBits = stopBits;
  CharSize = charSize;
}

ScriptedAnswer CScriptedSerial::NextAnswer(const Bytes& frame) {
  if (m_script.empty()) {
    return Radio ? Radio(frame) : ScriptedAnswer::Silence();
  }
  ScriptedAnswer answer = std::move(m_script.front());
  m_script.pop_front();
  return answer;
}

void CScriptedSerial::Write(const uint8_t* data, uint32_t count, uint32_t timeoutMs) {
  Frames.emplace_back(data, data + count);
  WriteTimeouts.push_back(timeoutMs);
  Note("write " + std::to_string(count));
  ScriptedAnswer answer = NextAnswer(Frames.back());
  // Raise runs before any bytes are queued, so one that throws leaves m_incoming unchanged, though
  // the frame is already recorded and its answer used up.
  if (answer.Raise) {
    answer.Raise();
  }
  if (EchoExpected && answer.Echo) {
    CheckEcho(Frames.back(), *answer.Echo);
  }
  m_incoming.insert(m_incoming.end(), answer.Incoming.begin(), answer.Incoming.end());
}

// The echo is queued behind unread bytes and the comparison takes from the front, so leftover
// input is compared first. With nothing left over, a 3-byte frame and a 2-byte echo throw code 3,
// while a 4-byte echo leaves its last byte to be read ahead of the answer.
void CScriptedSerial::CheckEcho(const Bytes& frame, const Bytes& echo) {
  m_incoming.insert(m_incoming.end(), echo.begin(), echo.end());
  Bytes returned(frame.size());
  TakeIncoming(returned.data(), static_cast<uint32_t>(returned.size()));
  const auto differs = std::mismatch(frame.begin(), frame.end(), returned.begin());
  if (differs.first != frame.end()) {
    throw CCommError(11, "CWinSerial::Write: Echo byte %d does not match transmitted character",
                     static_cast<int>(differs.first - frame.begin()));
  }
}

void CScriptedSerial::Read(uint8_t* buffer, uint32_t count, uint32_t timeoutMs) {
  Reads.push_back({count, timeoutMs});
  Note("read " + std::to_string(count));
  TakeIncoming(buffer, count);
}

// All or nothing: on a shortfall the waiting bytes stay queued for a later read. Asked for 5 with
// 2 queued, it throws code 3 and reports 2; with none queued, code 2.
void CScriptedSerial::TakeIncoming(uint8_t* buffer, uint32_t count) {
  if (m_incoming.size() < count) {
    // Like the real port, a short wait reports how many bytes did arrive.
    const int waiting = static_cast<int>(m_incoming.size());
    if (waiting == 0) {
      throw CCommError(2, "CWinSerial::WaitForBytesUnless: No data received when timeout");
    }
    throw CCommError(3, "CWinSerial::WaitForBytesUnless: Timeout after receiving %d bytes",
                     waiting);
  }
  std::copy_n(m_incoming.begin(), count, buffer);
  m_incoming.erase(m_incoming.begin(), m_incoming.begin() + count);
}

void CScriptedTimer::Start() {
  ++Starts;
  if (Log != nullptr) {
    Log->push_back("start");
  }
}

void CScriptedTimer::Wait(double seconds) {
  Waits.push_back(seconds);
  if (Log != nullptr) {
    std::ostringstream event;
    event << "wait " << seconds;
    Log->push_back(event.str());
  }
}

CScriptedPlatform::CScriptedPlatform() {
  Serial.Log = &Log;
  DelayTimer.Log = &Log;
}

CSerial* CScriptedPlatform::AcquireSerial() {
  // A refusal, whether scripted by SerialTaken or because the port is already lent, changes no
  // count and logs nothing.
  if (SerialTaken || SerialHeld != 0) {
    return nullptr;
  }
  ++SerialHeld;
  ++SerialAcquires;
  Log.push_back("acquire serial");
  return &Serial;
}

// Each release must match one successful acquire: an extra one leaves SerialHeld nonzero, and
// AcquireSerial then refuses. The log gets "release serial" before the "close" that ClosePort
// adds.
void CScriptedPlatform::ReleaseSerial() {
  --SerialHeld;
  ++SerialReleases;
  Log.push_back("release serial");
  // As on the real platform, a port given back is closed.
  Serial.ClosePort();
}

CTimerCtrl* CScriptedPlatform::AcquireDelayTimer() {
  if (DelayTimerTaken || DelayTimerHeld != 0) {
    return nullptr;
  }
  ++DelayTimerHeld;
  ++DelayTimerAcquires;
  Log.push_back("acquire delay timer");
  return &DelayTimer;
}

void CScriptedPlatform::ReleaseDelayTimer() {
  --DelayTimerHeld;
  Log.push_back("release delay timer");
}

// Unlike the delay timer, this one tests no taken switch and adds nothing to Log.
CTimerCtrl* CScriptedPlatform::AcquireIoTimer() {
  if (IoTimerHeld != 0) {
    return nullptr;
  }
  ++IoTimerHeld;
  return &IoTimer;
}

void CScriptedPlatform::ReleaseIoTimer() {
  --IoTimerHeld;
}

CTimerCtrl* CScriptedPlatform::AcquireAuxTimer() {
  if (AuxTimerHeld != 0) {
    return nullptr;
  }
  ++AuxTimerHeld;
  return &AuxTimer;
}

void CScriptedPlatform::ReleaseAuxTimer() {
  --AuxTimerHeld;
}
