#pragma once
// The POSIX comm driver, on the descriptor calls its ports read and wait with. A device that
// goes away answers those calls in ways a pseudo-terminal never does (a USB adapter pulled
// fails its reads with EIO and may wake a poll with POLLHUP alone), so tests give the driver
// calls of their own; the system's are the default and the only ones the library uses.
#include <poll.h>
#include <sys/types.h>

#include <ctime>
#include <memory>

#include "os/comm.h"

namespace os {

class IDescriptorCalls {
 public:
  virtual ~IDescriptorCalls() = default;
  // As read(2).
  virtual ssize_t Read(int fd, void* buffer, size_t count) = 0;
  // As ppoll(2) with no signal mask.
  virtual int Poll(pollfd* fds, nfds_t count, const timespec* span) = 0;
};

IDescriptorCalls& SystemDescriptorCalls();

class CPosixCommDriver final : public ICommDriver {
 public:
  explicit CPosixCommDriver(IDescriptorCalls& calls = SystemDescriptorCalls()) : m_calls(calls) {}
  std::unique_ptr<ICommPort> Open(const char* name) override;

 private:
  IDescriptorCalls& m_calls;
};

}  // namespace os
