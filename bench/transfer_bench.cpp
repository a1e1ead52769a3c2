// One transfer for transfer_bench.sh, on the simulated radio on a pseudo-terminal, timed
// against the floor its frames set, with its processor time: reading a codeplug back,
// programming from an S-record file whole and record by record, the zervane program's
// write with and without --verify (also a Windows zervane.exe under wine), and how soon a
// radio that hangs up is reported.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "os/comm.h"
#include "platform/platform.h"
#include "platform/win_platform.h"
#include "quiet_run.h"
#include "radio_sim.h"
#include "wire_floor.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPort = 1;
constexpr uint32_t kRecordGap = 1024;  // record mode: 1 KiB of data, then 1 KiB left out

struct Options {
  std::string path = "read-back";
  uint32_t size = 16384;
  bool pace = true;
  std::string program;  // the zervane program, for the program's paths
  std::string wine;     // the wine loader that runs program, a Windows zervane.exe
  unsigned com = 20;    // under wine: the COM port of $WINEPREFIX mapped to the radio
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--path" && i + 1 < argc) {
      options.path = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      options.size = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--no-pace") {
      options.pace = false;
    } else if (arg == "--program" && i + 1 < argc) {
      options.program = argv[++i];
    } else if (arg == "--wine" && i + 1 < argc) {
      options.wine = argv[++i];
    } else if (arg == "--com" && i + 1 < argc) {
      options.com = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return false;
    }
  }
  return options.size > 0;
}

// The image in pieces of kRecordGap bytes with as much left out between them.
std::vector<ImageRange> GappedRanges(const std::vector<uint8_t>& image) {
  std::vector<ImageRange> ranges;
  for (uint32_t offset = 0; offset < image.size(); offset += kRecordGap) {
    const uint32_t end = std::min<uint32_t>(offset + kRecordGap, image.size());
    ranges.push_back({offset * 2, {image.begin() + offset, image.begin() + end}});
  }
  return ranges;
}

bool RadioHolds(const CRadioSim& radio, const std::vector<ImageRange>& ranges) {
  for (const ImageRange& range : ranges) {
    if (radio.Peek(range.address, range.bytes.size()) != range.bytes) {
      return false;
    }
  }
  return true;
}

// What one run measured; cpu is the calling thread's, or the program's user and system time.
struct Run {
  double elapsed = 0;
  double cpu = 0;
  bool ok = false;
};

// Runs the codeplug's work on this thread.
template <typename Work>
Run RunHere(Work work) {
  Run run;
  const double cpuBefore = bench::ThreadCpuSeconds();
  const Clock::time_point before = Clock::now();
  try {
    run.ok = work();
  } catch (const CError& error) {
    std::fprintf(stderr, "transfer failed: %s\n", error.GetText());
  }
  run.elapsed = std::chrono::duration<double>(Clock::now() - before).count();
  run.cpu = bench::ThreadCpuSeconds() - cpuBefore;
  return run;
}

// Runs the program to its end, its output thrown away.
Run RunProgram(const std::string& program, const std::vector<std::string>& args) {
  const bench::QuietRun quiet = bench::RunQuietly(program, args);
  if (!quiet.started) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
  }
  return Run{quiet.elapsed, quiet.cpu, quiet.status == 0};
}

// The COM port's entry among the devices of the wine prefix in $WINEPREFIX.
std::string DosDevice(unsigned com) {
  const char* prefix = std::getenv("WINEPREFIX");
  return std::string(prefix != nullptr ? prefix : "") + "/dosdevices/com" + std::to_string(com);
}

// Maps the device as COM<com> of the wine prefix; returns the port's name.
std::string MapAsComPort(const std::string& device, unsigned com) {
  const std::string entry = DosDevice(com);
  unlink(entry.c_str());
  if (symlink(device.c_str(), entry.c_str()) != 0) {
    std::fprintf(stderr, "cannot map %s as %s\n", device.c_str(), entry.c_str());
  }
  return "COM" + std::to_string(com);
}

void UnmapComPort(unsigned com) {
  unlink(DosDevice(com).c_str());
}

std::string TemporaryPath(const char* name) {
  return "/tmp/zervane-transfer-bench-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: zervane-transfer-bench [--path read-back|file-whole|file-records|"
                 "program-write|program-verify|hang-up] [--size BYTES] [--no-pace] "
                 "[--program ZERVANE [--wine LOADER [--com N]]]\n");
    return 2;
  }
  RadioSimOptions radioOptions;
  radioOptions.pace = options.pace;
  radioOptions.baud = bench::kBaud;
  CRadioSim radio(radioOptions);
  radio.Start();
  os::SetPortDevice(kPort, radio.SlavePath().c_str());
  CWinPlatform platform;
  g_pPlatform = &platform;

  const std::vector<uint8_t> image = bench::SampleImage(options.size);
  const std::vector<ImageRange> whole = {{0, image}};
  const std::string srecord = TemporaryPath("image.srec");
  const std::string binary = TemporaryPath("image.bin");
  CCodeplug codeplug;
  codeplug.SetLinkPort(kPort, 1);
  Run run;
  double failureAfter = -1;  // hang-up: from the line going down to the failure, in s
  if (options.path == "read-back") {
    radio.Poke(0, image);
    codeplug.SetLayoutFormat(0, options.size);
    run = RunHere([&] {
      const ImageRecord* read = codeplug.ReadFromRadio() ? codeplug.GetImageBuffer() : nullptr;
      return read != nullptr && read->Length >= image.size() &&
             std::memcmp(read->Data, image.data(), image.size()) == 0;
    });
  } else if (options.path == "file-whole" || options.path == "file-records") {
    const std::vector<ImageRange> ranges =
        options.path == "file-whole" ? whole : GappedRanges(image);
    WriteImageFile(srecord, ImageFormat::kSRecord, ranges);
    run = RunHere([&] {
      codeplug.ProgramFromFile(srecord.c_str(), true);
      return RadioHolds(radio, ranges);
    });
  } else if (options.path == "program-write" || options.path == "program-verify") {
    WriteImageFile(binary, ImageFormat::kBinary, whole);
    std::vector<std::string> args = {"write", binary, "--port", radio.SlavePath(), "--quiet"};
    if (options.path == "program-verify") {
      args.push_back("--verify");
    }
    if (options.wine.empty()) {
      run = RunProgram(options.program, args);
    } else {
      args[3] = MapAsComPort(radio.SlavePath(), options.com);
      args.insert(args.begin(), options.program);
      run = RunProgram(options.wine, args);
      UnmapComPort(options.com);
    }
    run.ok = run.ok && RadioHolds(radio, whole);
  } else if (options.path == "hang-up") {
    // The line goes down in the middle of the twentieth frame.
    WriteImageFile(srecord, ImageFormat::kSRecord, whole);
    radio.ScheduleFault(20, {.kind = FaultKind::kHangUp, .byteIndex = 10});
    Clock::time_point downAt{};
    std::thread watcher([&] {
      radio.WaitForFrames(21, 600000);
      downAt = Clock::now();
    });
    run = RunHere([&] {
      try {
        codeplug.ProgramFromFile(srecord.c_str(), true);
      } catch (const CError&) {
        return true;  // the failure is the point
      }
      return false;
    });
    const Clock::time_point failedAt = Clock::now();
    watcher.join();
    failureAfter = std::chrono::duration<double>(failedAt - downAt).count();
  } else {
    std::fprintf(stderr, "zervane-transfer-bench: no path %s\n", options.path.c_str());
    return 2;
  }
  radio.Stop();
  std::remove(srecord.c_str());
  std::remove(binary.c_str());

  const std::vector<CRadioSim::Frame> frames = radio.FrameLog();
  std::printf(
      "path=%s size=%u paced=%d frames=%zu wire_bytes=%llu floor_s=%.4f elapsed_s=%.4f "
      "cpu_s=%.4f failure_after_s=%.4f ok=%d\n",
      options.path.c_str(), options.size, options.pace ? 1 : 0, frames.size(),
      static_cast<unsigned long long>(bench::BytesOnTheWire(frames)),
      bench::FloorSeconds(frames, options.pace), run.elapsed, run.cpu, failureAfter,
      run.ok ? 1 : 0);
  return run.ok ? 0 : 1;
}
