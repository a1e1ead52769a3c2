#include "radio_fleet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "command_failure.h"
#include "exit_status.h"
#include "host_system.h"
#include "interrupt.h"
#include "os/path.h"
#include "output_file.h"
#include "progress_bar.h"
#include "radio_events.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRedrawMs = 100;
constexpr size_t kBarWidth = 20;
// The standard error kept of a run, for a run that ends without saying why.
constexpr size_t kErrorsKept = 4096;

struct RadioState {
  const FleetRadio* radio = nullptr;
  OwnRun run;
  std::string pending;  // an event line not yet whole
  std::string errors;
  std::string phase;
  uint64_t phaseBytes = 0;
  uint64_t phaseDone = 0;
  uint64_t mainBytes = 0;
  uint64_t mainDone = 0;
  bool verified = false;
  nlohmann::json kept = nlohmann::json::object();
  std::optional<int> said;  // the status the run's last event gave
  std::string failure;
  std::vector<std::string> remedies;
  Clock::time_point start = Clock::now();
  Clock::time_point end{};
  bool ended = false;
  int status = kExitOk;
  std::string message;
  std::string finishing;

  double Seconds() const { return std::chrono::duration<double>(end - start).count(); }
};

std::string Percent(const RadioState& state) {
  if (state.phaseBytes == 0) {
    return "   ";
  }
  char text[8];
  std::snprintf(text, sizeof text, "%3u%%",
                static_cast<unsigned>(state.phaseDone * 100 / state.phaseBytes));
  return text;
}

std::string Bar(const RadioState& state) {
  const size_t filled = state.phaseBytes == 0
                            ? 0
                            : static_cast<size_t>(state.phaseDone * kBarWidth / state.phaseBytes);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
}

std::string State(const RadioState& state) {
  if (!state.ended) {
    return state.phase.empty() ? "starting" : state.phase;
  }
  return state.status == kExitOk ? "done" : "failed: " + state.message;
}

class CFleet {
 public:
  CFleet(const std::vector<FleetRadio>& radios, const FleetOptions& options)
      : m_options(options), m_terminal(!options.quiet && IsTerminal(StandardStream::kError)) {
    for (const FleetRadio& radio : radios) {
      RadioState state;
      state.radio = &radio;
      m_width = std::max(m_width, radio.port.size());
      m_states.push_back(std::move(state));
    }
  }

  int Run() {
    for (RadioState& state : m_states) {
      Start(state);
    }
    Draw(true);
    while (std::any_of(m_states.begin(), m_states.end(),
                       [](const RadioState& state) { return !state.ended; })) {
      PassOnStop();
      Serve();
      Draw(false);
    }
    Draw(true);
    if (!m_options.quiet) {
      PrintTable();
    }
    if (!m_options.report.empty()) {
      WriteTextFile(*m_report, Report().dump(2) + "\n");
    }
    int status = kExitOk;
    for (const RadioState& state : m_states) {
      status = std::max(status, state.status);
    }
    return status;
  }

  void CheckReport() {
    if (!m_options.report.empty()) {
      m_report.emplace(m_options.report, m_options.force);
    }
  }

 private:
  void Start(RadioState& state) {
    std::vector<std::string> args = state.radio->args;
    args.push_back("--quiet");
    state.run = StartOwnRun(args, kEventsOption);
    if (state.run.id < 0) {
      End(state, kExitInternal,
          std::string("its run could not be started: ") + std::strerror(errno));
    } else {
      Line(state, "started");
    }
  }

  // Ctrl-C reaches this side alone: every run is told once, and each stops between pieces.
  void PassOnStop() {
    if (m_stopPassed || !InterruptRequested()) {
      return;
    }
    m_stopPassed = true;
    for (const RadioState& state : m_states) {
      if (!state.ended) {
        StopOwnRun(state.run, InterruptStatus());
      }
    }
  }

  void Serve() {
    std::vector<int> open;
    for (const RadioState& state : m_states) {
      for (const int descriptor : {state.run.events, state.run.errors}) {
        if (descriptor >= 0) {
          open.push_back(descriptor);
        }
      }
    }
    for (const int descriptor : ReadableOf(open, kRedrawMs)) {
      for (RadioState& state : m_states) {
        if (descriptor == state.run.events || descriptor == state.run.errors) {
          Take(state, descriptor);
        }
      }
    }
  }

  void Take(RadioState& state, int descriptor) {
    const std::string text = ReadSome(descriptor);
    const bool events = descriptor == state.run.events;
    if (text.empty()) {
      CloseDescriptor(descriptor);
      (events ? state.run.events : state.run.errors) = -1;
      if (state.run.events < 0 && state.run.errors < 0) {
        Finish(state);
      }
      return;
    }
    if (!events) {
      state.errors = (state.errors + text)
                         .substr(state.errors.size() + text.size() > kErrorsKept
                                     ? state.errors.size() + text.size() - kErrorsKept
                                     : 0);
      return;
    }
    state.pending += text;
    for (size_t end = state.pending.find('\n'); end != std::string::npos;
         end = state.pending.find('\n')) {
      Event(state, state.pending.substr(0, end));
      state.pending.erase(0, end + 1);
    }
  }

  void Event(RadioState& state, const std::string& line) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) {
      return;
    }
    if (event.contains("phase")) {
      state.phase = event["phase"].get<std::string>();
      state.phaseDone = 0;
      state.phaseBytes = event.value("bytes", uint64_t{0});
      Line(state, state.phase + ": " + std::to_string(state.phaseBytes) + " bytes");
    } else if (event.contains("bytes")) {
      state.phaseBytes = event["bytes"].get<uint64_t>();
    }
    if (event.contains("done")) {
      state.phaseDone = event["done"].get<uint64_t>();
      m_changed = true;
    }
    if (state.phase == m_options.mainPhase) {
      state.mainBytes = state.phaseBytes;
      state.mainDone = state.phaseDone;
    }
    if (state.phase == "Verifying" && state.phaseDone == state.phaseBytes) {
      state.verified = true;
    }
    if (event.contains("kept")) {
      state.kept = event["kept"];
    }
    if (event.contains("failure")) {
      state.failure = event["failure"].get<std::string>();
      state.remedies = event["remedies"].get<std::vector<std::string>>();
    }
    if (event.contains("end")) {
      state.said = event["end"].get<int>();
    }
  }

  // Both channels are at their end: the run's own status decides, and a run that ends well
  // without saying so is no success.
  void Finish(RadioState& state) {
    const int status = WaitOwnRun(state.run);
    if (status != kExitOk) {
      End(state, status, state.failure.empty() ? LastErrorLine(state, status) : state.failure);
    } else if (state.said != kExitOk) {
      End(state, kExitInternal, "its run ended without saying that it succeeded");
    } else {
      End(state, kExitOk, "");
    }
  }

  static std::string LastErrorLine(const RadioState& state, int status) {
    std::string text = state.errors;
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    const size_t start = text.rfind('\n');
    text = start == std::string::npos ? text : text.substr(start + 1);
    return text.empty() ? "its run ended with status " + std::to_string(status) : text;
  }

  void End(RadioState& state, int status, const std::string& message) {
    state.ended = true;
    state.end = Clock::now();
    state.status = status;
    state.message = message;
    state.verified = state.verified && status == kExitOk;
    if (status != kExitOk) {
      state.finishing = FinishingCommand(state);
    }
    m_changed = true;
    Line(state, status == kExitOk ? "done" : "failed (" + std::to_string(status) + "): " + message);
  }

  // The command the run suggested to finish its job (a remedy line of its own, indented),
  // or else its own command again.
  static std::string FinishingCommand(const RadioState& state) {
    const std::string command = "  zervane ";
    for (const std::string& remedy : state.remedies) {
      if (remedy.rfind(command, 0) == 0) {
        return remedy.substr(2);
      }
    }
    return CommandWords(state.radio->args);
  }

  // Not on a terminal: one line per event.
  void Line(const RadioState& state, const std::string& what) {
    if (!m_options.quiet && !m_terminal) {
      std::fprintf(stderr, "zervane: %s: %s\n", state.radio->port.c_str(), what.c_str());
    }
  }

  // On a terminal: one line per radio, redrawn in place.
  void Draw(bool now) {
    if (!m_terminal || (!now && !m_changed)) {
      return;
    }
    const Clock::time_point time = Clock::now();
    if (!now && time - m_drawn < std::chrono::milliseconds(kRedrawMs)) {
      return;
    }
    m_drawn = time;
    m_changed = false;
    std::string text;
    if (m_drawnLines > 0) {
      text += "\x1b[" + std::to_string(m_drawnLines) + "A";
    }
    const int columns = TerminalColumns();
    for (const RadioState& state : m_states) {
      std::string line = state.radio->port + std::string(m_width - state.radio->port.size(), ' ') +
                         "  " + Bar(state) + " " + Percent(state) + "  " + State(state);
      if (columns > 1 && line.size() >= static_cast<size_t>(columns)) {
        line.resize(static_cast<size_t>(columns) - 1);
      }
      text += "\r\x1b[2K" + line + "\n";
    }
    m_drawnLines = m_states.size();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  void PrintTable() const {
    std::printf("%-*s  %-19s  %-8s  %6s  %s\n", static_cast<int>(m_width), "Port", "Bytes",
                "Verified", "Time", "Result");
    for (const RadioState& state : m_states) {
      const std::string bytes =
          std::to_string(state.mainDone) + " of " + std::to_string(state.mainBytes);
      const std::string result =
          state.status == kExitOk
              ? "done"
              : "failed (" + std::to_string(state.status) + "): " + state.message;
      std::printf("%-*s  %-19s  %-8s  %6s  %s\n", static_cast<int>(m_width),
                  state.radio->port.c_str(), bytes.c_str(), state.verified ? "yes" : "no",
                  FormatDuration(state.Seconds()).c_str(), result.c_str());
    }
    bool headed = false;
    for (const RadioState& state : m_states) {
      if (state.status == kExitOk) {
        continue;
      }
      if (!headed) {
        std::printf("To finish each radio that did not, run:\n");
        headed = true;
      }
      std::printf("  %s\n", state.finishing.c_str());
    }
  }

  nlohmann::json Report() const {
    nlohmann::json radios = nlohmann::json::array();
    int status = kExitOk;
    for (const RadioState& state : m_states) {
      status = std::max(status, state.status);
      nlohmann::json entry = {{"port", state.radio->port},   {"values", state.radio->values},
                              {"kept", state.kept},          {"bytes", state.mainBytes},
                              {"confirmed", state.mainDone}, {"verified", state.verified},
                              {"seconds", state.Seconds()},  {"status", state.status},
                              {"message", state.message},    {"finishing", nullptr}};
      if (state.status != kExitOk) {
        entry["finishing"] = state.finishing;
      }
      radios.push_back(entry);
    }
    return {{"command", m_options.verb}, {"status", status}, {"radios", radios}};
  }

  const FleetOptions& m_options;
  bool m_terminal;
  std::vector<RadioState> m_states;
  std::optional<COutputFile> m_report;
  size_t m_width = 4;
  bool m_stopPassed = false;
  bool m_changed = true;
  size_t m_drawnLines = 0;
  Clock::time_point m_drawn{};
};

}  // namespace

int RunFleet(const std::vector<FleetRadio>& radios, const FleetOptions& options) {
  CFleet fleet(radios, options);
  fleet.CheckReport();
  return fleet.Run();
}

std::string PortFileName(const std::string& port) {
  std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    c = plain ? c : '-';
  }
  // No hidden file, and never "." or "..".
  if (name.empty() || name.front() == '.') {
    name = "port" + name;
  }
  return name + ".srec";
}

void CheckFleetPorts(const std::vector<std::string>& ports) {
  if (!OwnRunsPossible()) {
    throw CCommandFailure(kExitUsage,
                          "--port given more than once: this build serves one radio at a time",
                          {"run the command once for each radio"});
  }
  std::set<std::string> seen;
  std::set<std::string> names;
  for (const std::string& port : ports) {
    if (!seen.insert(port).second) {
      throw CCommandFailure(kExitUsage,
                            "--port " + port + " is given twice: each port is one radio");
    }
    if (!names.insert(PortFileName(port)).second) {
      throw CCommandFailure(
          kExitUsage,
          "--port " + port + ": another port's files would have its name " + PortFileName(port));
    }
  }
}

std::string CommandWords(const std::vector<std::string>& args) {
  std::string text = "zervane";
  for (const std::string& arg : args) {
    text += " " + ShellWord(arg);
  }
  return text;
}

void AddRadioArgs(FleetRadio& radio, const std::vector<PlaceValue>& values, const PortOptions& port,
                  const std::vector<std::string>& keeps,
                  const std::vector<std::pair<const char*, std::string>>& texts,
                  const std::vector<std::pair<const char*, bool>>& flags) {
  std::vector<std::string>& args = radio.args;
  for (const auto& [name, text] : texts) {
    if (!text.empty()) {
      args.insert(args.end(), {name, text});
    }
  }
  for (const auto& [name, given] : flags) {
    if (given) {
      args.push_back(name);
    }
  }
  if (port.simPace) {
    args.push_back("--sim-pace");
  }
  for (const std::string& fault : port.simFaults) {
    args.insert(args.end(), {"--sim-fault", fault});
  }
  for (const std::string& keep : keeps) {
    args.insert(args.end(), {"--keep", keep});
  }
  for (const PlaceValue& value : values) {
    args.insert(args.end(), {value.place.field ? "--field" : "--set",
                             value.place.text + "=" + HexText(value.bytes)});
    radio.values[value.place.text] = HexText(value.bytes);
  }
}

void RequireFleetFile(const std::string& file) {
  if (IsStandardStream(file)) {
    throw CCommandFailure(kExitUsage,
                          "with several radios each radio's run reads the file itself: give a "
                          "file, not standard input");
  }
}

std::string PortFileIn(const std::string& folder, const std::string& port) {
  return os::FileName(os::FilePath(folder) / os::FilePath(PortFileName(port)));
}
