/*
 * Carries bytes between a radio and a port object in one process through two bounded queues held
 * in a shared Wire. The radio's end waits in ReadSome and WriteSome, the port's end in
 * WaitForInput, while the port's other calls take what is there and return. Code that changes a
 * queue or takes the line down holds the wire's mutex and then notifies the one condition variable
 * both ends wait on. Once Close has cleared the up flag nothing sets it again, so a line serves
 * one lifetime.
 */
#include "simulated_line.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct CSimulatedLine::Wire {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<uint8_t> toRadio;
  std::deque<uint8_t> toPort;
  uint64_t arrived = 0;  // bytes ever put into toPort, for the port's waits
  bool up = true;
  bool portOpen = false;
};

namespace {

using Wire = CSimulatedLine::Wire;

size_t Room(const std::deque<uint8_t>& queue) {
  // The min keeps the unsigned subtraction from wrapping: 4000 bytes queued leave room for 96, and
  // 4096 or more leave 0.
  return CSimulatedLine::kCapacity - std::min(queue.size(), CSimulatedLine::kCapacity);
}

// Moves up to count bytes from the front of a queue; the caller holds the wire's lock.
size_t Take(std::deque<uint8_t>& queue, uint8_t* buffer, size_t count) {
  const size_t taken = std::min(count, queue.size());
  std::copy_n(queue.begin(), taken, buffer);
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

class CSimulatedPort final : public os::ICommPort {
 public:
  explicit CSimulatedPort(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {
    m_settings.DCBlength = sizeof m_settings;
    m_settings.BaudRate = 9600;
    m_settings.fBinary = 1;
    m_settings.ByteSize = 8;
  }

  ~CSimulatedPort() override {
    std::lock_guard lock(m_wire->mutex);
    // Open can hand out a new port from here on if the line is still up. Bytes left in the queues
    // stay there for the next holder.
    m_wire->portOpen = false;
  }
  CSimulatedPort(const CSimulatedPort&) = delete;
  CSimulatedPort& operator=(const CSimulatedPort&) = delete;

  // Reads always return at once with what has arrived, so that is the only form taken.
  bool SetTimeouts(const os::CommTimeouts& t) override {
    return Up() && t.ReadIntervalTimeout == os::kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
           t.ReadTotalTimeoutConstant == 0 && t.WriteTotalTimeoutMultiplier == 0 &&
           t.WriteTotalTimeoutConstant == 0;
  }

  bool GetState(os::LineSettings& settings) override {
    settings = m_settings;
    return Up();
  }

  // Any settings: the radio hears the bytes whatever the line's speed and framing.
  bool SetState(const os::LineSettings& settings) override {
    if (!Up()) {
      return false;
    }
    m_settings = settings;
    return true;
  }

  bool Purge(uint32_t flags) override {
    std::lock_guard lock(m_wire->mutex);
    if (flags & (os::kPurgeTxAbort | os::kPurgeTxClear)) {
      m_wire->toRadio.clear();
    }
    if (flags & (os::kPurgeRxAbort | os::kPurgeRxClear)) {
      m_wire->toPort.clear();
    }
    // Emptying toPort makes room, so a WriteSome held up by a full queue must be woken.
    m_wire->changed.notify_all();
    return m_wire->up;
  }

  bool ClearError(uint32_t* errors, os::CommStatus* status) override {
    std::lock_guard lock(m_wire->mutex);
    if (errors != nullptr) {
      *errors = 0;
    }
    if (status != nullptr) {
      status->cbInQue = static_cast<uint32_t>(m_wire->toPort.size());
      // A transmitted byte goes straight into the radio's queue, so none is ever reported as
      // waiting to be sent.
      status->cbOutQue = 0;
    }
    m_arrivedSeen = m_wire->arrived;
    return m_wire->up;
  }

  bool TransmitChar(uint8_t byte) override {
    std::lock_guard lock(m_wire->mutex);
    // Does not wait for room: with the queue full the byte is not taken and the caller gets false,
    // as on a line that is down.
    if (!m_wire->up || Room(m_wire->toRadio) == 0) {
      return false;
    }
    m_wire->toRadio.push_back(byte);
    m_wire->changed.notify_all();
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override {
    std::lock_guard lock(m_wire->mutex);
    bytesRead = 0;
    if (!m_wire->up) {
      return false;
    }
    // An empty queue is a success with bytesRead 0; false means the line is down.
    bytesRead = static_cast<uint32_t>(Take(m_wire->toPort, buffer, count));
    m_arrivedSeen = m_wire->arrived;
    m_wire->changed.notify_all();
    return true;
  }

  bool CanWaitForInput() const override { return true; }

  void WaitForInput(uint32_t microseconds) override {
    std::unique_lock lock(m_wire->mutex);
    // Compares arrival counts instead of testing for a non-empty queue, so bytes the caller has
    // seen but left unread do not end the wait. With 10 seen and 10 arrived it sleeps; a write of
    // 3 makes it 13 and wakes it. Bytes that came after the last look end the wait at once.
    m_wire->changed.wait_for(lock, std::chrono::microseconds(microseconds),
                             [&] { return m_wire->arrived != m_arrivedSeen || !m_wire->up; });
  }

  bool Gone() const override { return !Up(); }

 private:
  // Takes the mutex itself, which is not recursive, so a method already holding it must read
  // m_wire->up directly.
  bool Up() const {
    std::lock_guard lock(m_wire->mutex);
    return m_wire->up;
  }

  std::shared_ptr<Wire> m_wire;
  os::LineSettings m_settings{};
  uint64_t m_arrivedSeen = 0;  // arrivals when the caller last looked at the input
};

}  // namespace

CSimulatedLine::CSimulatedLine() : m_wire(std::make_shared<Wire>()) {}

CSimulatedLine::~CSimulatedLine() {
  Close();
}

const std::string& CSimulatedLine::SlavePath() const {
  static const std::string kNone;
  return kNone;
}

size_t CSimulatedLine::ReadSome(uint8_t* buffer, size_t size, int timeoutMs) {
  std::unique_lock lock(m_wire->mutex);
  m_wire->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !m_wire->toRadio.empty() || !m_wire->up; });
  // A result of 0 means a time-out or a line taken down, as Close empties the queue; IsOpen tells
  // the two apart.
  const size_t taken = Take(m_wire->toRadio, buffer, size);
  m_wire->changed.notify_all();
  return taken;
}

size_t CSimulatedLine::WriteSome(const uint8_t* data, size_t size, int timeoutMs) {
  std::unique_lock lock(m_wire->mutex);
  m_wire->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return Room(m_wire->toPort) > 0 || !m_wire->up; });
  if (!m_wire->up) {
    return 0;
  }
  // May take only part: with 4000 bytes queued, a write of 200 puts in 96 and the caller has to
  // offer the rest again. After a time-out on a full queue this is 0.
  const size_t written = std::min(size, Room(m_wire->toPort));
  m_wire->toPort.insert(m_wire->toPort.end(), data, data + written);
  m_wire->arrived += written;
  m_wire->changed.notify_all();
  return written;
}

// Wakes waits at both ends, which then find the line down. Calling it again does no harm, so the
// destructor can call it after the radio has.
void CSimulatedLine::Close() {
  std::lock_guard lock(m_wire->mutex);
  m_wire->up = false;
  m_wire->toRadio.clear();
  m_wire->toPort.clear();
  m_wire->changed.notify_all();
}

bool CSimulatedLine::IsOpen() const {
  std::lock_guard lock(m_wire->mutex);
  return m_wire->up;
}

std::unique_ptr<os::ICommPort> CSimulatedLine::Open(const char*) {
  std::lock_guard lock(m_wire->mutex);
  if (!m_wire->up || m_wire->portOpen) {
    return nullptr;
  }
  m_wire->portOpen = true;
  // The port's constructor takes no lock, so it can be built while the mutex is held.
  return std::make_unique<CSimulatedPort>(m_wire);
}
