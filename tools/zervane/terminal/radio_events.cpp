#include "radio_events.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host_system.h"

namespace {

std::FILE* g_events = nullptr;

}  // namespace

bool OpenEventChannel(const std::string& channel) {
  g_events = EventStream(channel);
  return g_events != nullptr;
}

bool EventChannelOpen() {
  return g_events != nullptr;
}

void SendEvent(const nlohmann::json& event) {
  if (g_events != nullptr) {
    std::fprintf(g_events, "%s\n", event.dump().c_str());
    std::fflush(g_events);  // at once, where the C runtime buffers more than a line
  }
}
