// The fault soak: programs random images through WriteToRadio (the shared library, loaded as
// a host loads it) into radiosim on a pseudo-terminal, with faults scheduled at random
// frames, and reads each programmed image back through CCodeplug::ReadFromRadio under new
// faults. Every run must keep these: result 1 only when the radio's memory holds the padded
// image, and a read back that succeeds only with exactly the radio's memory; result 0 always
// with exactly one message shown (a failed read: one CGenError 3); the port free afterwards;
// no transfer longer than its time-outs and attempts allow; and a transfer whose faults the
// retries absorb (fewer faulty attempts than the retry count, each one the link recovers
// from) succeeds.
// Prints one totals line.
// Usage: zervane_soak [--runs N] [--seed S] [--first R] [--verbose] [--plan]
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "os/comm.h"
#include "os/dialog.h"
#include "platform/platform.h"
#include "platform/win_platform.h"
#include "radio_sim.h"
#include "zervane/zervane.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPort = 9;
constexpr uint32_t kChunk = 32;
constexpr size_t kMostImage = 320;  // up to ten pieces
constexpr int kMostFaults = 3;      // fewer than the four attempts a transaction makes
// One run in eight starts this near the top of the radio's 24-bit addresses, where a write
// or a read back of the whole 4 KiB buffer may not fit and must be refused, nothing sent;
// half of those within the last few pieces, where the write itself may not fit.
constexpr uint32_t kNearTop = 0x2000;
constexpr uint32_t kVeryNearTop = 0x200;
constexpr uint32_t kReadBuffer = 4096;  // the buffer a read back of up to 320 bytes takes

// The codeplug session's link settings.
constexpr double kByteMs = 250, kAckMs = 100, kReplyMs = 500, kPacingMs = 15;
constexpr int kAttempts = 4;
// The longest reply the link reads: a long header, then a count of at most 256.
constexpr double kLongestReplyRest = 3 + 256;

// A fault as the soak chooses it, with whether the link's retries absorb it: a contained
// fault spoils only the attempt it hits; the others end the run, or may spill into the
// attempts after it (a late answer that arrives during the next attempt).
struct FaultChoice {
  const char* name;
  Fault fault;
  bool contained;
};

const std::vector<FaultChoice> kChoices = {
    {"nack", {.kind = FaultKind::kNack}, true},
    {"no-ack", {.kind = FaultKind::kNoAck}, true},
    {"silent", {.kind = FaultKind::kSilent}, true},
    {"no-echo", {.kind = FaultKind::kDisconnected}, true},
    {"alter-echo", {.kind = FaultKind::kAlterEcho}, true},
    {"drop-echo", {.kind = FaultKind::kDropEcho}, true},
    {"bad-checksum", {.kind = FaultKind::kBadChecksum}, true},
    {"slow-ack-inside", {.kind = FaultKind::kSlowAck, .delayMs = 40}, true},
    {"slow-ack-outside", {.kind = FaultKind::kSlowAck, .delayMs = 300}, false},
    {"slow-reply-inside", {.kind = FaultKind::kSlowReply, .delayMs = 250}, true},
    {"slow-reply-outside", {.kind = FaultKind::kSlowReply, .delayMs = 900}, false},
    {"wrong-opcode", {.kind = FaultKind::kWrongOpcode}, false},
    {"unsupported", {.kind = FaultKind::kUnsupported}, false},
    {"garbage", {.kind = FaultKind::kGarbage, .extraBytes = 6}, true},
    {"long-reply", {.kind = FaultKind::kLongReply, .extraBytes = 5}, true},
    {"babble", {.kind = FaultKind::kBabble}, false},
    {"hang-up", {.kind = FaultKind::kHangUp}, false},
};

struct Settings {
  int runs = 100;
  uint32_t seed = 14;
  int first = 0;
  bool verbose = false;
  bool plan = false;  // print each run's image and faults, run nothing
};

struct Totals {
  int runs = 0;
  int programmed = 0;
  int failed = 0;
  int readBack = 0;
  int readFailed = 0;
  int refused = 0;  // past the top of the radio's addresses, refused with nothing sent
  int readRefused = 0;
  std::map<std::string, int> injected;
  int silentSuccesses = 0;
  int hangs = 0;
  int wrongMessages = 0;
  int portsHeld = 0;
  int lostRuns = 0;         // contained faults only, yet not programmed
  double slowestShare = 0;  // the largest share of its bound a run took
  double slowestSeconds = 0;
  double seconds = 0;
};

struct Host {
  decltype(&WriteToRadio) writeToRadio = nullptr;
  decltype(&ZervaneSetMessageHandler) setMessageHandler = nullptr;
  decltype(&ZervaneSetPortDevice) setPortDevice = nullptr;
};

int g_messages = 0;      // shown by the shared library
int g_coreMessages = 0;  // shown by the classes linked into this program
std::string g_lastMessage;

int CountMessage(void*, const char* text, unsigned) {
  ++g_messages;
  g_lastMessage = text;
  return ZERVANE_IDOK;
}

// The refusal of a transfer that would reach past the radio's last address.
bool IsRangeRefusal(const std::string& text) {
  return text.find("goes past the radio's last address 0xFFFFFF") != std::string::npos;
}

int CountCoreMessage(void*, const char*, unsigned) {
  ++g_coreMessages;
  return ZERVANE_IDOK;
}

Host LoadLibrary() {
  void* handle = dlopen(ZERVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "soak: %s\n", dlerror());
    std::exit(2);
  }
  Host host;
  host.writeToRadio = reinterpret_cast<decltype(&WriteToRadio)>(dlsym(handle, "WriteToRadio"));
  host.setMessageHandler = reinterpret_cast<decltype(&ZervaneSetMessageHandler)>(
      dlsym(handle, "ZervaneSetMessageHandler"));
  host.setPortDevice =
      reinterpret_cast<decltype(&ZervaneSetPortDevice)>(dlsym(handle, "ZervaneSetPortDevice"));
  return host;
}

// Open descriptors of this process on the device: the library must hold none after a run.
int HoldersOf(const std::string& device) {
  int holders = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == device) {
      ++holders;
    }
  }
  return holders;
}

// The longest a run may take: every transaction making all its attempts, each waiting out
// every time-out it has.
double BoundMs(size_t pieces) {
  const auto attempt = [](double frameBytes) {
    return frameBytes * kByteMs + kAckMs + kReplyMs + kLongestReplyRest * kByteMs + kPacingMs;
  };
  const double transactions = attempt(6) + pieces * attempt(40) + attempt(3);
  return kAttempts * transactions + 2000;  // opening and closing the port
}

// The same for reading back: a read request and its reply per piece.
double ReadBoundMs(size_t pieces) {
  const double attempt = 7 * kByteMs + kAckMs + kReplyMs + kLongestReplyRest * kByteMs + kPacingMs;
  return kAttempts * pieces * attempt + 2000;
}

struct Run {
  Bytes image;
  uint32_t start = 0;
  std::map<size_t, const FaultChoice*> faults;  // by frame index
};

// Faults for frames from first on, over a transfer that sends about frames frames.
std::map<size_t, const FaultChoice*> ChooseFaults(std::mt19937& random, size_t first,
                                                  size_t frames) {
  std::map<size_t, const FaultChoice*> faults;
  const int count = std::uniform_int_distribution<int>(0, kMostFaults)(random);
  for (int i = 0; i < count; ++i) {
    const FaultChoice& choice = kChoices[random() % kChoices.size()];
    // Frame indexes count retries too: a little past the frames a clean transfer sends.
    faults[first + random() % (frames + 2)] = &choice;
  }
  return faults;
}

Run ChooseRun(std::mt19937& random) {
  Run run;
  run.image.resize(std::uniform_int_distribution<size_t>(0, kMostImage)(random));
  for (uint8_t& byte : run.image) {
    byte = static_cast<uint8_t>(random());
  }
  // As many draws for every run, so that a run's plan does not depend on where it starts.
  const uint32_t drawn = random();
  const uint32_t belowTop = (drawn / 16) % ((drawn & 8) != 0 ? kVeryNearTop : kNearTop);
  run.start = drawn % 8 == 0 ? CCodeplug::kRadioAddressSpace - 1 - belowTop : drawn & 0xFFFFFF;
  run.faults = ChooseFaults(random, 0, 2 + (run.image.size() + kChunk - 1) / kChunk);
  return run;
}

void Schedule(CRadioSim& radio, const std::map<size_t, const FaultChoice*>& faults,
              std::mt19937& random) {
  for (const auto& [index, choice] : faults) {
    Fault fault = choice->fault;
    fault.byteIndex = static_cast<uint32_t>(random() % 6);  // within the shortest frame
    radio.ScheduleFault(index, fault);
  }
}

Bytes Padded(const Run& run) {
  Bytes padded = run.image;
  padded.resize((run.image.size() + kChunk - 1) / kChunk * kChunk, 0);
  return padded;
}

void Report(const Settings& settings, int index, const char* what, const Run& run) {
  std::string faults;
  for (const auto& [frame, choice] : run.faults) {
    faults += " " + std::string(choice->name) + "@" + std::to_string(frame);
  }
  std::printf("soak: run %d (--seed %u --first %d --runs 1): %s; %zu bytes at 0x%06X, faults:%s\n",
              index, settings.seed, index, what, run.image.size(), run.start,
              faults.empty() ? " none" : faults.c_str());
}

void PrintTotals(const Totals& totals) {
  std::string kinds;
  int all = 0;
  for (const FaultChoice& choice : kChoices) {
    const auto found = totals.injected.find(choice.name);
    const int count = found == totals.injected.end() ? 0 : found->second;
    kinds += (kinds.empty() ? "" : " ") + std::string(choice.name) + "=" + std::to_string(count);
    all += count;
  }
  std::printf(
      "soak totals: runs=%d programmed=%d failed=%d refused=%d read-back=%d read-failed=%d "
      "read-refused=%d faults=%d (%s) silent-successes=%d "
      "hangs=%d wrong-messages=%d ports-held=%d lost-runs=%d time=%.0fs slowest=%.1fs "
      "(at most %.0f%% of a bound)\n",
      totals.runs, totals.programmed, totals.failed, totals.refused, totals.readBack,
      totals.readFailed, totals.readRefused, all, kinds.c_str(), totals.silentSuccesses,
      totals.hangs, totals.wrongMessages, totals.portsHeld, totals.lostRuns, totals.seconds,
      totals.slowestSeconds, totals.slowestShare * 100);
  std::fflush(stdout);
}

bool Clean(const Totals& totals) {
  return totals.silentSuccesses == 0 && totals.hangs == 0 && totals.wrongMessages == 0 &&
         totals.portsHeld == 0 && totals.lostRuns == 0;
}

// Reads the programmed image back through the codeplug (the library's classes, linked into
// this program, on a platform of their own), under faults of its own.
void ReadBack(CRadioSim& radio, const Run& run, std::mt19937& random, const Settings& settings,
              int index, Totals& totals) {
  const size_t pieces = (run.image.size() + kChunk - 1) / kChunk;
  radio.ClearFaults();
  Run read = run;
  read.faults = ChooseFaults(random, radio.FrameCount(), pieces);
  Schedule(radio, read.faults, random);
  os::SetPortDevice(kPort, radio.SlavePath().c_str());
  g_coreMessages = 0;

  CCodeplug codeplug;
  codeplug.SetLayoutFormat(0, static_cast<int32_t>(run.image.size()));
  codeplug.SetStartAddress(run.start);
  codeplug.SetLinkPort(kPort, 1);
  const double boundMs = ReadBoundMs(pieces);
  const size_t framesBefore = radio.FrameCount();
  std::string failureText;
  const Clock::time_point began = Clock::now();
  std::future<int> call = std::async(std::launch::async, [&codeplug, &failureText] {
    try {
      codeplug.ReadFromRadio();
      return 0;
    } catch (const CGenError& error) {
      failureText = error.GetText();
      return error.GetErrorCode();
    } catch (const CError&) {
      return -1;  // only a CGenError may leave a transfer
    }
  });
  if (call.wait_for(std::chrono::duration<double, std::milli>(boundMs)) !=
      std::future_status::ready) {
    ++totals.hangs;
    Report(settings, index, "HANG reading back: longer than its time-outs allow", read);
    PrintTotals(totals);
    std::_Exit(1);
  }
  const int failure = call.get();
  const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  totals.slowestShare = std::max(totals.slowestShare, elapsedMs / boundMs);
  totals.slowestSeconds = std::max(totals.slowestSeconds, elapsedMs / 1000);
  totals.seconds += elapsedMs / 1000;
  const size_t framesReached = radio.FrameCount();
  const int holders = HoldersOf(radio.SlavePath());

  ++totals.readBack;
  bool contained = true;
  for (const auto& [frame, choice] : read.faults) {
    if (frame < framesReached) {
      ++totals.injected[choice->name];
      contained = contained && choice->contained;
    }
  }
  const Bytes padded = Padded(run);
  if (!CCodeplug::FitsRadio(run.start, kReadBuffer)) {
    ++totals.readRefused;
    if (failure == 0) {
      ++totals.silentSuccesses;
      Report(settings, index, "SILENT SUCCESS: a read back past the top of memory", read);
    } else if (!IsRangeRefusal(failureText) || framesReached != framesBefore) {
      ++totals.wrongMessages;
      Report(settings, index, "WRONG REFUSAL of a read back past the top", read);
    }
  } else if (failure == 0) {
    const ImageRecord* buffer = codeplug.GetImageBuffer();
    if (buffer == nullptr ||
        Bytes(buffer->Data, buffer->Data + padded.size()) != radio.Peek(run.start, padded.size())) {
      ++totals.silentSuccesses;
      Report(settings, index, "SILENT SUCCESS: read back, buffer differs from the radio", read);
    }
  } else {
    ++totals.readFailed;
    if (failure != 3) {
      ++totals.wrongMessages;
      Report(settings, index, "WRONG ERROR reading back", read);
    }
    if (contained) {
      ++totals.lostRuns;
      Report(settings, index, "LOST read: the retries should have absorbed its faults", read);
    }
  }
  if (g_coreMessages != 0) {
    ++totals.wrongMessages;
    Report(settings, index, "WRONG MESSAGES: a read back showed one", read);
  }
  if (holders != (radio.LineUp() ? 1 : 0)) {
    ++totals.portsHeld;
    Report(settings, index, "PORT HELD after reading back", read);
  }
}

void SoakOne(const Host& host, const Settings& settings, int index, Totals& totals) {
  std::mt19937 random(settings.seed * 1000003u + static_cast<uint32_t>(index));
  const Run run = ChooseRun(random);
  CRadioSim radio;
  Schedule(radio, run.faults, random);
  radio.Start();
  if (host.setPortDevice(kPort, radio.SlavePath().c_str()) != 0) {
    std::fprintf(stderr, "soak: cannot point COM%d at %s\n", kPort, radio.SlavePath().c_str());
    std::exit(2);
  }

  g_messages = 0;
  g_lastMessage.clear();
  const size_t pieces = (run.image.size() + kChunk - 1) / kChunk;
  const double boundMs = BoundMs(pieces);
  const Clock::time_point began = Clock::now();
  std::future<int32_t> call = std::async(std::launch::async, [&] {
    ZervaneByteArray array{nullptr, const_cast<uint8_t*>(run.image.data()),
                           static_cast<intptr_t>(run.image.size()), 0, 0};
    int32_t result = -1;
    host.writeToRadio(kPort, static_cast<int32_t>(run.start), &array, &result);
    return result;
  });
  if (call.wait_for(std::chrono::duration<double, std::milli>(boundMs)) !=
      std::future_status::ready) {
    ++totals.hangs;
    Report(settings, index, "HANG: longer than its time-outs allow", run);
    PrintTotals(totals);
    std::_Exit(1);  // the call cannot be taken back
  }
  const int32_t result = call.get();
  const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  const size_t framesReached = radio.FrameCount();
  const bool lineUp = radio.LineUp();
  const int holders = HoldersOf(radio.SlavePath());

  ++totals.runs;
  totals.slowestShare = std::max(totals.slowestShare, elapsedMs / boundMs);
  totals.slowestSeconds = std::max(totals.slowestSeconds, elapsedMs / 1000);
  totals.seconds += elapsedMs / 1000;
  bool contained = true;
  for (const auto& [frame, choice] : run.faults) {
    if (frame < framesReached) {
      ++totals.injected[choice->name];
      contained = contained && choice->contained;
    }
  }
  const Bytes padded = Padded(run);
  const bool fits = CCodeplug::FitsRadio(run.start, padded.size());
  if (!fits) {
    // Written wrapped round, the bottom of the radio's memory would be overwritten.
    ++totals.refused;
    if (result == 1) {
      ++totals.silentSuccesses;
      Report(settings, index, "SILENT SUCCESS: result 1 for an image past the top", run);
    } else if (!IsRangeRefusal(g_lastMessage) || framesReached != 0) {
      ++totals.wrongMessages;
      Report(settings, index, "WRONG REFUSAL of an image past the top", run);
    }
  } else if (result == 1) {
    ++totals.programmed;
    if (radio.Peek(run.start, padded.size()) != padded) {
      ++totals.silentSuccesses;
      Report(settings, index, "SILENT SUCCESS: result 1, memory differs", run);
    }
  } else {
    ++totals.failed;
    if (contained) {
      ++totals.lostRuns;
      Report(settings, index, "LOST: the retries should have absorbed its faults", run);
    }
  }
  if (g_messages != (result == 1 ? 0 : 1)) {
    ++totals.wrongMessages;
    Report(settings, index, ("WRONG MESSAGES: " + std::to_string(g_messages)).c_str(), run);
  }
  if (holders != (lineUp ? 1 : 0)) {  // the radio itself keeps one while its line is up
    ++totals.portsHeld;
    Report(settings, index, "PORT HELD after the call", run);
  }
  if (settings.verbose) {
    const std::string outcome = (result == 1 ? "programmed in "
                                 : fits      ? "failed in "
                                             : "refused in ") +
                                std::to_string(elapsedMs / 1000) + " s";
    Report(settings, index, outcome.c_str(), run);
  }
  if (result == 1 && lineUp && !run.image.empty()) {
    ReadBack(radio, run, random, settings, index, totals);
  }
  radio.Stop();
}

Settings ParseArguments(int argc, char** argv) {
  Settings settings;
  if (const char* runs = std::getenv("ZERVANE_SOAK_RUNS")) {
    settings.runs = std::atoi(runs);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) {
      settings.runs = std::atoi(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      settings.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--first" && hasValue) {
      settings.first = std::atoi(argv[++i]);
    } else if (arg == "--verbose") {
      settings.verbose = true;
    } else if (arg == "--plan") {
      settings.plan = true;
    } else {
      std::fprintf(stderr,
                   "usage: zervane_soak [--runs N] [--seed S] [--first R] [--verbose] [--plan]\n");
      std::exit(2);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ParseArguments(argc, argv);
  for (int i = settings.first; settings.plan && i < settings.first + settings.runs; ++i) {
    std::mt19937 random(settings.seed * 1000003u + static_cast<uint32_t>(i));
    Report(settings, i, "planned", ChooseRun(random));
  }
  if (settings.plan) {
    return 0;
  }
  const Host host = LoadLibrary();
  host.setMessageHandler(&CountMessage, nullptr);
  const CPlatformLifetime platform;  // for the classes linked in; the library has its own
  os::SetMessageHandler(&CountCoreMessage, nullptr);
  Totals totals;
  for (int i = settings.first; i < settings.first + settings.runs; ++i) {
    SoakOne(host, settings, i, totals);
  }
  PrintTotals(totals);
  return Clean(totals) ? 0 : 1;
}
