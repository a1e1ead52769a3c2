#pragma once
// Many radios at once, each on its own port: one run of this program for each radio (the
// single-radio command with that radio's own options), all side by side, so that a fault on
// one (a pulled cable, a refused request, a port that does not open) never stops or slows
// another. Each run reports its steps on a channel of its own; this side draws one line per
// radio, then a table, and writes the report.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "codeplug_places.h"
#include "radio_target.h"

struct FleetRadio {
  std::string port;               // as given
  std::vector<std::string> args;  // the single-radio command for it, without "zervane"
  nlohmann::json values = nlohmann::json::object();  // place: bytes, from --values
};

struct FleetOptions {
  std::string verb;       // write, verify or read
  std::string mainPhase;  // the phase whose bytes the table shows: "Writing"
  std::string report;     // --report FILE.json, or empty
  bool force = false;     // the report may replace a file
  bool quiet = false;
};

// Runs every radio and returns 0 when each succeeded, else the highest status of any.
// Ctrl-C is passed on to every run once; each stops between pieces and says how far it got.
int RunFleet(const std::vector<FleetRadio>& radios, const FleetOptions& options);

// The file a radio's data goes to in a folder: its port as a safe file name ("/dev/ttyUSB0"
// gives "ttyUSB0.srec", "COM3" "COM3.srec").
std::string PortFileName(const std::string& port);

// That file in the given folder, a name in UTF-8 as the folder's.
std::string PortFileIn(const std::string& folder, const std::string& port);

// Refuses (usage) a port given twice and two ports that would share a file name; also a
// system that cannot run radios side by side.
void CheckFleetPorts(const std::vector<std::string>& ports);

// The words of the command that args make, as a shell takes them back.
std::string CommandWords(const std::vector<std::string>& args);

// Adds to the radio's command what it shares with the others (options with their texts when
// given, flags when set, the simulated radio's pace and faults, the places to keep) and its
// own values, which the report names too.
void AddRadioArgs(FleetRadio& radio, const std::vector<PlaceValue>& values, const PortOptions& port,
                  const std::vector<std::string>& keeps,
                  const std::vector<std::pair<const char*, std::string>>& texts,
                  const std::vector<std::pair<const char*, bool>>& flags);

// Each radio's run reads the file itself: standard input is refused (usage).
void RequireFleetFile(const std::string& file);
