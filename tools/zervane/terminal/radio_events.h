#pragma once
// The steps of a run that serves one radio of many, told to the run that started it: one
// JSON object a line on the descriptor it gave (--events). Without a channel nothing is sent.
#include <nlohmann/json_fwd.hpp>

// Opens the channel; false when the descriptor is not open for writing.
bool OpenEventChannel(int descriptor);
bool EventChannelOpen();
void SendEvent(const nlohmann::json& event);
