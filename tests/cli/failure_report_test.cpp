/*
 * Checks how a failure raised by the library or by a command turns into a message, remedies and an
 * exit status. The library cases hand ExplainLibraryFailure an error and inspect the
 * CCommandFailure it returns; for a port that would not open, the cause reaches it separately,
 * through os::RecordOpenFailure. InUserWords is tried on bare texts, and its wording is then
 * looked for in a whole failure. The last test runs stages that return or throw through
 * RunReported and reads what lands on standard error.
 */
#include "failure_report.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "errors/error.h"
#include "message_words.h"
#include "os/comm.h"

namespace {

// Joins the message and its remedies, so a search finds a phrase in either, and a phrase not found
// is absent from both.
std::string AllOf(const CCommandFailure& failure) {
  std::string text = failure.Text();
  for (const std::string& remedy : failure.Remedies()) {
    text += "\n" + remedy;
  }
  return text;
}

TEST(FailureReportTest, AnUnopenablePortIsExplainedByItsCause) {
  // A device whose group a user would join, made here so that no system device is needed.
  const std::string device =
      (std::filesystem::temp_directory_path() / ("zervane-dev-" + std::to_string(getpid())))
          .string();
  std::fclose(std::fopen(device.c_str(), "w"));
  const group* dialout = getgrnam("dialout");
  // Giving the file to user 0 normally needs privilege, so this is false for an ordinary user even
  // where the group exists. The last case then expects the plain "permission denied" instead of
  // the usermod remedy.
  const bool haveGroup = dialout != nullptr && chown(device.c_str(), 0, dialout->gr_gid) == 0;
  struct Case {
    os::OpenFailure failure;
    const char* says;
  };
  // The first two rows repeat one failure to look for two phrases of its explanation. Cause and
  // errno alone do not settle the wording: kOther with EIO gives the system's error text for
  // /dev/ttyUSB0, but names /dev/tty2 as a console.
  const Case cases[] = {
      {{os::OpenFailureCause::kNoDevice, ENOENT, "/dev/ttyUSB9"}, "/dev/ttyUSB9 does not exist"},
      {{os::OpenFailureCause::kNoDevice, ENOENT, "/dev/ttyUSB9"}, "zervane ports finds"},
      {{os::OpenFailureCause::kBusy, EBUSY, "/dev/ttyUSB0"}, "held by another program"},
      {{os::OpenFailureCause::kOther, EIO, "/dev/ttyUSB0"}, "Input/output error"},
      {{os::OpenFailureCause::kNone, 0, "/dev/ttyS9"}, "could not be set up as a serial port"},
      {{os::OpenFailureCause::kNone, 0, "/dev/null"}, "/dev/null is a special file of the system"},
      {{os::OpenFailureCause::kNoDevice, ENXIO, "/dev/tty"}, "/dev/tty is the terminal this"},
      {{os::OpenFailureCause::kOther, EIO, "/dev/tty2"}, "/dev/tty2 is a console of this machine"},
      {{os::OpenFailureCause::kAccessDenied, EACCES, device},
       haveGroup ? "sudo usermod -aG dialout $USER" : "permission denied"},
  };
  for (const Case& c : cases) {
    // Must come before the explanation: the CGenError below is the same for each case and carries
    // neither path nor cause.
    os::RecordOpenFailure(c.failure);
    const CCommandFailure failure =
        ExplainLibraryFailure(CGenError(3, "Unable to open communication port"), nullptr);
    EXPECT_EQ(failure.Status(), kExitRadio);
    EXPECT_NE(AllOf(failure).find(c.says), std::string::npos) << AllOf(failure);
  }
  // Clears the last case's failure, which would otherwise stay recorded for later tests in this
  // process.
  os::RecordOpenFailure({});
  std::remove(device.c_str());
}

TEST(FailureReportTest, LibraryTextsFindTheirExitStatus) {
  struct Case {
    const char* text;
    ExitStatus status;
  };
  // Each text is raised with the same code, 3, so only the wording can separate the two statuses.
  // The word "codeplug" does not decide it: it occurs under both.
  const Case cases[] = {
      {"General communication error while programming codeplug", kExitRadio},
      {"Timeout occurred while sending SBEP command", kExitRadio},
      {"File x.srec is not a valid SRecord file", kExitFile},
      {"Error in reading codeplug file", kExitFile},
      {"Unable to initialize codeplug with RDK format", kExitFile},
      {"Program codeplug aborted", kExitFile},
      {"Codeplug at 0xFFF800-0x10007FF goes past the radio's last address 0xFFFFFF", kExitFile},
  };
  for (const Case& c : cases) {
    // Passing the text as an argument to "%s" keeps a percent sign in a future case from being
    // read as a format.
    EXPECT_EQ(ExplainLibraryFailure(CGenError(3, "%s", c.text), nullptr).Status(), c.status)
        << c.text;
  }
}

// A port whose device went away says so first; a radio that failed otherwise does not.
TEST(FailureReportTest, APortThatWentAwayAsksWhetherTheCableWasUnplugged) {
  const CCommandFailure gone = ExplainLibraryFailure(
      CCommError(13,
                 "CWinSerial::Write: The serial port went away (device removed or line hung "
                 "up)"),
      nullptr);
  EXPECT_EQ(gone.Status(), kExitRadio);
  // Stops the test here when there are no remedies, since front() on an empty container is
  // undefined.
  ASSERT_FALSE(gone.Remedies().empty());
  EXPECT_EQ(gone.Remedies().front(), "the serial port went away: was the cable unplugged?");

  const CCommandFailure silent = ExplainLibraryFailure(
      CCommError(2, "CWinSerial::WaitForBytesUnless: No data received when timeout"), nullptr);
  EXPECT_EQ(AllOf(silent).find("went away"), std::string::npos) << AllOf(silent);
}

}  // namespace

namespace {

TEST(FailureReportTest, LibraryTextsAreSaidInTheUsersWordsWithoutClassNames) {
  struct Case {
    const char* library;
    const char* words;
  };
  // The GetCommState row has no wording of its own and loses just its class and method prefix; the
  // last row has no prefix and comes back unchanged.
  const Case cases[] = {
      {"CWinSerial::WaitForBytesUnless: No data received when timeout",
       "the radio did not answer in time"},
      {"Receive Negative Ack from external device", "the radio refused the request"},
      {"Reply from external device contained checksum error",
       "the radio's answer arrived damaged (its checksum is wrong)"},
      {"CWinSerial::OpenPort: GetCommState returned false", "GetCommState returned false"},
      {"Unable to initialize codeplug with RDK format",
       "Unable to initialize codeplug with RDK format"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InUserWords(c.library), c.words);
  }
  const CCommandFailure failure = ExplainLibraryFailure(
      CCommError(2, "CWinSerial::WaitForBytesUnless: No data received when timeout"), nullptr);
  EXPECT_EQ(failure.Text(), "the radio did not answer in time");
  EXPECT_EQ(AllOf(failure).find("CWinSerial"), std::string::npos) << AllOf(failure);
}

}  // namespace

namespace {

// Whatever a command raises ends in a message and a status, never in an abort.
TEST(FailureReportTest, AnythingACommandRaisesIsReportedWithAStatus) {
  struct Case {
    std::function<int()> stage;
    int status;
    const char* says;
  };
  // The throwing lambdas spell out their int result because a body that only throws would deduce
  // void, which std::function<int()> does not accept.
  const Case cases[] = {
      {[] { return 0; }, 0, ""},
      {[]() -> int { throw CCommandFailure(kExitFile, "x.srec holds no data"); }, 3,
       "zervane: x.srec holds no data\n"},
      {[]() -> int { throw CGenError(3, "Error in reading codeplug file"); }, 3,
       "zervane: Error in reading codeplug file\n"},
      {[]() -> int { throw std::bad_alloc(); }, 70, "zervane: out of memory\n"},
      {[]() -> int { throw std::runtime_error("no such key"); }, 70,
       "zervane: internal failure: no such key\n  this is a fault of zervane's"},
      {[]() -> int { throw 7; }, 70, "zervane: internal failure of an unknown kind\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const int status = RunReported(c.stage);
    // This also ends the capture, which has to happen before the next case starts another.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.says;
    // Searching backwards from position 0 can match only at the start, so the result is 0 exactly
    // when the output begins with the expected text; whatever follows is not compared.
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
  }
}

}  // namespace
