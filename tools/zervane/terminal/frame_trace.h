#pragma once
// Watches the link of a command: with --trace it prints every frame sent and received, in hex
// with the time since the program started, the acknowledgement and the attempt number, on
// standard error; always it keeps how the last failed attempt ended, so that a failure can
// say more than the library's own text.
#include <string>

class CSbepComm;

void WatchLink(CSbepComm& link, bool print);

// The error text of the last failed attempt, and whether the radio answered anything at all
// (an acknowledgement of any request) since the link was watched.
struct LinkHistory {
  std::string lastFailure;
  bool radioAnswered = false;
  bool traced = false;  // the frames are being printed
};
const LinkHistory& WatchedLink();
