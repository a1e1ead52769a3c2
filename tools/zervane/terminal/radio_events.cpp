#include "radio_events.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host_system.h"

namespace {

std::FILE* g_events = nullptr;

}  // namespace

bool OpenEventChannel(int descriptor) {
  g_events = EventStream(descriptor);
  return g_events != nullptr;
}

bool EventChannelOpen() {
  return g_events != nullptr;
}

void SendEvent(const nlohmann::json& event) {
  if (g_events != nullptr) {
    std::fprintf(g_events, "%s\n", event.dump().c_str());
  }
}
