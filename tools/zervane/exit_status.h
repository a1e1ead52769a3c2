#pragma once
// What the program's exit status tells a script.

enum ExitStatus : int {
  kExitOk = 0,
  kExitRadio = 1,          // the radio or the line to it failed
  kExitUsage = 2,          // the command line was wrong
  kExitFile = 3,           // a file could not be read, written or understood
  kExitMismatch = 4,       // the radio's memory differs from the file
  kExitHungUp = 129,       // the terminal hung up (SIGHUP)
  kExitInterrupted = 130,  // Ctrl-C
  kExitTerminated = 143,   // asked to terminate (SIGTERM)
};
