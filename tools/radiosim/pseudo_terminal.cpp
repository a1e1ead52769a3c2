/*
 * Opens a pseudo-terminal pair and moves bytes through its master side. The constructor gets the
 * master, learns the slave's path from it and holds a slave descriptor open in raw mode. Reads and
 * writes then work on the non-blocking master and use poll to wait. Close sets both descriptors to
 * -1, so the destructor can call it again after an explicit Close.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// Raw mode stops the terminal from echoing, gathering lines and translating bytes; otherwise its
// own echo would mix with the simulated one and a 0x0D could arrive as 0x0A.
void MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
  }
}

}  // namespace

CPseudoTerminal::CPseudoTerminal() {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  const char* name = ptsname(m_master);
  if (name == nullptr) {
    throw std::runtime_error("cannot name the pseudo-terminal's slave");
  }
  m_slavePath = name;
  // Without an open slave the master reads EIO whenever the library has closed its port.
  m_slaveKeeper = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_slaveKeeper >= 0) {
    MakeRaw(m_slaveKeeper);
  }
  // With O_NONBLOCK a full line gives EAGAIN instead of blocking the radio's thread, which could
  // then not notice a stop.
  fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

CPseudoTerminal::~CPseudoTerminal() {
  Close();
}

void CPseudoTerminal::Close() {
  if (m_slaveKeeper >= 0) {
    close(m_slaveKeeper);
    m_slaveKeeper = -1;
  }
  if (m_master >= 0) {
    close(m_master);
    m_master = -1;
  }
}

size_t CPseudoTerminal::ReadSome(uint8_t* buffer, size_t size, int timeoutMs) {
  pollfd waiting{m_master, POLLIN, 0};
  if (poll(&waiting, 1, timeoutMs) <= 0 || (waiting.revents & POLLIN) == 0) {
    return 0;
  }
  ssize_t got = read(m_master, buffer, size);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t CPseudoTerminal::WriteSome(const uint8_t* data, size_t size, int timeoutMs) {
  ssize_t wrote = write(m_master, data, size);
  if (wrote < 0 && errno == EAGAIN) {
    // One wait and one more try; if the line is still full the result is 0 and the caller decides
    // whether to go on.
    pollfd waiting{m_master, POLLOUT, 0};
    poll(&waiting, 1, timeoutMs);
    wrote = write(m_master, data, size);
  }
  return wrote > 0 ? static_cast<size_t>(wrote) : 0;
}

bool CPseudoTerminal::WriteAll(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t wrote = write(m_master, data + sent, size - sent);
    if (wrote > 0) {
      sent += static_cast<size_t>(wrote);
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd waiting{m_master, POLLOUT, 0};
      poll(&waiting, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}
