#pragma once
// Stop signals during a transfer (Ctrl-C, SIGTERM, SIGHUP): the first asks the transfer to
// stop after the request in flight, so the session is closed and the port given back; a
// second ends the program at once.
#include "exit_status.h"

void InstallInterruptHandler();
bool InterruptRequested();
// The status the program ends with after the stop: 130 for Ctrl-C, 143 and 129 for the others.
ExitStatus InterruptStatus();
// How the stop came, in the user's words: "Ctrl-C", "SIGTERM" or "SIGHUP".
const char* InterruptName();
