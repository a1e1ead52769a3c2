// The fleet soak: zervane writes a random image with --verify into four radiosim radios on
// pseudo-terminals at once, each radio with memory of its own, and faults scheduled at random
// frames of random radios. Every run must keep these: a radio reported done holds the image
// over its own memory (no silent success); a radio without faults is done whatever the others
// do (no radio touched by another's fault); the exit status is the highest of the radios';
// a failed radio changed nothing outside the image's addresses, and the command the report
// gives to finish it, run once its faults are gone, leaves it right.
// Prints one totals line.
// Usage: zervane_fleet_soak [--runs N] [--seed S] [--first R]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "radio_fault.h"
#include "radio_replies.h"
#include "radio_sim.h"
#include "support/program_run.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kRadios = 4;
constexpr uint32_t kWindow = 0x400;  // each radio's memory is checked over this
constexpr size_t kMostImage = 320;   // up to ten pieces

// Faults that end a transfer or that its retries absorb, chosen to keep a run short: a
// silent radio costs the link's time-outs, so it is rarer.
const std::vector<const char*> kFaults = {"nack",         "store-wrong=1", "bad-checksum",
                                          "drop-echo=2",  "no-ack",        "unsupported",
                                          "disconnected", "garbage=3",     "silent"};

struct Totals {
  int runs = 0;
  int radiosDone = 0;
  int radiosFailed = 0;
  int finished = 0;
  int broken = 0;
};

class CFleetRun {
 public:
  CFleetRun(int index, uint32_t seed, const fs::path& folder, Totals& totals)
      : m_index(index),
        m_random(seed * 7919u + static_cast<uint32_t>(index)),
        m_folder(folder),
        m_totals(totals) {}

  bool Run() {
    Prepare();
    std::vector<std::string> args = {"write", m_image, "--verify", "--report", m_report, "--force"};
    for (const auto& radio : m_radios) {
      args.insert(args.end(), {"--port", radio->SlavePath()});
    }
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, args);
    std::ifstream file(m_report);
    const nlohmann::json report = nlohmann::json::parse(file, nullptr, false);
    if (!report.is_object()) {
      return Broken("no report; status " + std::to_string(result.status) + "\n" + result.err);
    }
    int highest = 0;
    for (size_t r = 0; r < kRadios; ++r) {
      const nlohmann::json& entry = report["radios"][r];
      const int status = entry["status"];
      highest = std::max(highest, status);
      if (!CheckRadio(r, status, entry)) {
        return false;
      }
    }
    if (result.status != highest || report["status"] != highest) {
      return Broken("exit status " + std::to_string(result.status) + ", radios' highest " +
                    std::to_string(highest));
    }
    return true;
  }

 private:
  void Prepare() {
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    const size_t size = 1 + m_random() % kMostImage;
    m_address = m_random() % (kWindow - size);
    m_bytes.clear();
    for (size_t i = 0; i < size; ++i) {
      m_bytes.push_back(static_cast<uint8_t>(byte(m_random)));
    }
    m_image = (m_folder / "image.srec").string();
    m_report = (m_folder / "report.json").string();
    WriteImageFile(m_image, ImageFormat::kSRecord, {ImageRange{m_address, m_bytes}});
    m_faults.clear();
    for (size_t r = 0; r < kRadios; ++r) {
      auto radio = std::make_unique<CRadioSim>();
      Bytes memory(kWindow);
      for (uint8_t& value : memory) {
        value = static_cast<uint8_t>(byte(m_random));
      }
      radio->Poke(0, memory);
      m_before.push_back(memory);
      std::vector<std::string> faults;
      // About half the radios get one or two faults, on frames of the write or its read-back.
      const int count = m_random() % 2 == 0 ? 0 : 1 + static_cast<int>(m_random() % 2);
      for (int f = 0; f < count; ++f) {
        const char* kind = kFaults[m_random() % kFaults.size()];
        // On frame N and the frames after it: from one attempt (that retries absorb) to more
        // than a transaction's attempts (that end the transfer).
        const std::string target = std::string(kind) + "@" +
                                   std::to_string(m_random() % (4 + 2 * (size / 32 + 1))) + "+" +
                                   std::to_string(1 + m_random() % 6);
        radio->ApplyFault(*ParseFaultTarget(target));
        faults.push_back(target);
      }
      m_faults.push_back(faults);
      radio->Start();
      m_radios.push_back(std::move(radio));
    }
  }

  Bytes Expected(size_t r) const {
    Bytes memory = m_before[r];
    std::copy(m_bytes.begin(), m_bytes.end(), memory.begin() + m_address);
    return memory;
  }

  // Outside the image's addresses a radio holds what it held, whatever happened.
  bool OnlyImageTouched(size_t r) const {
    const Bytes memory = m_radios[r]->Peek(0, kWindow);
    for (uint32_t i = 0; i < kWindow; ++i) {
      if ((i < m_address || i >= m_address + m_bytes.size()) && memory[i] != m_before[r][i]) {
        return false;
      }
    }
    return true;
  }

  bool CheckRadio(size_t r, int status, const nlohmann::json& entry) {
    const std::string name = "radio " + std::to_string(r);
    if (!OnlyImageTouched(r)) {
      return Broken(name + " changed outside the image");
    }
    if (status == 0) {
      ++m_totals.radiosDone;
      return m_radios[r]->Peek(0, kWindow) == Expected(r) || Broken(name + ": silent success");
    }
    ++m_totals.radiosFailed;
    if (m_faults[r].empty()) {
      return Broken(name + " had no fault and failed: " + entry["message"].get<std::string>());
    }
    m_radios[r]->ClearFaults();
    const std::vector<std::string> words = ShellWords(entry["finishing"].get<std::string>());
    const ProgramResult finished =
        RunProgram(ZERVANE_PROGRAM, std::vector<std::string>(words.begin() + 1, words.end()));
    if (finished.status != 0 || m_radios[r]->Peek(0, kWindow) != Expected(r)) {
      return Broken(name + ": its finishing command " + entry["finishing"].get<std::string>() +
                    " ended with " + std::to_string(finished.status) + "\n" + finished.err);
    }
    ++m_totals.finished;
    return true;
  }

  bool Broken(const std::string& what) {
    ++m_totals.broken;
    std::string faults;
    for (size_t r = 0; r < kRadios; ++r) {
      for (const std::string& fault : m_faults[r]) {
        faults += " " + std::to_string(r) + ":" + fault;
      }
    }
    std::printf("fleet soak: run %d: %s; %zu bytes at 0x%06X, faults:%s\n", m_index, what.c_str(),
                m_bytes.size(), m_address, faults.c_str());
    return false;
  }

  int m_index;
  std::mt19937 m_random;
  fs::path m_folder;
  Totals& m_totals;
  std::vector<std::unique_ptr<CRadioSim>> m_radios;
  std::vector<Bytes> m_before;
  std::vector<std::vector<std::string>> m_faults;
  Bytes m_bytes;
  uint32_t m_address = 0;
  std::string m_image;
  std::string m_report;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int first = 0;
  uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (arg == "--runs") {
      runs = static_cast<int>(value);
    } else if (arg == "--first") {
      first = static_cast<int>(value);
    } else if (arg == "--seed") {
      seed = static_cast<uint32_t>(value);
    } else {
      std::fprintf(stderr, "usage: zervane_fleet_soak [--runs N] [--seed S] [--first R]\n");
      return 2;
    }
  }
  const fs::path folder =
      fs::temp_directory_path() / ("zervane-fleet-soak-" + std::to_string(getpid()));
  fs::create_directories(folder);
  Totals totals;
  for (int run = first; run < first + runs; ++run) {
    CFleetRun(run, seed, folder, totals).Run();
    ++totals.runs;
  }
  fs::remove_all(folder);
  std::printf(
      "fleet soak: %d runs, %d radios done, %d failed and then finished by their command (%d), "
      "%d broken\n",
      totals.runs, totals.radiosDone, totals.radiosFailed, totals.finished, totals.broken);
  return totals.broken == 0 ? 0 : 1;
}
