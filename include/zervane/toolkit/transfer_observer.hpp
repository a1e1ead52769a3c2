#pragma once
// How a transfer tells its caller how far it has got and learns that it is to stop: the
// toolkit itself shows nothing and reads no terminal.
#include <cstdint>
#include <string>

class CTransferObserver {
 public:
  virtual ~CTransferObserver() = default;
  // One piece done: written and acknowledged by the radio, or read from it.
  virtual void Piece(uint32_t /*address*/, uint32_t /*length*/) {}
  // Asked after every piece: why the transfer is to stop there, or empty to go on. A stopped
  // transfer ends as a failed one, with its session closed.
  virtual std::string StopReason() { return {}; }
  // The last piece is done.
  virtual void Finished() {}
};
