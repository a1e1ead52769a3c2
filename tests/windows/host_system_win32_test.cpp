// The program's Windows system unit: the standard streams of a program whose output is not a
// console, words quoted for cmd.exe and for a run's command line, the word that names a run's
// channel, and Windows errors said in words. Files replaced in one step come from the toolkit
// and are tested with it.
#include <gtest/gtest.h>

#include <io.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host_system.h"

namespace {

TEST(HostSystemWin32StreamsTest, PipesAreNoTerminalsAndStopsComeOnlyFromTheConsole) {
  if (_isatty(_fileno(stdout)) || _isatty(_fileno(stderr))) {
    GTEST_SKIP() << "run with its output on pipes, as ctest runs it";
  }
  EXPECT_FALSE(IsTerminal(StandardStream::kOutput));
  EXPECT_FALSE(ColourAllowed(StandardStream::kError));
  EXPECT_EQ(TerminalColumns(), 0);
  InstallStopHandler();
  EXPECT_FALSE(StopRequested());
  EXPECT_EQ(StopStatus(), 0);
}

// What cmd.exe and the C runtime give the program back is the word itself.
TEST(HostSystemWin32ShellTest, WordsAreQuotedForCmdAndTheCRuntime) {
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"COM3", "COM3"},
      {"C:\\radios\\a.srec", "C:\\radios\\a.srec"},
      {"C:\\my radios\\a.srec", "\"C:\\my radios\\a.srec\""},
      {"C:\\my radios\\", "\"C:\\my radios\\\\\""},  // the closing quote stays a quote
      {"a&b (1).srec", "\"a&b (1).srec\""},
      {"50%.srec", "\"50%.srec\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellWord(c.word), c.quoted) << c.word;
  }
}

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size())));
  return wide;
}

// A run of the program for one radio of many gets its words on a command line made of quoted
// words, which it splits again as CommandLineToArgvW does: each word comes back whole.
TEST(HostSystemWin32ShellTest, QuotedWordsComeBackWholeFromACommandLine) {
  const std::vector<std::string> words = {"write",   "C:\\my radios\\", "a\"b",
                                          "",        "a\\\\\"b c",      "\\\\server\\x y\\",
                                          "Ωé.srec", "tab\there"};
  std::string line = "\"C:\\zervane.exe\"";
  for (const std::string& word : words) {
    line += " " + ShellWord(word);
  }
  int count = 0;
  LPWSTR* split = ::CommandLineToArgvW(Wide(line).c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(words.size()) + 1) << line;
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(split[i + 1], Wide(words[i])) << line;
  }
  ::LocalFree(split);
}

// The hidden option's word names the run's event pipe and stop pipe; any other word opens
// nothing.
TEST(HostSystemWin32RunTest, AChannelWordThatNamesNoPipesOpensNoStream) {
  for (const char* word :
       {"", "3", "3:", ":3", "x:y", "1:2", "4:-8", "99999999999999999999999:4"}) {
    EXPECT_EQ(EventStream(word), nullptr) << word;
  }
}

TEST(HostSystemWin32ErrorTest, AWindowsErrorIsSaidInWordsWithItsNumber) {
  const std::string timeout = SystemErrorText(121);  // ERROR_SEM_TIMEOUT
  EXPECT_NE(timeout.find(" (Windows error 121)"), std::string::npos) << timeout;
  EXPECT_NE(timeout.rfind("Windows error", 0), 0u) << timeout;
  EXPECT_EQ(timeout.find_first_of(".\r\n"), std::string::npos) << timeout;
  EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "Windows error 805306367");
}

}  // namespace
