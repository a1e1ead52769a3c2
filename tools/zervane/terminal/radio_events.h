#pragma once
// The steps of a run that serves one radio of many, told to the run that started it: one
// JSON object a line on the channel it named (--events). Without a channel nothing is sent.
#include <nlohmann/json_fwd.hpp>
#include <string>

// The hidden option that names a run's channel.
inline constexpr char kEventsOption[] = "--events";

// Opens the channel the word names; false when it names none open for writing.
bool OpenEventChannel(const std::string& channel);
bool EventChannelOpen();
void SendEvent(const nlohmann::json& event);
