// The program's commands against both of the radios it can talk to: radiosim's radio on a
// pseudo-terminal held by the test (the real serial driver and the real termios path), and
// the same radio inside the program on its simulated line (--port sim). Each case runs on
// both and must end the same way, with the same bytes in the radio.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "radio_fault.h"
#include "radio_sim.h"
#include "simulated_line.h"
#include "support/bytes.h"
#include "support/program_run.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

namespace fs = std::filesystem;

enum class RadioPlace { kPseudoTerminal, kInProgram };

const Bytes kFinishFrame{0xF1, 0x10, 0xFE};

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The radio a case talks to. On a pseudo-terminal it is the test's own radio, serving all
// along. In the program it lives for one command: its memory goes in as sim:FILE and comes
// back through --sim-save, a file of its own, into the test's radio (which then only holds
// memory), its faults go in as --sim-fault and its frames come back in --trace.
class RadioPlacesTest : public ::testing::TestWithParam<RadioPlace> {
 protected:
  RadioPlacesTest()
      : radio(InProgram() ? std::make_unique<CRadioSim>(std::make_unique<CSimulatedLine>())
                          : std::make_unique<CRadioSim>()) {
    if (!InProgram()) {
      radio->Start();
    }
  }

  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("zervane-places-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  bool InProgram() const { return GetParam() == RadioPlace::kInProgram; }

  std::string FilePath(const std::string& name) const { return (folder / name).string(); }

  std::string WriteBinary(const std::string& name, const Bytes& bytes) const {
    std::ofstream(FilePath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return FilePath(name);
  }

  // A fault on a frame counted from the next command's first, or on an opcode (F@op:X).
  void Fault(const std::string& spec) { faults.push_back(spec); }

  ProgramResult Run(std::vector<std::string> args) {
    frames.clear();
    if (InProgram()) {
      return RunInProgram(std::move(args));
    }
    const size_t first = radio->FrameCount();
    for (const std::string& spec : faults) {
      FaultTarget target = *ParseFaultTarget(spec);
      if (!target.byOpcode) {
        target.first += static_cast<uint32_t>(first);
      }
      radio->ApplyFault(target);
    }
    faults.clear();
    args.insert(args.end(), {"--port", radio->SlavePath()});
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, args);
    radio->ClearFaults();
    const std::vector<Bytes> log = radio->FrameLog();
    frames.assign(log.begin() + static_cast<std::ptrdiff_t>(first), log.end());
    return result;
  }

  bool FinishSent() const {
    return std::find(frames.begin(), frames.end(), kFinishFrame) != frames.end();
  }

  std::unique_ptr<CRadioSim> radio;
  fs::path folder;
  std::vector<std::string> faults;
  std::vector<Bytes> frames;  // the frames of the last command

 private:
  ProgramResult RunInProgram(std::vector<std::string> args) {
    const std::string memory = FilePath("radio-memory.srec");
    const std::string after = FilePath("radio-memory-after.srec");
    EXPECT_TRUE(radio->SaveMemory(memory));
    fs::remove(after);
    args.insert(args.end(), {"--port", "sim:" + memory, "--sim-save", after, "--trace"});
    for (const std::string& spec : faults) {
      args.insert(args.end(), {"--sim-fault", spec});
    }
    faults.clear();
    const ProgramResult result = RunProgram(ZERVANE_PROGRAM, args);
    auto kept = std::make_unique<CRadioSim>(std::make_unique<CSimulatedLine>());
    EXPECT_TRUE(kept->LoadMemory(after)) << result.err;
    radio = std::move(kept);
    frames = SentFrames(result.err);
    return result;
  }

  // The frames a --trace shows sent, one per attempt: "[ 0.012] attempt 1 sent  F1 10 FE".
  static std::vector<Bytes> SentFrames(const std::string& trace) {
    std::vector<Bytes> sent;
    size_t at = 0;
    while ((at = trace.find(" sent ", at)) != std::string::npos) {
      const size_t end = trace.find('\n', at);
      std::istringstream hex(trace.substr(at + 6, end - at - 6));
      Bytes frame;
      for (unsigned byte = 0; hex >> std::hex >> byte;) {
        frame.push_back(static_cast<uint8_t>(byte));
      }
      sent.push_back(frame);
      at = end;
    }
    return sent;
  }
};

TEST_P(RadioPlacesTest, WriteVerifyAndReadBackMoveTheSameBytes) {
  struct Case {
    const char* name;
    uint32_t address;
    Bytes image;
    std::vector<std::string> writeOptions;
    std::vector<std::string> readOptions;
  };
  const rdk::Image fixture = rdk::Build(rdk::EveryForm());
  Bytes rdkImage = fixture.bytes;
  rdkImage[fixture.trailerAddress] = 0;  // programming an RDK image zeroes its trailer byte
  const Case cases[] = {
      {"binary at --address",
       0x4000,
       Pattern(200, 7),
       {"--address", "0x4000"},
       {"--size", "200", "--address", "0x4000"}},
      {"RDK image", 0, fixture.bytes, {"--rdk"}, {"--rdk"}},
  };
  for (const Case& c : cases) {
    const std::string file = WriteBinary("image.bin", c.image);
    std::vector<std::string> write{"write", file, "--verify"};
    write.insert(write.end(), c.writeOptions.begin(), c.writeOptions.end());
    std::vector<std::string> read{"read", "--force", "-o", FilePath("back.srec")};
    read.insert(read.end(), c.readOptions.begin(), c.readOptions.end());
    const Bytes& stored = c.writeOptions[0] == "--rdk" ? rdkImage : c.image;

    const ProgramResult written = Run(write);
    EXPECT_EQ(written.status, 0) << c.name << "\n" << written.err;
    EXPECT_TRUE(Contains(written.out, "verified")) << c.name << "\n" << written.out;
    EXPECT_TRUE(FinishSent()) << c.name;
    EXPECT_EQ(radio->Peek(c.address, stored.size()), stored) << c.name;
    const ProgramResult readBack = Run(read);
    ASSERT_EQ(readBack.status, 0) << c.name << "\n" << readBack.err;
    const ImageFile back = ReadImageFile(FilePath("back.srec"), std::nullopt);
    ASSERT_EQ(back.ranges.size(), 1u) << c.name;
    EXPECT_EQ(back.ranges[0].address, c.address) << c.name;
    EXPECT_EQ(back.ranges[0].bytes, stored) << c.name;
    write[0] = "verify";
    write.erase(write.begin() + 2);  // --verify
    const ProgramResult verified = Run(write);
    EXPECT_EQ(verified.status, 0) << c.name << "\n" << verified.err;
  }
}

TEST_P(RadioPlacesTest, ARadioThatStoresAByteWrongFailsTheVerifyWithoutTheClosingRequest) {
  const std::string file = WriteBinary("image.bin", Pattern(128, 1));
  Fault("store-wrong=5@2");  // the second write: a test-mode request goes first

  const ProgramResult result = Run({"write", file, "--verify"});

  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_TRUE(Contains(result.err, "1 of 128 bytes differ")) << result.err;
  EXPECT_TRUE(Contains(result.err, "0x000025: expected")) << result.err;
  EXPECT_FALSE(FinishSent());
  EXPECT_NE(radio->Peek(0x25, 1), Bytes{Pattern(128, 1)[0x25]});
}

TEST_P(RadioPlacesTest, VerifyListsTheBytesTheRadioHoldsOtherwise) {
  const Bytes image = Pattern(64, 3);
  const std::string file = WriteBinary("image.bin", image);
  Bytes altered = image;
  altered[10] ^= 0xFF;
  radio->Poke(0x1000, altered);

  const ProgramResult result = Run({"verify", file, "--address", "0x1000"});

  EXPECT_EQ(result.status, 4);
  EXPECT_TRUE(Contains(result.err, "1 of 64 bytes differ")) << result.err;
  EXPECT_TRUE(Contains(result.err, "0x00100A")) << result.err;
  EXPECT_EQ(radio->Peek(0x1000, 64), altered);  // verifying changes nothing
}

TEST_P(RadioPlacesTest, ASilentRadioEndsWithStatus1AndWhatToCheck) {
  const std::string file = WriteBinary("image.bin", Pattern(40, 9));
  Fault("silent@op:0x17");

  const ProgramResult result = Run({"write", file});

  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Contains(result.err, "programming the radio failed")) << result.err;
  EXPECT_TRUE(Contains(result.err, "the radio answered at first")) << result.err;
  EXPECT_FALSE(FinishSent());
  EXPECT_EQ(radio->Peek(0, 40), Bytes(40, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(BothRadios, RadioPlacesTest,
                         ::testing::Values(RadioPlace::kPseudoTerminal, RadioPlace::kInProgram),
                         [](const ::testing::TestParamInfo<RadioPlace>& place) {
                           return place.param == RadioPlace::kInProgram ? "InProgram"
                                                                        : "PseudoTerminal";
                         });

}  // namespace
