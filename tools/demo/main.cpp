// Programs a sample codeplug image into the simulated radio through the library's host
// interface, then shows the frames the radio received and what its memory now holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "radio_sim.h"
#include "zervane/zervane.h"

namespace {

constexpr int32_t kPort = 1;

struct Options {
  uint32_t size = 100;
  uint32_t address = 0x1000;
  bool pace = true;
};

void PrintUsage() {
  std::printf(
      "usage: zervane-demo [--size BYTES] [--address ADDRESS] [--no-pace]\n"
      "Writes a sample image of BYTES bytes (default 100) at radio ADDRESS (default 0x1000)\n"
      "into the simulated radio with WriteToRadio, on a 9600-baud line unless --no-pace.\n");
}

bool ParseNumber(const char* text, uint32_t limit, uint32_t& value) {
  char* end = nullptr;
  unsigned long parsed = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0' || parsed > limit) {
    return false;
  }
  value = static_cast<uint32_t>(parsed);
  return true;
}

// Returns 0 to go on, else the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return -1;
    } else if (arg == "--no-pace") {
      options.pace = false;
    } else if (arg == "--size" && hasValue && ParseNumber(argv[++i], 0x10000, options.size)) {
    } else if (arg == "--address" && hasValue &&
               ParseNumber(argv[++i], 0xFFFFFF, options.address)) {
    } else {
      std::fprintf(stderr, "zervane-demo: bad argument '%s'\n", arg.c_str());
      PrintUsage();
      return 2;
    }
  }
  return 0;
}

int ShowMessage(void*, const char* text, unsigned) {
  std::printf("message: %s\n", text);
  return ZERVANE_IDOK;
}

void PrintFrame(const std::vector<uint8_t>& frame) {
  std::printf("  %3zu bytes:", frame.size());
  for (size_t i = 0; i < frame.size(); ++i) {
    if (i == 16) {
      std::printf(" ...");
      break;
    }
    std::printf(" %02X", frame[i]);
  }
  std::printf("\n");
}

std::vector<uint8_t> SampleImage(uint32_t size) {
  static const char kText[] = "Zervane sample codeplug. ";
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; ++i) {
    image[i] = static_cast<uint8_t>(kText[i % (sizeof kText - 1)]);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int code = ParseOptions(argc, argv, options); code != 0) {
    return code < 0 ? 0 : code;
  }
  RadioSimOptions radioOptions;
  radioOptions.pace = options.pace;
  CRadioSim radio(radioOptions);
  radio.Start();
  if (ZervaneSetPortDevice(kPort, radio.SlavePath().c_str()) != 0) {
    std::fprintf(stderr, "zervane-demo: cannot point COM%d at %s\n", kPort,
                 radio.SlavePath().c_str());
    return 1;
  }
  ZervaneSetMessageHandler(&ShowMessage, nullptr);

  const std::vector<uint8_t> image = SampleImage(options.size);
  std::printf("Writing %u bytes at 0x%06X to the simulated radio on COM%d (%s)\n", options.size,
              options.address, kPort, radio.SlavePath().c_str());
  ZervaneByteArray array{nullptr, const_cast<uint8_t*>(image.data()),
                         static_cast<intptr_t>(image.size()), static_cast<intptr_t>(image.size()),
                         0};
  int32_t result = 0;
  WriteToRadio(kPort, static_cast<int32_t>(options.address), &array, &result);
  radio.Stop();

  std::printf("Frames the radio received:\n");
  for (const auto& frame : radio.FrameLog()) {
    PrintFrame(frame);
  }
  const bool stored = radio.Peek(options.address, image.size()) == image;
  std::printf("Radio memory %s the image.\n", stored ? "holds" : "does NOT hold");
  std::printf("WriteToRadio result: %d\n", result);
  return result == 1 && stored ? 0 : 1;
}
