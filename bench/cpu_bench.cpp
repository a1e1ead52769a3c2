// The processor-bound benchmarks: S-record writing and reading (from the file and from its
// text in memory) against srec_cat on the same data, with the outputs compared byte for
// byte, the cost per KiB from 1 KiB to 16 MiB, and what a timer's waits cost the processor.
// After the runs it prints the ratios of this run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/srecord.h"
#include "platform/win_timer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
constexpr uint32_t kSizes[] = {kKiB, 4 * kKiB, 16 * kKiB, 64 * kKiB, kMiB, 16 * kMiB};
constexpr uint32_t kComparedSizes[] = {kMiB, 16 * kMiB};
constexpr int32_t kThreeByteAddresses = 2;  // S2 records, as srec_cat -address-length=3
// Our writer ends S2 records so; srec_cat is told to write no end record at all.
constexpr char kOurS2Terminator[] = "S801FE";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string SrecCat() {
  const char* path = std::getenv("SREC_CAT");
  return path != nullptr && *path != '\0' ? path : "srec_cat";
}

// Runs srec_cat with the arguments, its messages silenced; true when it exits with 0.
bool RunSrecCat(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{SrecCat()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    return false;
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// srec_cat writes what our writer writes: 32 data bytes a line, three-byte addresses, LF
// line endings, no header, count or end record.
bool SrecCatWrite(const fs::path& binary, const fs::path& srec) {
  return RunSrecCat({binary.string(), "-binary", "-o", srec.string(), "-motorola",
                     "-address-length=3", "-obs=32", "-disable=header", "-disable=data-count",
                     "-disable=exec-start-address"});
}

bool SrecCatRead(const fs::path& srec, const fs::path& binary) {
  return RunSrecCat({srec.string(), "-motorola", "-o", binary.string(), "-binary"});
}

bool OurWrite(const std::string& image, const fs::path& srec) {
  SRecord writer(0);
  if (!writer.Open(srec.c_str(), FileModule::kModeWrite)) {
    return false;
  }
  std::string data = image;
  ImageRecord record{reinterpret_cast<uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                     0};
  return writer.WriteSrecData(record, kThreeByteAddresses);
}

// Reads as the codeplug reads a file: check the first record, count the data, read all.
// Capacity 0 reads from the file; a capacity the file fits reads its text in memory.
bool OurRead(const fs::path& srec, uint32_t capacity, std::string& image) {
  SRecord reader(capacity);
  if (!reader.Open(srec.c_str(), FileModule::kModeRead) || !reader.IsValid()) {
    return false;
  }
  image.assign(reader.CountDataBytes(), '\0');
  ImageRecord record{reinterpret_cast<uint8_t*>(image.data()), 0, 0};
  const bool read = reader.ReadAll(record, static_cast<uint32_t>(image.size()));
  image.resize(record.Length);
  return read;
}

// Images and their S-record files, made once, with the comparisons against srec_cat.
class CCorpus {
 public:
  CCorpus() {
    std::string pattern = (fs::temp_directory_path() / "zervane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      m_dir = pattern;
    }
    m_haveSrecCat = RunSrecCat({"-version"});
  }
  ~CCorpus() {
    if (!m_dir.empty()) {
      fs::remove_all(m_dir);
    }
  }

  bool HaveSrecCat() const { return m_haveSrecCat; }
  fs::path Path(const std::string& kind, uint32_t size) const {
    return m_dir / (kind + "-" + std::to_string(size));
  }

  // The image, its binary file and srec_cat's S-record file of it.
  const std::string& Image(uint32_t size) {
    auto found = m_images.find(size);
    if (found != m_images.end()) {
      return found->second;
    }
    std::string image(size, '\0');
    uint32_t state = 0x9E3779B9u ^ size;
    for (char& byte : image) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    WriteBytes(Path("image", size), image);
    if (m_haveSrecCat) {
      SrecCatWrite(Path("image", size), Path("cat", size));
    } else {
      OurWrite(image, Path("cat", size));  // read benchmarks still have a file to read
    }
    return m_images.emplace(size, std::move(image)).first->second;
  }

  // Our file equals srec_cat's but for our end record; what either program reads from
  // srec_cat's file (ours in both modes) is the image.
  std::string Compare(uint32_t size) {
    const std::string& image = Image(size);
    if (!m_haveSrecCat) {
      return "no srec_cat";
    }
    const fs::path ours = Path("ours", size);
    const fs::path cat = Path("cat", size);
    const fs::path catBinary = Path("cat-binary", size);
    std::string fromFile;
    std::string fromText;
    const bool written =
        OurWrite(image, ours) && ReadBytes(ours) == ReadBytes(cat) + kOurS2Terminator;
    const bool read = OurRead(cat, 0, fromFile) && fromFile == image &&
                      OurRead(cat, static_cast<uint32_t>(fs::file_size(cat)), fromText) &&
                      fromText == image && SrecCatRead(cat, catBinary) &&
                      ReadBytes(catBinary) == image;
    return std::string(written ? "written files identical" : "WRITTEN FILES DIFFER") + ", " +
           (read ? "read images identical" : "READ IMAGES DIFFER");
  }

 private:
  fs::path m_dir;
  bool m_haveSrecCat = false;
  std::map<uint32_t, std::string> m_images;
};

CCorpus& Corpus() {
  static CCorpus corpus;
  return corpus;
}

// One step an iteration on the data of one size; a failed step ends the benchmark.
template <typename Step>
void Measure(benchmark::State& state, uint32_t size, bool runsSrecCat, Step step) {
  Corpus().Image(size);
  if (runsSrecCat && !Corpus().HaveSrecCat()) {
    state.SkipWithError("no srec_cat");
    return;
  }
  for (auto _ : state) {
    if (!step()) {
      state.SkipWithError("failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void WriteOurs(benchmark::State& state, uint32_t size) {
  const std::string& image = Corpus().Image(size);
  Measure(state, size, false, [&] { return OurWrite(image, Corpus().Path("ours", size)); });
}

void WriteSrecCat(benchmark::State& state, uint32_t size) {
  Measure(state, size, true, [&] {
    return SrecCatWrite(Corpus().Path("image", size), Corpus().Path("cat-out", size));
  });
}

void ReadOurs(benchmark::State& state, uint32_t size, bool fromText) {
  Corpus().Image(size);
  const fs::path srec = Corpus().Path("cat", size);
  const uint32_t capacity = fromText ? static_cast<uint32_t>(fs::file_size(srec)) : 0;
  std::string image;
  Measure(state, size, false, [&] { return OurRead(srec, capacity, image); });
}

void ReadSrecCat(benchmark::State& state, uint32_t size) {
  Measure(state, size, true, [&] {
    return SrecCatRead(Corpus().Path("cat", size), Corpus().Path("cat-binary", size));
  });
}

constexpr double kWaitSeconds = 0.015;
constexpr double kPollSeconds = 10.0 / 9600;  // one character time at 9600 baud

void TimerWait(benchmark::State& state) {
  CWinTimer timer;
  for (auto _ : state) {
    timer.Wait(kWaitSeconds);
  }
}

// The serial port's poll: one character time after another on a fixed grid.
void TimerPoll(benchmark::State& state) {
  CWinTimer timer;
  timer.SetInterval(kPollSeconds);
  timer.Start();
  for (auto _ : state) {
    timer.WaitIntervals(1);
  }
}

std::string SizeName(uint32_t size) {
  return size >= kMiB ? std::to_string(size / kMiB) + "MiB" : std::to_string(size / kKiB) + "KiB";
}

void Register() {
  for (uint32_t size : kSizes) {
    const std::string suffix = "/" + SizeName(size);
    for (benchmark::internal::Benchmark* b : {
             benchmark::RegisterBenchmark(("write/ours" + suffix).c_str(), WriteOurs, size),
             benchmark::RegisterBenchmark(("write/srec_cat" + suffix).c_str(), WriteSrecCat, size),
             benchmark::RegisterBenchmark(("read-file/ours" + suffix).c_str(), ReadOurs, size,
                                          false),
             benchmark::RegisterBenchmark(("read-text/ours" + suffix).c_str(), ReadOurs, size,
                                          true),
             benchmark::RegisterBenchmark(("read/srec_cat" + suffix).c_str(), ReadSrecCat, size),
         }) {
      b->UseRealTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("timer/wait-15ms", TimerWait)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("timer/poll-9600-baud", TimerPoll)
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
}

struct Figures {
  double realSeconds = 0;  // per iteration
  double cpuSeconds = 0;
};

// Prints as the console reporter does and keeps each benchmark's times for the ratios.
class CCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) {
        continue;
      }
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/real_time"));
      const double iterations = static_cast<double>(run.iterations);
      m_figures[name] = {run.real_accumulated_time / iterations,
                         run.cpu_accumulated_time / iterations};
    }
  }

  // Nothing when the benchmark did not run (filtered out or failed).
  const Figures* Find(const std::string& name) const {
    auto found = m_figures.find(name);
    return found == m_figures.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, Figures> m_figures;
};

void PrintRatio(const CCollectingReporter& figures, const std::string& ours,
                const std::string& theirs) {
  const Figures* a = figures.Find(ours);
  const Figures* b = figures.Find(theirs);
  if (a == nullptr || b == nullptr) {
    std::printf(" %10s", "-");
    return;
  }
  std::printf(" %10.3f", a->realSeconds / b->realSeconds);
}

void PrintSrecCatRatios(const CCollectingReporter& figures) {
  std::printf("\nS-record files against srec_cat on the same data (time ours / time srec_cat)\n");
  std::printf("%6s %10s %10s %10s  %s\n", "size", "write", "read-file", "read-text", "outputs");
  for (uint32_t size : kComparedSizes) {
    const std::string suffix = "/" + SizeName(size);
    std::printf("%6s", SizeName(size).c_str());
    PrintRatio(figures, "write/ours" + suffix, "write/srec_cat" + suffix);
    PrintRatio(figures, "read-file/ours" + suffix, "read/srec_cat" + suffix);
    PrintRatio(figures, "read-text/ours" + suffix, "read/srec_cat" + suffix);
    std::printf("  %s\n", Corpus().Compare(size).c_str());
  }
}

// Linear growth, a fixed cost plus one per byte, shows as the same step cost per KiB from
// one size to the next; the plain cost per KiB also carries the fixed cost (for a written
// file mostly the flush to disk at its close).
void PrintCostPerKiB(const CCollectingReporter& figures) {
  const char* kinds[] = {"write/ours", "read-file/ours", "read-text/ours"};
  std::printf("\nS-record cost per KiB in microseconds: overall / step from the size above\n");
  std::printf("%6s", "size");
  for (const char* kind : kinds) {
    std::printf(" %21s", kind);
  }
  std::printf("\n");
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    const uint32_t size = kSizes[i];
    std::printf("%6s", SizeName(size).c_str());
    for (const char* kind : kinds) {
      const Figures* at = figures.Find(std::string(kind) + "/" + SizeName(size));
      const Figures* above =
          i == 0 ? nullptr : figures.Find(std::string(kind) + "/" + SizeName(kSizes[i - 1]));
      if (at == nullptr) {
        std::printf(" %21s", "-");
        continue;
      }
      const double kib = static_cast<double>(size) / kKiB;
      std::printf(" %10.2f", at->realSeconds * 1e6 / kib);
      if (above == nullptr) {
        std::printf(" / %8s", "-");
        continue;
      }
      const double stepKiB = static_cast<double>(size - kSizes[i - 1]) / kKiB;
      std::printf(" / %8.2f", (at->realSeconds - above->realSeconds) * 1e6 / stepKiB);
    }
    std::printf("\n");
  }
}

void PrintTimer(const CCollectingReporter& figures, const char* name, const char* what,
                double nominal) {
  const Figures* wait = figures.Find(name);
  if (wait == nullptr) {
    return;
  }
  std::printf("%-34s lasts %9.4f ms (%+.4f ms), processor busy %5.2f %% of it\n", what,
              wait->realSeconds * 1e3, (wait->realSeconds - nominal) * 1e3,
              100 * wait->cpuSeconds / wait->realSeconds);
}

}  // namespace

// --read-once FILE: reads FILE once as the benchmarks do, from the file, and says how many
// bytes it held; for counting the reader's system calls with strace -c.
int ReadOnce(const char* path) {
  std::string image;
  if (!OurRead(path, 0, image)) {
    std::fprintf(stderr, "zervane-cpu-bench: cannot read %s\n", path);
    return 1;
  }
  std::printf("%zu bytes read from %s\n", image.size(), path);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read-once") {
    return ReadOnce(argv[2]);
  }
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  CCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSrecCatRatios(reporter);
  PrintCostPerKiB(reporter);
  std::printf("\nTimer waits on the system clock\n");
  PrintTimer(reporter, "timer/wait-15ms", "Wait(15 ms)", kWaitSeconds);
  PrintTimer(reporter, "timer/poll-9600-baud", "WaitIntervals(1), 9600-baud poll", kPollSeconds);
  return 0;
}
