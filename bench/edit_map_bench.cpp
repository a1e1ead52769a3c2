// The editability map of an untrusted 256 KiB RDK image: directories that name one large
// block tens of thousands of times (in one run, or alternating with a second block), against
// a plain directory of as many entries naming distinct small blocks, and against one of a
// few blocks. The map must take time linear in the image and directory, so the hostile
// directories may cost only a small multiple of the plain one of their length; the ratios
// are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codeplug/codeplug.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kImageSize = 256 * 1024;
constexpr uint32_t kSection2 = 0x40;
constexpr uint32_t kSection3 = 0x80;
constexpr uint32_t kLargeBlock = 0x100;  // 255 records of 255 bytes: about 64 KiB
constexpr uint32_t kReadOnly = 0xFF00;
constexpr uint32_t kDirectory = 0xFF10;
constexpr uint32_t kHostileEntries = 60000;
constexpr uint32_t kPlainBlocks = 16;
constexpr uint32_t kSection2Entries = 8;

void PutWord(Bytes& bytes, uint32_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// The layout around a directory of the given block addresses (section-3 entries).
Bytes ImageWith(const std::vector<uint32_t>& blocks) {
  Bytes bytes(kImageSize, 0);
  PutWord(bytes, 0, kSection2);
  PutWord(bytes, kSection2, kSection3 - kSection2);
  bytes[kSection3] = 0x04;
  PutWord(bytes, kSection3 + 2, 0xFFFF);  // section 3 up to 0x1007F
  PutWord(bytes, kSection3 + 4, kReadOnly);
  PutWord(bytes, kSection3 + 6, kDirectory);
  PutWord(bytes, kReadOnly, 8);
  const uint32_t count = kSection2Entries + static_cast<uint32_t>(blocks.size());
  PutWord(bytes, kDirectory, count);
  for (size_t i = 0; i < blocks.size(); ++i) {
    PutWord(bytes, kDirectory + 2 + 2 * (kSection2Entries + static_cast<uint32_t>(i)), blocks[i]);
  }
  return bytes;
}

// A large short-header block, and a few small ones after it for the plain directory.
void PutBlocks(Bytes& bytes) {
  bytes[kLargeBlock] = 0x40;  // record extra bytes
  bytes[kLargeBlock + 1] = 255;
  bytes[kLargeBlock + 2] = 255;
}

Bytes HostileImage() {
  Bytes bytes = ImageWith(std::vector<uint32_t>(kHostileEntries, kLargeBlock));
  PutBlocks(bytes);
  return bytes;
}

// The large block and a second one inside it, in turn: no run of one block to collapse.
Bytes AlternatingImage() {
  std::vector<uint32_t> blocks;
  for (uint32_t i = 0; i < kHostileEntries; ++i) {
    blocks.push_back(i % 2 == 0 ? kLargeBlock : kLargeBlock + 0x800);
  }
  Bytes bytes = ImageWith(blocks);
  PutBlocks(bytes);
  bytes[kLargeBlock + 0x801] = 255;
  bytes[kLargeBlock + 0x802] = 200;
  return bytes;
}

// As many entries as the hostile directories, each naming a small block of its own.
Bytes LongPlainImage() {
  std::vector<uint32_t> blocks;
  for (uint32_t i = 0; i < kHostileEntries; ++i) {
    blocks.push_back(kLargeBlock + i);
  }
  Bytes bytes = ImageWith(blocks);
  for (uint32_t i = 0; i < kHostileEntries + 3; ++i) {
    bytes[kLargeBlock + i] = 1;  // each header: records of one byte, one of them
  }
  return bytes;
}

Bytes PlainImage() {
  std::vector<uint32_t> blocks{kLargeBlock};
  for (uint32_t i = 1; i < kPlainBlocks; ++i) {
    blocks.push_back(kLargeBlock + i * 0x1000);
  }
  Bytes bytes = ImageWith(blocks);
  PutBlocks(bytes);
  for (uint32_t i = 1; i < kPlainBlocks; ++i) {
    bytes[kLargeBlock + i * 0x1000 + 1] = 16;  // records of 16 bytes
    bytes[kLargeBlock + i * 0x1000 + 2] = 200;
  }
  return bytes;
}

void BuildMaps(benchmark::State& state, const Bytes& image) {
  CCodeplug codeplug;
  codeplug.SetLayoutFormat(1, 0);
  if (!codeplug.InitFromMemory(image.data(), static_cast<uint32_t>(image.size()))) {
    state.SkipWithError("the image does not load");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(codeplug.BuildEditMap());
    benchmark::DoNotOptimize(codeplug.GetEditMap()[kLargeBlock + 3]);
  }
}

void BM_EditMapPlainDirectory(benchmark::State& state) {
  BuildMaps(state, PlainImage());
}
BENCHMARK(BM_EditMapPlainDirectory);

void BM_EditMapOneBlockNamed60000Times(benchmark::State& state) {
  BuildMaps(state, HostileImage());
}
BENCHMARK(BM_EditMapOneBlockNamed60000Times);

void BM_EditMapTwoBlocksNamedInTurn60000Times(benchmark::State& state) {
  BuildMaps(state, AlternatingImage());
}
BENCHMARK(BM_EditMapTwoBlocksNamedInTurn60000Times);

void BM_EditMap60000DistinctBlocks(benchmark::State& state) {
  BuildMaps(state, LongPlainImage());
}
BENCHMARK(BM_EditMap60000DistinctBlocks);

// The mean time of one map, measured apart from the reporter so that the ratio can be shown.
double SecondsPerMap(const Bytes& image) {
  CCodeplug codeplug;
  codeplug.SetLayoutFormat(1, 0);
  codeplug.InitFromMemory(image.data(), static_cast<uint32_t>(image.size()));
  constexpr int kMaps = 50;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaps; ++i) {
    codeplug.BuildEditMap();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / kMaps;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double few = SecondsPerMap(PlainImage());
  const double plain = SecondsPerMap(LongPlainImage());
  const double hostile = std::max(SecondsPerMap(HostileImage()), SecondsPerMap(AlternatingImage()));
  std::printf(
      "edit map of a 256 KiB image: %u plain entries %.3f ms (%u entries: %.3f ms); "
      "the worst of %u entries naming one or two large blocks %.3f ms: %.1f x the "
      "plain directory of its length (target: at most 10 x)\n",
      kHostileEntries, plain * 1e3, kPlainBlocks, few * 1e3, kHostileEntries, hostile * 1e3,
      hostile / plain);
  return 0;
}
