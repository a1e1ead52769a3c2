#include "frame_trace.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "sbep/sbep_comm.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();
LinkHistory g_history;

const char* KindName(CSbepComm::TraceEvent::Kind kind) {
  switch (kind) {
    case CSbepComm::TraceEvent::kSent:
      return "sent ";
    case CSbepComm::TraceEvent::kAck:
      return "ack  ";
    case CSbepComm::TraceEvent::kReply:
      return "reply";
    case CSbepComm::TraceEvent::kFailed:
      break;
  }
  return "failed:";
}

void PrintEvent(const CSbepComm::TraceEvent& event) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
  std::string line;
  for (uint8_t byte : event.Bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  if (event.Failure != nullptr) {
    line = std::string(" ") + event.Failure;
  }
  std::fprintf(stderr, "[%9.3f] attempt %d %s%s\n", seconds, event.Attempt, KindName(event.What),
               line.c_str());
}

void Remember(const CSbepComm::TraceEvent& event) {
  if (event.What == CSbepComm::TraceEvent::kAck) {
    g_history.radioAnswered = true;
  } else if (event.What == CSbepComm::TraceEvent::kFailed) {
    g_history.lastFailure = event.Failure;
  }
}

}  // namespace

void WatchLink(CSbepComm& link, bool print) {
  g_history.traced = print;
  link.SetTraceHandler([print](const CSbepComm::TraceEvent& event) {
    Remember(event);
    if (print) {
      PrintEvent(event);
    }
  });
}

const LinkHistory& WatchedLink() {
  return g_history;
}
