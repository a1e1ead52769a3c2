// radiosim: a simulated SBEP radio on a pseudo-terminal. Prints the device to open, then
// serves until SIGINT, SIGTERM or the end of its standard input.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "radio_sim.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: radiosim [options]\n"
    "Opens a pseudo-terminal, prints its device path and answers SBEP requests on it\n"
    "until interrupted or until standard input ends.\n"
    "\n"
    "  --pace              send at the line's character time (9600 baud unless --baud)\n"
    "  --baud N            line speed for --pace\n"
    "  --log               print every frame received to standard error\n"
    "  --ignore-stdin      serve until a signal only\n"
    "  --load FILE         start with the data records of an S-record file in memory,\n"
    "                      each at its own address\n"
    "  --save FILE         write the memory to an S-record file when stopping (every\n"
    "                      4 KiB page ever written, whole)\n"
    "  --fault F@N[+C]     fault F on frame N (from 0), and on the C - 1 frames after it\n"
    "  --fault F@op:X      fault F on every frame with opcode X (e.g. nack@op:0x22)\n"
    "  --help              show this text\n"
    "\n"
    "Faults F: nack, no-ack, silent, disconnected, alter-echo=I, drop-echo=I,\n"
    "bad-checksum, slow-ack=MS, slow-reply=MS, unsupported, wrong-opcode[=X],\n"
    "garbage=N (noise before the reply), long-reply=N (more data than announced),\n"
    "babble (noise without end), hang-up=I (the line goes down at byte I),\n"
    "store-wrong=I (a write's data byte I is stored inverted, the write answered as good).\n";

// ParseArguments gathers the faults here instead of applying them, because the radio that takes
// them is built after the whole command line has been read.
struct Settings {
  RadioSimOptions options;
  bool log = false;
  bool watchStdin = true;
  std::vector<FaultTarget> faults;
  std::string loadPath;
  std::string savePath;
};

// Read end first, write end second. It is global because a signal handler is passed no context of
// its own: OnSignal writes one end and WaitForEnd polls the other.
int g_wakePipe[2] = {-1, -1};

// Limited to write, which is async-signal-safe; locks, streams or allocation here could deadlock
// with the code the signal interrupted.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(g_wakePipe[1], &byte, 1);
}

// Base 0 lets strtoul take 9600, 0x2580 or a leading-zero octal, so 010 is 8. Empty text has its
// own test because strtoul would give 0 with end at the terminator, which looks like a good
// number.
std::optional<uint32_t> Number(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Returns nothing after printing what was wrong; exits for --help.
std::optional<Settings> ParseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // False for the last argument, so an option that lacks its value falls through to the error
    // branch and argv is not read past its end.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") {
      std::cout << kUsage;
      std::exit(kExitOk);
    } else if (arg == "--pace") {
      settings.options.pace = true;
    } else if (arg == "--log") {
      settings.log = true;
    } else if (arg == "--ignore-stdin") {
      settings.watchStdin = false;
    } else if (arg == "--baud" && hasValue && Number(argv[i + 1]).value_or(0) > 0) {
      // The condition has already parsed this text and found it above 0, so the dereference holds.
      // SendPaced divides by the baud rate, so 0 must not get through.
      settings.options.baud = *Number(argv[++i]);
    } else if (arg == "--load" && hasValue) {
      settings.loadPath = argv[++i];
    } else if (arg == "--save" && hasValue) {
      settings.savePath = argv[++i];
    } else if (arg == "--fault" && hasValue && ParseFaultTarget(argv[i + 1])) {
      // The option may be repeated. The order is kept, and a later fault for the same frame or
      // opcode replaces the earlier one when they are applied.
      settings.faults.push_back(*ParseFaultTarget(argv[++i]));
    } else {
      // A known option with a bad value ends here too, so the message names the option, not the
      // value.
      std::cerr << "radiosim: bad argument '" << arg << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  return settings;
}

// Runs on the radio's thread, through the onFrame callback. The line is built whole and then
// written with a flush, so the log keeps up with the traffic.
void PrintFrame(size_t index, const std::vector<uint8_t>& frame) {
  std::string line = "radiosim: frame " + std::to_string(index) + ":";
  for (uint8_t byte : frame) {
    // Room for a space, two digits and the terminating zero: 0x0A becomes " 0A".
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    line += hex;
  }
  std::cerr << line << std::endl;
}

bool InstallSignalHandlers() {
  // The pipe must exist before the handlers are installed, since a signal may arrive right after
  // sigaction and OnSignal writes to the pipe at once.
  if (pipe(g_wakePipe) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Blocks until a signal arrives or, when watched, standard input ends.
void WaitForEnd(bool watchStdin) {
  // Without watchStdin, poll is told of the first entry alone and the second keeps its revents of
  // 0, so the test on it below stays false.
  pollfd watched[2] = {{g_wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (poll(watched, watchStdin ? 2 : 1, -1) < 0) {
      continue;  // interrupted by the signal whose byte is now in the pipe
    }
    if (watched[0].revents != 0) {
      return;
    }
    if (watched[1].revents != 0) {
      // Input is read and thrown away; left unread, it would make the next poll return at once and
      // the loop spin. A result of 0 is the end of input.
      char discarded[256];
      if (read(STDIN_FILENO, discarded, sizeof discarded) <= 0) {
        return;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Settings> settings = ParseArguments(argc, argv);
  if (!settings) {
    return kExitUsage;
  }
  if (settings->log) {
    // The counter lives in the closure and starts at 0, so the printed number is the N that
    // --fault F@N takes.
    settings->options.onFrame = [count = size_t{0}](const std::vector<uint8_t>& frame) mutable {
      PrintFrame(count++, frame);
    };
  }
  if (!InstallSignalHandlers()) {
    std::cerr << "radiosim: cannot set up signal handling\n";
    return kExitFailure;
  }
  try {
    CRadioSim radio(settings->options);
    // Memory and faults are set before Start, so that the very first request, frame 0, already
    // meets them.
    if (!settings->loadPath.empty() && !radio.LoadMemory(settings->loadPath)) {
      std::cerr << "radiosim: cannot load memory from '" << settings->loadPath << "'\n";
      return kExitFailure;
    }
    for (const FaultTarget& target : settings->faults) {
      radio.ApplyFault(target);
    }
    radio.Start();
    // The flush matters when a script reads the path through a pipe: the program then blocks in
    // WaitForEnd and the text would sit in the buffer.
    std::cout << radio.SlavePath() << std::endl;
    WaitForEnd(settings->watchStdin);
    // Stop joins the radio's thread, so no request can still change the memory that is saved next.
    radio.Stop();
    if (!settings->savePath.empty() && !radio.SaveMemory(settings->savePath)) {
      std::cerr << "radiosim: cannot save memory to '" << settings->savePath << "'\n";
      return kExitFailure;
    }
  } catch (const std::exception& error) {
    std::cerr << "radiosim: " << error.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
