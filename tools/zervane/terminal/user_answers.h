#pragma once
// The library's messages and its one question ("program an image with checksum errors
// anyway?"): --yes or --no answer the question for scripts, otherwise it is asked on the
// terminal, and without a terminal the answer is No. Other messages go to standard error.
#include "command_options.h"

void InstallMessageHandler(const AnswerOptions& answers);
