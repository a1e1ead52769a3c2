#include "user_answers.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "host_system.h"
#include "os/dialog.h"

namespace {

AnswerOptions g_answers;

bool AskOnTerminal(const char* question) {
  if (!IsTerminal(StandardStream::kInput) || !IsTerminal(StandardStream::kError)) {
    std::fprintf(stderr, "zervane: %s No (no terminal to ask on; --yes answers yes)\n", question);
    return false;
  }
  std::fprintf(stderr, "zervane: %s [y/N] ", question);
  std::fflush(stderr);
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

int HandleMessage(void*, const char* text, unsigned style) {
  if ((style & os::kMbTypeMask) != os::kMbYesNo) {
    std::fprintf(stderr, "zervane: %s\n", text);
    return os::kIdOk;
  }
  if (g_answers.yes || g_answers.no) {
    std::fprintf(stderr, "zervane: %s %s\n", text, g_answers.yes ? "Yes (--yes)" : "No (--no)");
    return g_answers.yes ? os::kIdYes : os::kIdNo;
  }
  return AskOnTerminal(text) ? os::kIdYes : os::kIdNo;
}

}  // namespace

void InstallMessageHandler(const AnswerOptions& answers) {
  g_answers = answers;
  os::SetMessageHandler(&HandleMessage, nullptr);
}
