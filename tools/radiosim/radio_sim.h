#pragma once
// The simulated radio: serves a line (the master side of a pseudo-terminal, or a simulated
// line inside the process), echoes every byte as the single-wire bus does, and answers each
// good SBEP frame right after the echo of its last byte: one acknowledgement byte, then the
// reply (none to the finish request). Its memory covers the 24-bit address space. A frame
// with a bad checksum is ignored (no acknowledgement and no reply), as by a radio that could
// not read it.
// Faults can be scheduled per frame, by 0-based index of the frames received since
// construction, or per opcode; a radio that refuses, ignores or garbles a frame does not
// carry the request out (see FaultLetsRequestRun). Its frames are read and built by its own
// code (radio_frame.h), never by the library's.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "radio_fault.h"
#include "radio_frame.h"
#include "radio_line.h"
#include "radio_replies.h"

struct RadioSimOptions {
  // Sends every byte one character time after the previous one, as a real line would.
  bool pace = false;
  uint32_t baud = 9600;  // with 8 data bits, no parity, one stop bit: 10 bits a character
  uint8_t ackByte = 0x50;
  // A frame that stops arriving for this long is dropped, so the radio finds the next one.
  uint32_t resyncGapMs = 500;
  // Called on the radio's thread with the bytes of every frame received.
  std::function<void(const std::vector<uint8_t>&)> onFrame = nullptr;
};

class CRadioSim {
 public:
  using Frame = std::vector<uint8_t>;

  // On a new pseudo-terminal (POSIX only); throws std::runtime_error when the system refuses.
  explicit CRadioSim(RadioSimOptions options = {});
  // On a line of the caller's.
  explicit CRadioSim(std::unique_ptr<IRadioLine> line, RadioSimOptions options = {});
  ~CRadioSim();
  CRadioSim(const CRadioSim&) = delete;
  CRadioSim& operator=(const CRadioSim&) = delete;

  // Starts serving on its own thread; Stop joins it. Both may be called again.
  void Start();
  void Stop();
  // The device the library opens as its port; empty for a line without one.
  const std::string& SlavePath() const { return m_line->SlavePath(); }

  // Radio memory; addresses wrap at 24 bits and unwritten bytes read as 0xFF.
  std::vector<uint8_t> Peek(uint32_t address, size_t size) const;
  void Poke(uint32_t address, const std::vector<uint8_t>& bytes);
  // Memory from and to S-record files, at the records' addresses (see CRadioMemory).
  bool LoadMemory(const std::string& path);
  bool SaveMemory(const std::string& path) const;

  // The exact bytes of every frame received, bad ones included, oldest first.
  std::vector<Frame> FrameLog() const;
  void ClearLog();
  // Frames received since construction (not reset by ClearLog). The piece of a frame that
  // was in when the line went down (kHangUp) is logged and counted as one.
  size_t FrameCount() const;
  // False once a kHangUp fault has taken the line down; the radio then serves no more.
  bool LineUp() const;
  // Waits until FrameCount reaches count; false on time-out.
  bool WaitForFrames(size_t count, int timeoutMs) const;

  // Faults. A frame index fault wins over an opcode fault.
  void ScheduleFault(size_t frameIndex, Fault fault);
  void FaultNextFrames(size_t count, Fault fault);  // the next count frames received
  void FaultOpcode(uint8_t opcode, Fault fault);    // every frame with this opcode
  void ApplyFault(const FaultTarget& target);
  void ClearFaults();  // also ends a kBabble in progress

  // Answers the radio gives: radio status text per status kind (default "RADIOSIM"),
  // and the tuning parameters.
  void SetStatusText(uint8_t kind, const std::string& text);
  void SetTuningParameters(const std::vector<uint8_t>& bytes);

 private:
  struct Answer {
    std::optional<uint8_t> ack;
    uint32_t ackDelayMs = 0;
    Frame reply;  // noise before the frame included
    uint32_t replyDelayMs = 0;
    bool babble = false;
  };

  void Serve();
  void TakeBytes(const uint8_t* bytes, size_t count);
  void EchoByte(uint8_t byte);
  void HangUp();
  void FinishFrame(const Frame& frame);
  Answer PlanAnswer(const Frame& frame);
  Answer AnswerUnder(const Fault& fault, const radio::DecodedFrame& request);
  static std::vector<uint8_t> DataUnder(const Fault& fault, const radio::DecodedFrame& request);
  Frame ReplyFrame(const Fault& fault, const radio::Reply& reply);
  Fault FaultFor(size_t frameIndex, uint8_t opcode) const;
  void LogFrame(const Frame& frame);
  void DropStalePartialFrame();
  Frame Noise(size_t count);
  void SendAnswer(const Answer& answer);
  void Send(const Frame& bytes);
  void SendPaced(const Frame& bytes);
  bool Pause(uint32_t ms);
  bool Stopping() const;

  RadioSimOptions m_options;
  std::unique_ptr<IRadioLine> m_line;
  std::thread m_thread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  bool m_lineUp = true;
  bool m_babbling = false;
  radio::State m_state;
  std::vector<Frame> m_log;
  size_t m_frameCount = 0;
  std::map<size_t, Fault> m_frameFaults;
  std::map<uint8_t, Fault> m_opcodeFaults;

  // Used by the radio's thread only.
  radio::CFrameReader m_reader;
  Fault m_partialFault;  // the frame fault in force when its first byte came
  uint32_t m_noiseState = 0x2545F491u;
  Frame m_echo;  // echo bytes not yet sent
  std::chrono::steady_clock::time_point m_lastByte;
  std::chrono::steady_clock::time_point m_nextSend;
};
