#include "radio_sim.h"

#include <algorithm>
#include <array>

#include "sbep/sbep_message.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;  // how often the radio looks up from a quiet line
constexpr size_t kChunkSize = 512;
constexpr size_t kHeaderBytes = 4;          // enough of a frame to know its length in both forms
constexpr uint32_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit

bool ChangesEcho(FaultKind kind) {
  return kind == FaultKind::kDisconnected || kind == FaultKind::kAlterEcho ||
         kind == FaultKind::kDropEcho;
}

uint8_t OtherReplyOpcode(uint8_t usual) {
  return usual == radio::kOperationCompleteReply ? radio::kGoodWriteReply
                                                 : radio::kOperationCompleteReply;
}

std::vector<uint8_t> BuildFrame(const radio::Reply& reply) {
  CSbepMessage message;
  message.Build(reply.opcode, reply.data.data(), static_cast<uint16_t>(reply.data.size()),
                CSbepMessage::kAutomatic);
  SbepMessageInfo info{};
  message.GetInfo(info);
  return std::vector<uint8_t>(message.GetFrame(), message.GetFrame() + info.TotalLength);
}

}  // namespace

CRadioSim::CRadioSim(RadioSimOptions options) : m_options(std::move(options)) {}

CRadioSim::~CRadioSim() {
  Stop();
}

void CRadioSim::Start() {
  if (m_thread.joinable()) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
  }
  m_partial.clear();
  m_echo.clear();
  m_nextSend = Clock::now();
  m_thread = std::thread(&CRadioSim::Serve, this);
}

void CRadioSim::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

std::vector<uint8_t> CRadioSim::Peek(uint32_t address, size_t size) const {
  std::lock_guard lock(m_mutex);
  return m_state.memory.Read(address, size);
}

void CRadioSim::Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(m_mutex);
  m_state.memory.Write(address, bytes.data(), bytes.size());
}

std::vector<CRadioSim::Frame> CRadioSim::FrameLog() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

void CRadioSim::ClearLog() {
  std::lock_guard lock(m_mutex);
  m_log.clear();
}

size_t CRadioSim::FrameCount() const {
  std::lock_guard lock(m_mutex);
  return m_frameCount;
}

bool CRadioSim::WaitForFrames(size_t count, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_frameCount >= count; });
}

void CRadioSim::ScheduleFault(size_t frameIndex, Fault fault) {
  std::lock_guard lock(m_mutex);
  m_frameFaults[frameIndex] = fault;
}

void CRadioSim::FaultNextFrames(size_t count, Fault fault) {
  std::lock_guard lock(m_mutex);
  for (size_t i = 0; i < count; ++i) {
    m_frameFaults[m_frameCount + i] = fault;
  }
}

void CRadioSim::FaultOpcode(uint8_t opcode, Fault fault) {
  std::lock_guard lock(m_mutex);
  m_opcodeFaults[opcode] = fault;
}

void CRadioSim::ClearFaults() {
  std::lock_guard lock(m_mutex);
  m_frameFaults.clear();
  m_opcodeFaults.clear();
}

void CRadioSim::SetStatusText(uint8_t kind, const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_state.statusTexts[kind] = text;
}

void CRadioSim::SetTuningParameters(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(m_mutex);
  m_state.tuning = bytes;
}

void CRadioSim::Serve() {
  std::array<uint8_t, kChunkSize> chunk{};
  while (!Stopping()) {
    const size_t got = m_line.ReadSome(chunk.data(), chunk.size(), kPollMs);
    if (got == 0) {
      DropStalePartialFrame();
      continue;
    }
    m_lastByte = Clock::now();
    TakeBytes(chunk.data(), got);
  }
}

// Echoes each byte as it comes (the line carries it back at once) and answers each frame
// as soon as its last byte is in, after the echo of that byte.
void CRadioSim::TakeBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (m_partial.empty()) {
      std::lock_guard lock(m_mutex);
      auto scheduled = m_frameFaults.find(m_frameCount);
      m_partialFault = scheduled != m_frameFaults.end() ? scheduled->second : Fault{};
    }
    const FaultKind kind = m_partialFault.kind;
    const bool atFaultyByte = m_partial.size() == m_partialFault.byteIndex;
    m_partial.push_back(bytes[i]);
    if (kind == FaultKind::kAlterEcho && atFaultyByte) {
      m_echo.push_back(static_cast<uint8_t>(~bytes[i]));
    } else if (kind != FaultKind::kDisconnected &&
               !(kind == FaultKind::kDropEcho && atFaultyByte)) {
      m_echo.push_back(bytes[i]);
    }
    if (FrameComplete()) {
      FinishFrame();
    }
  }
  Send(m_echo);
  m_echo.clear();
}

bool CRadioSim::FrameComplete() const {
  std::array<uint8_t, kHeaderBytes> header{};
  std::copy_n(m_partial.begin(), std::min(m_partial.size(), kHeaderBytes), header.begin());
  // Until the count bytes of a long frame are in, the zeros give its shortest length.
  return m_partial.size() >= CSbepMessage::ReceivedLength(header.data());
}

void CRadioSim::FinishFrame() {
  Send(m_echo);
  m_echo.clear();
  const Frame frame = std::move(m_partial);
  m_partial.clear();
  const Answer answer = PlanAnswer(frame);
  if (m_options.onFrame) {
    m_options.onFrame(frame);
  }
  SendAnswer(answer);
}

CRadioSim::Answer CRadioSim::PlanAnswer(const Frame& frame) {
  std::lock_guard lock(m_mutex);
  const size_t index = m_frameCount++;
  m_log.push_back(frame);
  m_changed.notify_all();
  if (!CSbepMessage::VerifyFrame(frame.data())) {
    return Answer{};  // unreadable: ignored
  }
  return AnswerUnder(FaultFor(index, frame), frame);
}

Fault CRadioSim::FaultFor(size_t frameIndex, const Frame& frame) const {
  if (ChangesEcho(m_partialFault.kind)) {
    return m_partialFault;
  }
  auto scheduled = m_frameFaults.find(frameIndex);
  if (scheduled != m_frameFaults.end()) {
    return scheduled->second;
  }
  auto refused = m_opcodeFaults.find(frame[1]);
  return refused != m_opcodeFaults.end() ? refused->second : Fault{};
}

CRadioSim::Answer CRadioSim::AnswerUnder(const Fault& fault, const Frame& frame) {
  Answer answer;
  if (fault.kind == FaultKind::kNack) {
    answer.ack = radio::kNegativeAck;
  }
  if (!FaultLetsRequestRun(fault.kind)) {
    if (fault.kind == FaultKind::kUnsupported) {
      answer.ack = m_options.ackByte;
      answer.reply = BuildFrame(radio::Reply{radio::kUnsupportedReply, {}});
    }
    return answer;
  }
  CSbepMessage request;
  request.Parse(frame.data());
  SbepMessageInfo info{};
  request.GetInfo(info);
  const std::vector<uint8_t> data(frame.begin() + info.DataOffset,
                                  frame.begin() + info.DataOffset + info.DataLength);
  std::optional<radio::Reply> reply = radio::AnswerRequest(info.Opcode, data, m_state);

  if (fault.kind != FaultKind::kNoAck) {
    answer.ack = m_options.ackByte;
  }
  answer.ackDelayMs = fault.kind == FaultKind::kSlowAck ? fault.delayMs : 0;
  if (!reply) {
    return answer;
  }
  if (fault.kind == FaultKind::kWrongOpcode) {
    reply->opcode = fault.opcode != 0 ? fault.opcode : OtherReplyOpcode(reply->opcode);
  }
  answer.reply = BuildFrame(*reply);
  if (fault.kind == FaultKind::kBadChecksum) {
    answer.reply.back() = static_cast<uint8_t>(~answer.reply.back());
  }
  answer.replyDelayMs = fault.kind == FaultKind::kSlowReply ? fault.delayMs : 0;
  return answer;
}

void CRadioSim::DropStalePartialFrame() {
  const auto gap = std::chrono::milliseconds(m_options.resyncGapMs);
  if (!m_partial.empty() && Clock::now() - m_lastByte > gap) {
    m_partial.clear();
  }
}

void CRadioSim::SendAnswer(const Answer& answer) {
  if (!Pause(answer.ackDelayMs)) {
    return;
  }
  if (answer.ack) {
    Send(Frame{*answer.ack});
  }
  if (!answer.reply.empty() && Pause(answer.replyDelayMs)) {
    Send(answer.reply);
  }
}

void CRadioSim::Send(const Frame& bytes) {
  if (m_options.pace) {
    SendPaced(bytes);
    return;
  }
  size_t sent = 0;
  while (sent < bytes.size() && !Stopping()) {
    sent += m_line.WriteSome(bytes.data() + sent, bytes.size() - sent, kPollMs);
  }
}

// One byte a character time, on a schedule that does not drift with the sleeps' overrun.
void CRadioSim::SendPaced(const Frame& bytes) {
  const auto characterTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kBitsPerCharacter) / m_options.baud));
  for (uint8_t byte : bytes) {
    m_nextSend = std::max(m_nextSend, Clock::now());
    std::this_thread::sleep_until(m_nextSend);
    while (m_line.WriteSome(&byte, 1, kPollMs) == 0) {
      if (Stopping()) {
        return;
      }
    }
    m_nextSend += characterTime;
  }
}

bool CRadioSim::Pause(uint32_t ms) {
  std::unique_lock lock(m_mutex);
  return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping; });
}

bool CRadioSim::Stopping() const {
  std::lock_guard lock(m_mutex);
  return m_stopping;
}
