// One programming run for line_bench.sh: WriteToRadio into the simulated radio on a
// pseudo-terminal, timed against the floor that the frames on the wire set, with the
// writing thread's processor time and, on request, its peak heap.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "radio_sim.h"
#include "wire_floor.h"
#include "zervane/zervane.h"

// The heap of the writing thread: every allocation carries its size and whether it was
// counted, so that a block freed elsewhere leaves the figures right.
namespace {

thread_local bool t_counting = false;
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};

struct alignas(alignof(std::max_align_t)) BlockHeader {
  size_t size;
  bool counted;
};

void* Allocate(size_t size) noexcept {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) {
    return nullptr;
  }
  header->size = size;
  header->counted = t_counting;
  if (header->counted) {
    const int64_t live = g_liveBytes += static_cast<int64_t>(size);
    int64_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
  }
  return header + 1;
}

void Release(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->counted) {
    g_liveBytes -= static_cast<int64_t>(header->size);
  }
  std::free(header);
}

void* AllocateOrThrow(size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

#define ZERVANE_BENCH_EXPORT __attribute__((visibility("default")))
ZERVANE_BENCH_EXPORT void* operator new(size_t size) {
  return AllocateOrThrow(size);
}
ZERVANE_BENCH_EXPORT void* operator new[](size_t size) {
  return AllocateOrThrow(size);
}
ZERVANE_BENCH_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
ZERVANE_BENCH_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
ZERVANE_BENCH_EXPORT void operator delete(void* block) noexcept {
  Release(block);
}
ZERVANE_BENCH_EXPORT void operator delete[](void* block) noexcept {
  Release(block);
}
ZERVANE_BENCH_EXPORT void operator delete(void* block, size_t) noexcept {
  Release(block);
}
ZERVANE_BENCH_EXPORT void operator delete[](void* block, size_t) noexcept {
  Release(block);
}
ZERVANE_BENCH_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
ZERVANE_BENCH_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}

namespace {

constexpr int32_t kPort = 1;
constexpr uint32_t kStartAddress = 0x1000;
using bench::kBaud;
using bench::ThreadCpuSeconds;

struct Options {
  uint32_t size = 65536;
  bool pace = true;
  bool heap = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      options.size = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--no-pace") {
      options.pace = false;
    } else if (arg == "--heap") {
      options.heap = true;
    } else {
      return false;
    }
  }
  return options.size > 0;
}

int QuietMessage(void*, const char* text, unsigned) {
  std::fprintf(stderr, "message: %s\n", text);
  return ZERVANE_IDOK;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: zervane-line-bench [--size BYTES] [--no-pace] [--heap]\n");
    return 2;
  }
  RadioSimOptions radioOptions;
  radioOptions.pace = options.pace;
  radioOptions.baud = kBaud;
  CRadioSim radio(radioOptions);
  radio.Start();
  if (ZervaneSetPortDevice(kPort, radio.SlavePath().c_str()) != 0) {
    std::fprintf(stderr, "zervane-line-bench: cannot use %s\n", radio.SlavePath().c_str());
    return 1;
  }
  ZervaneSetMessageHandler(&QuietMessage, nullptr);

  const std::vector<uint8_t> image = bench::SampleImage(options.size);
  ZervaneByteArray array{nullptr, const_cast<uint8_t*>(image.data()),
                         static_cast<intptr_t>(image.size()), static_cast<intptr_t>(image.size()),
                         0};
  int32_t result = 0;
  const double cpuBefore = ThreadCpuSeconds();
  const auto before = std::chrono::steady_clock::now();
  t_counting = options.heap;
  WriteToRadio(kPort, static_cast<int32_t>(kStartAddress), &array, &result);
  t_counting = false;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - before;
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  radio.Stop();

  const std::vector<CRadioSim::Frame> frames = radio.FrameLog();
  const uint64_t wireBytes = bench::BytesOnTheWire(frames);
  const double floor = bench::FloorSeconds(frames, options.pace);
  const bool stored = radio.Peek(kStartAddress, image.size()) == image;
  std::printf(
      "size=%u paced=%d frames=%zu wire_bytes=%llu floor_s=%.4f elapsed_s=%.4f cpu_s=%.4f "
      "peak_heap=%lld ok=%d\n",
      options.size, options.pace ? 1 : 0, frames.size(), static_cast<unsigned long long>(wireBytes),
      floor, elapsed.count(), cpu, static_cast<long long>(options.heap ? g_peakBytes.load() : -1),
      result == 1 && stored ? 1 : 0);
  return result == 1 && stored ? 0 : 1;
}
