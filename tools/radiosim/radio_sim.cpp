/*
 * Runs the simulated radio on a thread of its own. Serve reads bytes from the line, TakeBytes
 * echoes them and gathers frames, FinishFrame has PlanAnswer carry out the request under the fault
 * that applies, and SendAnswer puts the result on the line. One mutex guards the memory, faults,
 * log and flags shared with callers on other threads; the frame reader, echo buffer and send
 * schedule belong to the radio's thread while it runs. Sending and pausing take that mutex
 * themselves, so they must be called without it held.
 */
#include "radio_sim.h"

#include <algorithm>
#include <array>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;  // how often the radio looks up from a quiet line
constexpr size_t kChunkSize = 512;
constexpr uint32_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
constexpr size_t kBabbleChunk = 16;         // noise sent each time the radio looks up

// These faults act while the frame is still coming in, so they are settled at its first byte;
// FaultFor then keeps to that choice.
bool ChangesEcho(FaultKind kind) {
  return kind == FaultKind::kDisconnected || kind == FaultKind::kAlterEcho ||
         kind == FaultKind::kDropEcho;
}

// The result differs from the usual opcode in each case: 0x8C becomes 0x84, anything else becomes
// 0x8C.
uint8_t OtherReplyOpcode(uint8_t usual) {
  return usual == radio::kOperationCompleteReply ? radio::kGoodWriteReply
                                                 : radio::kOperationCompleteReply;
}

}  // namespace

CRadioSim::CRadioSim(std::unique_ptr<IRadioLine> line, RadioSimOptions options)
    : m_options(std::move(options)), m_line(std::move(line)) {}

CRadioSim::~CRadioSim() {
  Stop();
}

void CRadioSim::Start() {
  // A second Start without a Stop between does nothing; assigning to a std::thread that is still
  // joinable would end the program.
  if (m_thread.joinable()) {
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
  }
  // These members are touched without the lock because the thread that uses them does not exist
  // yet. What an earlier run left half received is dropped.
  m_reader.Reset();
  m_echo.clear();
  m_nextSend = Clock::now();
  m_thread = std::thread(&CRadioSim::Serve, this);
}

// The flag is set under the lock so that a Pause about to wait cannot miss it. The lock is
// released before the join, because the radio's thread needs it to see the flag and finish.
// Calling Stop twice does no harm.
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

bool CRadioSim::LoadMemory(const std::string& path) {
  std::lock_guard lock(m_mutex);
  return m_state.memory.LoadSrecord(path.c_str());
}

bool CRadioSim::SaveMemory(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  return m_state.memory.SaveSrecord(path.c_str());
}

std::vector<CRadioSim::Frame> CRadioSim::FrameLog() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

// The frame count stays as it is, so frame indices for faults and WaitForFrames go on from where
// they were.
void CRadioSim::ClearLog() {
  std::lock_guard lock(m_mutex);
  m_log.clear();
}

size_t CRadioSim::FrameCount() const {
  std::lock_guard lock(m_mutex);
  return m_frameCount;
}

bool CRadioSim::LineUp() const {
  std::lock_guard lock(m_mutex);
  return m_lineUp;
}

// The count is a total over the radio's life, not frames from now on. It returns false on a
// time-out.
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
    // m_frameCount is the index of the next frame to finish: with 5 frames done and a count of 2,
    // frames 5 and 6 get the fault.
    m_frameFaults[m_frameCount + i] = fault;
  }
}

// Takes no lock itself, since the methods it calls each take it. A first of 3 with a count of 2
// schedules frames 3 and 4.
void CRadioSim::ApplyFault(const FaultTarget& target) {
  if (target.byOpcode) {
    FaultOpcode(static_cast<uint8_t>(target.first), target.fault);
    return;
  }
  for (uint32_t i = 0; i < target.count; ++i) {
    ScheduleFault(target.first + i, target.fault);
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
  // Dropping the scheduled faults would not end noise that has already begun; this flag does.
  m_babbling = false;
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
  while (!Stopping() && m_line->IsOpen()) {
    const size_t got = m_line->ReadSome(chunk.data(), chunk.size(), kPollMs);
    if (got == 0) {
      // Checked when a read brings nothing, so a reading radio gives up a partial frame after at
      // least one quiet poll.
      DropStalePartialFrame();
    } else {
      m_lastByte = Clock::now();
      TakeBytes(chunk.data(), got);
    }
    // The flag is copied out under the lock and the lock released, because Send takes the same
    // mutex through Stopping.
    bool babbling = false;
    {
      std::lock_guard lock(m_mutex);
      babbling = m_babbling;
    }
    if (babbling && m_line->IsOpen()) {
      Send(Noise(kBabbleChunk));
    }
  }
}

// Echoes each byte as it comes (the line carries it back at once) and answers each frame
// as soon as its last byte is in, after the echo of that byte.
void CRadioSim::TakeBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count && m_line->IsOpen(); ++i) {
    // The fault is looked up at a frame's first byte, before any of it is echoed. The opcode is
    // not known yet, so this looks at faults by frame index alone.
    if (!m_reader.InFrame()) {
      std::lock_guard lock(m_mutex);
      auto scheduled = m_frameFaults.find(m_frameCount);
      m_partialFault = scheduled != m_frameFaults.end() ? scheduled->second : Fault{};
    }
    // BytesTaken does not count the current byte yet. With a byteIndex of 3, three bytes are taken
    // and echoed and the line drops when the fourth arrives; with 0 it drops before any echo.
    if (m_partialFault.kind == FaultKind::kHangUp &&
        m_reader.BytesTaken() == m_partialFault.byteIndex) {
      HangUp();
      return;
    }
    // The echo comes before Take because EchoByte compares byteIndex with the bytes taken so far,
    // and Take would move that on or, at the last byte, set it to 0.
    EchoByte(bytes[i]);
    if (std::optional<Frame> frame = m_reader.Take(bytes[i])) {
      FinishFrame(*frame);
    }
  }
  // The read ended inside a frame or right after one; what is owed goes out now, since the other
  // end may wait for its echo before sending more.
  Send(m_echo);
  m_echo.clear();
}

void CRadioSim::EchoByte(uint8_t byte) {
  const FaultKind kind = m_partialFault.kind;
  const bool atFaultyByte = m_reader.BytesTaken() == m_partialFault.byteIndex;
  if (kind == FaultKind::kAlterEcho && atFaultyByte) {
    m_echo.push_back(static_cast<uint8_t>(~byte));
  } else if (kind != FaultKind::kDisconnected && !(kind == FaultKind::kDropEcho && atFaultyByte)) {
    m_echo.push_back(byte);
  }
}

// The echo owed so far goes out first; what came of the frame is logged as one.
void CRadioSim::HangUp() {
  Send(m_echo);
  m_echo.clear();
  // Copied before Reset clears it, so the log keeps the bytes that did arrive.
  Frame piece = m_reader.Partial();
  m_reader.Reset();
  m_line->Close();
  // The line is closed before the count goes up, so whoever WaitForFrames wakes finds it already
  // down.
  std::lock_guard lock(m_mutex);
  ++m_frameCount;
  m_log.push_back(std::move(piece));
  m_lineUp = false;
  m_changed.notify_all();
}

void CRadioSim::FinishFrame(const Frame& frame) {
  Send(m_echo);
  m_echo.clear();
  // The request is carried out before its acknowledgement is sent, so a caller that has seen the
  // acknowledgement finds the write in memory with Peek.
  const Answer answer = PlanAnswer(frame);
  if (m_options.onFrame) {
    // Called on the radio's thread without the mutex held, so the callback may use accessors such
    // as Peek. A slow callback delays the answer.
    m_options.onFrame(frame);
  }
  SendAnswer(answer);
}

// The caller must hold m_mutex.
void CRadioSim::LogFrame(const Frame& frame) {
  ++m_frameCount;
  m_log.push_back(frame);
  m_changed.notify_all();
}

CRadioSim::Answer CRadioSim::PlanAnswer(const Frame& frame) {
  std::lock_guard lock(m_mutex);
  // Taken before LogFrame raises the count, so that the first frame is index 0. A frame that does
  // not decode is counted and logged as well.
  const size_t index = m_frameCount;
  LogFrame(frame);
  const std::optional<radio::DecodedFrame> request = radio::DecodeFrame(frame);
  if (!request) {
    return Answer{};  // unreadable: ignored
  }
  return AnswerUnder(FaultFor(index, request->opcode), *request);
}

Fault CRadioSim::FaultFor(size_t frameIndex, uint8_t opcode) const {
  // The echo has already been changed by this fault, so the answer must follow it even if the
  // schedule was altered meanwhile. After it, a fault by frame index goes before one by opcode.
  if (ChangesEcho(m_partialFault.kind)) {
    return m_partialFault;
  }
  auto scheduled = m_frameFaults.find(frameIndex);
  if (scheduled != m_frameFaults.end()) {
    return scheduled->second;
  }
  auto refused = m_opcodeFaults.find(opcode);
  return refused != m_opcodeFaults.end() ? refused->second : Fault{};
}

// Runs with m_mutex held by PlanAnswer and sends nothing: it changes the state and returns what
// SendAnswer is to send afterwards.
CRadioSim::Answer CRadioSim::AnswerUnder(const Fault& fault, const radio::DecodedFrame& request) {
  Answer answer;
  if (fault.kind == FaultKind::kNack) {
    answer.ack = radio::kNegativeAck;
  }
  answer.babble = fault.kind == FaultKind::kBabble;
  if (!FaultLetsRequestRun(fault.kind)) {
    if (fault.kind == FaultKind::kUnsupported) {
      answer.ack = m_options.ackByte;
      answer.reply = radio::EncodeFrame(radio::kUnsupportedReply, {});
    }
    // Unless the fault set something above, the answer has neither acknowledgement nor reply,
    // which is plain silence on the line.
    return answer;
  }
  std::optional<radio::Reply> reply =
      radio::AnswerRequest(request.opcode, DataUnder(fault, request), m_state);

  if (fault.kind != FaultKind::kNoAck) {
    answer.ack = m_options.ackByte;
  }
  answer.ackDelayMs = fault.kind == FaultKind::kSlowAck ? fault.delayMs : 0;
  // The finish request has no reply; its acknowledgement alone is sent.
  if (!reply) {
    return answer;
  }
  answer.reply = ReplyFrame(fault, *reply);
  answer.replyDelayMs = fault.kind == FaultKind::kSlowReply ? fault.delayMs : 0;
  return answer;
}

// The request's data as the radio takes it in: a write under kStoreWrong loses one bit
// pattern, past the three address bytes.
std::vector<uint8_t> CRadioSim::DataUnder(const Fault& fault, const radio::DecodedFrame& request) {
  constexpr size_t kAddressBytes = 3;
  std::vector<uint8_t> data = request.data;
  // A byteIndex of 2 inverts data[5]. An index past the end of the data leaves the write as it
  // was.
  const size_t at = kAddressBytes + fault.byteIndex;
  if (fault.kind == FaultKind::kStoreWrong && request.opcode == radio::kWrite && at < data.size()) {
    data[at] = static_cast<uint8_t>(~data[at]);
  }
  return data;
}

CRadioSim::Frame CRadioSim::ReplyFrame(const Fault& fault, const radio::Reply& reply) {
  const uint8_t opcode = fault.kind != FaultKind::kWrongOpcode ? reply.opcode
                         : fault.opcode != 0                   ? fault.opcode
                                                               : OtherReplyOpcode(reply.opcode);
  Frame frame = radio::EncodeFrame(opcode, reply.data);
  switch (fault.kind) {
    case FaultKind::kBadChecksum:
      // Inverting all eight bits can never give back the right checksum.
      frame.back() = static_cast<uint8_t>(~frame.back());
      break;
    case FaultKind::kLongReply: {
      // More data than the header says, under a checksum of everything sent.
      const Frame extra = Noise(fault.extraBytes);
      // The extra bytes go in before the checksum and the header stays as it was. With 4 of them
      // F1 84 8A grows to seven bytes while its header still announces three.
      frame.insert(frame.end() - 1, extra.begin(), extra.end());
      frame.back() = radio::Checksum(frame.data(), frame.size() - 1);
      break;
    }
    case FaultKind::kGarbage: {
      // The noise and the reply become one block, which goes out after the acknowledgement.
      Frame noisy = Noise(fault.extraBytes);
      noisy.insert(noisy.end(), frame.begin(), frame.end());
      frame = std::move(noisy);
      break;
    }
    default:
      break;
  }
  return frame;
}

// Reproducible noise (xorshift32), the same from run to run of the radio.
CRadioSim::Frame CRadioSim::Noise(size_t count) {
  // The state must not be 0, because shifts and exclusive-ors would then give 0 for ever.
  Frame noise(count);
  for (uint8_t& byte : noise) {
    m_noiseState ^= m_noiseState << 13;
    m_noiseState ^= m_noiseState >> 17;
    m_noiseState ^= m_noiseState << 5;
    byte = static_cast<uint8_t>(m_noiseState >> 24);
  }
  return noise;
}

void CRadioSim::DropStalePartialFrame() {
  const auto gap = std::chrono::milliseconds(m_options.resyncGapMs);
  // The frame count is not raised for a dropped piece, so the next frame keeps its index and any
  // fault scheduled for it. m_lastByte has been set by the time a frame is open.
  if (m_reader.InFrame() && Clock::now() - m_lastByte > gap) {
    m_reader.Reset();
  }
}

void CRadioSim::SendAnswer(const Answer& answer) {
  // This just raises the flag; Serve sends the noise a chunk at a time between reads, so the radio
  // goes on taking in bytes.
  if (answer.babble) {
    std::lock_guard lock(m_mutex);
    m_babbling = true;
  }
  // Even a delay of 0 asks whether the radio is stopping, and then nothing more is sent.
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
  // WriteSome may take part of the bytes or none, so the rest is offered again until it is gone or
  // the radio is told to stop.
  size_t sent = 0;
  while (sent < bytes.size() && !Stopping()) {
    sent += m_line->WriteSome(bytes.data() + sent, bytes.size() - sent, kPollMs);
  }
}

// One byte a character time, on a schedule that does not drift with the sleeps' overrun.
void CRadioSim::SendPaced(const Frame& bytes) {
  // At 9600 baud this is 10 / 9600 of a second, about 1.04 ms a byte.
  const auto characterTime = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kBitsPerCharacter) / m_options.baud));
  for (uint8_t byte : bytes) {
    // After a quiet spell the schedule restarts from now; otherwise the idle time would be made up
    // with a burst of unpaced bytes.
    m_nextSend = std::max(m_nextSend, Clock::now());
    std::this_thread::sleep_until(m_nextSend);
    while (m_line->WriteSome(&byte, 1, kPollMs) == 0) {
      if (Stopping()) {
        return;
      }
    }
    // Added to the planned time, not to the time the sleep really ended, so a small overrun is not
    // carried into the next byte.
    m_nextSend += characterTime;
  }
}

// Returns true after the full delay and false as soon as Stop is called. The condition is needed
// because m_changed is also notified for each logged frame. The mutex is free during the wait, so
// other threads can use the radio.
bool CRadioSim::Pause(uint32_t ms) {
  std::unique_lock lock(m_mutex);
  return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping; });
}

bool CRadioSim::Stopping() const {
  std::lock_guard lock(m_mutex);
  return m_stopping;
}
