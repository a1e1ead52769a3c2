#pragma once
// What the program's exit status tells a script.

enum ExitStatus : int {
  kExitOk = 0,
  kExitRadio = 1,          // the radio or the line to it failed
  kExitUsage = 2,          // the command line was wrong
  kExitFile = 3,           // a file could not be read, written or understood
  kExitMismatch = 4,       // the radio's memory differs from the file
  kExitInternal = 70,      // a failure the program did not foresee (out of memory, a fault)
  kExitHungUp = 129,       // the terminal hung up (SIGHUP)
  kExitInterrupted = 130,  // Ctrl-C
  kExitTerminated = 143,   // asked to terminate (SIGTERM)
};

// The statuses as --help lists them.
inline constexpr char kExitStatusTable[] =
    "\nExit status:\n"
    "  0    success\n"
    "  1    the radio or the line to it failed (the port, no answer, a refused request)\n"
    "  2    usage: an unknown command or option, a bad number, a missing argument\n"
    "  3    a file could not be read, written or understood (also: an RDK image with wrong\n"
    "       checksums not programmed, an edit refused)\n"
    "  4    the radio's memory differs from the file (verify, write --verify), or an RDK\n"
    "       codeplug's section checksum is wrong (read --rdk, info --rdk)\n"
    "  70   a failure the program did not foresee: out of memory, or a fault of zervane's\n"
    "  129  stopped because the terminal hung up (SIGHUP)\n"
    "  130  stopped by Ctrl-C\n"
    "  143  stopped by SIGTERM\n";
