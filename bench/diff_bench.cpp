// zervane diff against zervane info on the same files, both run as the program a user runs:
// two 256 KiB images that differ in every byte (as diff takes them, and with --plain), and a
// file of 65,536 S-record records in descending address order compared with itself. A
// compare must cost time linear in the images, so it may take only a small multiple of
// reading its two files with info; the ratios are printed after the runs. The scrambled
// image's header happens to parse, so diff without --plain places each of its bytes in that
// layout.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quiet_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kImageSize = 256 * 1024;
constexpr uint32_t kRecords = 65536;
constexpr uint32_t kRecordBytes = kImageSize / kRecords;

std::string g_program;
std::map<std::string, double> g_seconds;  // the mean wall time of each benchmark

std::string TemporaryPath(const char* name) {
  return "/tmp/zervane-diff-bench-" + std::to_string(getpid()) + "-" + name;
}

// Bytes of no pattern, the same in every run.
Bytes Scrambled(uint32_t size) {
  Bytes bytes(size);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

Bytes Inverted(Bytes bytes) {
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(~byte);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void PutWord(Bytes& bytes, uint32_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// A 60 KiB RDK layout: section 3 of 60 KiB with twenty blocks of 60 records of 40 bytes, a
// read-only area and a directory after them.
constexpr uint32_t kRdkSize = 0xF100;
constexpr uint32_t kRdkSection3 = 0x80;
constexpr uint32_t kRdkReadOnly = 0xEF00;
constexpr uint32_t kRdkDirectory = 0xEF10;
constexpr uint32_t kRdkBlocks = 20;
constexpr uint32_t kRdkSection2Entries = 8;

Bytes RdkImage() {
  Bytes bytes(kRdkSize, 0);
  PutWord(bytes, 0, 0x40);
  PutWord(bytes, 0x40, kRdkSection3 - 0x40);
  bytes[kRdkSection3] = 0x04;
  PutWord(bytes, kRdkSection3 + 2, 0xF000);
  PutWord(bytes, kRdkSection3 + 4, kRdkReadOnly);
  PutWord(bytes, kRdkSection3 + 6, kRdkDirectory);
  PutWord(bytes, kRdkReadOnly, 8);
  PutWord(bytes, kRdkDirectory, kRdkSection2Entries + kRdkBlocks);
  for (uint32_t i = 0; i < kRdkBlocks; ++i) {
    const uint32_t block = 0x100 + i * 0xB00;
    PutWord(bytes, kRdkDirectory + 2 + 2 * (kRdkSection2Entries + i), block);
    bytes[block] = 0x40;  // record extra bytes
    bytes[block + 1] = 40;
    bytes[block + 2] = 60;
  }
  return bytes;
}

// Every byte of section 3 after its head, up to the read-only area, changed.
Bytes ChangedSection3(Bytes bytes) {
  for (uint32_t at = kRdkSection3 + 0x10; at < kRdkReadOnly; ++at) {
    bytes[at] = static_cast<uint8_t>(bytes[at] + 1);
  }
  return bytes;
}

// One S2 record of the bytes at address.
std::string S2Record(uint32_t address, const uint8_t* bytes, uint32_t count) {
  std::string line = "S2";
  char hex[16];
  const uint32_t length = count + 4;
  uint32_t sum = length + (address >> 16 & 0xFF) + (address >> 8 & 0xFF) + (address & 0xFF);
  std::snprintf(hex, sizeof hex, "%02X%06X", length, address);
  line += hex;
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    line += hex;
    sum += bytes[i];
  }
  std::snprintf(hex, sizeof hex, "%02X\n", ~sum & 0xFF);
  return line + hex;
}

// The image as records of kRecordBytes each, the last address first.
std::string DescendingRecords(const Bytes& image) {
  std::string text;
  for (uint32_t record = kRecords; record-- > 0;) {
    text += S2Record(record * kRecordBytes, image.data() + record * kRecordBytes, kRecordBytes);
  }
  return text + "S804000000FB\n";
}

struct Files {
  std::string imageA = TemporaryPath("a.bin");
  std::string imageB = TemporaryPath("b.bin");
  std::string descending = TemporaryPath("descending.srec");
  std::string rdkA = TemporaryPath("rdk-a.bin");
  std::string rdkB = TemporaryPath("rdk-b.bin");

  Files() {
    const Bytes image = Scrambled(kImageSize);
    const Bytes other = Inverted(image);
    WriteFile(imageA, std::string(image.begin(), image.end()));
    WriteFile(imageB, std::string(other.begin(), other.end()));
    WriteFile(descending, DescendingRecords(image));
    const Bytes rdk = RdkImage();
    const Bytes changed = ChangedSection3(rdk);
    WriteFile(rdkA, std::string(rdk.begin(), rdk.end()));
    WriteFile(rdkB, std::string(changed.begin(), changed.end()));
  }
  ~Files() {
    for (const std::string* path : {&imageA, &imageB, &descending, &rdkA, &rdkB}) {
      std::remove(path->c_str());
    }
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Runs the program once per iteration; status is the exit status it must give.
void Measure(benchmark::State& state, const char* name, const std::vector<std::string>& args,
             int status) {
  double total = 0;
  for (auto _ : state) {
    const bench::QuietRun run = bench::RunQuietly(g_program, args);
    total += run.elapsed;
    if (run.status != status) {
      state.SkipWithError(("zervane exited with " + std::to_string(run.status)).c_str());
      return;
    }
  }
  g_seconds[name] = total / static_cast<double>(state.iterations());
}

void BM_InfoImageA(benchmark::State& state) {
  Measure(state, "BM_InfoImageA", {"info", TheFiles().imageA}, 0);
}
void BM_InfoImageB(benchmark::State& state) {
  Measure(state, "BM_InfoImageB", {"info", TheFiles().imageB}, 0);
}
void BM_DiffImagesDifferingInEveryByte(benchmark::State& state) {
  Measure(state, "BM_DiffImagesDifferingInEveryByte",
          {"diff", TheFiles().imageA, TheFiles().imageB}, 4);
}
// The same images taken as plain images: no byte is placed in a layout.
void BM_DiffPlainImagesDifferingInEveryByte(benchmark::State& state) {
  Measure(state, "BM_DiffPlainImagesDifferingInEveryByte",
          {"diff", "--plain", TheFiles().imageA, TheFiles().imageB}, 4);
}
void BM_InfoDescendingRecords(benchmark::State& state) {
  Measure(state, "BM_InfoDescendingRecords", {"info", TheFiles().descending}, 0);
}
void BM_DiffDescendingRecordsWithItself(benchmark::State& state) {
  Measure(state, "BM_DiffDescendingRecordsWithItself",
          {"diff", TheFiles().descending, TheFiles().descending}, 0);
}

void BM_InfoRdkA(benchmark::State& state) {
  Measure(state, "BM_InfoRdkA", {"info", TheFiles().rdkA}, 0);
}
void BM_InfoRdkB(benchmark::State& state) {
  Measure(state, "BM_InfoRdkB", {"info", TheFiles().rdkB}, 0);
}
// Every differing byte placed in the layout: block, list, record and byte.
void BM_DiffRdkImagesDifferingInSection3(benchmark::State& state) {
  Measure(state, "BM_DiffRdkImagesDifferingInSection3", {"diff", TheFiles().rdkA, TheFiles().rdkB},
          4);
}

BENCHMARK(BM_InfoImageA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InfoImageB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DiffImagesDifferingInEveryByte)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_DiffPlainImagesDifferingInEveryByte)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_InfoRdkA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InfoRdkB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DiffRdkImagesDifferingInSection3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_InfoDescendingRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DiffDescendingRecordsWithItself)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// target is the most the ratio may be, or 0 where there is none.
void PrintRatio(const char* what, const std::string& diff, const std::string& infoA,
                const std::string& infoB, double target = 2) {
  const double info = g_seconds[infoA] + g_seconds[infoB];
  if (g_seconds[diff] <= 0 || info <= 0) {
    std::printf("%s: not measured\n", what);
    return;
  }
  const std::string limit = target > 0
                                ? "target: at most " + std::to_string(target).substr(0, 3) + " x"
                                : "no target: every differing byte is placed in its layout";
  std::printf("%s: diff %.1f ms, info of its two files %.1f ms: %.2f x (%s)\n", what,
              g_seconds[diff] * 1e3, info * 1e3, g_seconds[diff] / info, limit.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // --program PATH names the zervane program; the rest goes to Google Benchmark.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      g_program = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (g_program.empty()) {
    std::fprintf(stderr, "usage: %s --program PATH/TO/zervane [benchmark options]\n", argv[0]);
    return 2;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio(
      "two 256 KiB images differing in every byte, placed in the layout their header "
      "gives",
      "BM_DiffImagesDifferingInEveryByte", "BM_InfoImageA", "BM_InfoImageB", 0);
  PrintRatio("the same, --plain", "BM_DiffPlainImagesDifferingInEveryByte", "BM_InfoImageA",
             "BM_InfoImageB");
  PrintRatio("65,536 records in descending order, compared with themselves",
             "BM_DiffDescendingRecordsWithItself", "BM_InfoDescendingRecords",
             "BM_InfoDescendingRecords");
  PrintRatio("two 60 KiB RDK images differing in section 3", "BM_DiffRdkImagesDifferingInSection3",
             "BM_InfoRdkA", "BM_InfoRdkB", 0);
  return 0;
}
