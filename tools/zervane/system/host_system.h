#pragma once
// What the program needs from the system it runs on, and nothing else: terminals, stop
// signals, the serial ports, the system's shell and the words that name its things in help
// and remedies; the standard streams as bytes and files replaced in one step come from the
// toolkit's file_system.h. One source file per system implements it; the commands stay the
// same on every system.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file_system.h"  // the standard streams, and files replaced in one step

// The program's arguments after its name, in UTF-8: on Windows taken from the wide command
// line, so that a name outside the ANSI code page arrives whole. On Windows the console also
// shows the program's UTF-8 text for as long as the program runs.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// On Windows an output stream counts as a terminal when it is a console that takes the
// terminal's control sequences, as the progress bar redraws its line with them; a console
// switched to take them is switched back when the program ends.
bool IsTerminal(StandardStream stream);

// Columns of the terminal on standard error, or 0 when it is none or does not say.
int TerminalColumns();
// Whether the terminal has been resized since the last call; the notice is set up by the
// first call.
bool TerminalResized();

// Whether the stream may be coloured: a terminal, NO_COLOR not set, and a terminal type that
// knows colour.
bool ColourAllowed(StandardStream stream);

// The stop signals: Ctrl-C, and where the system has them a request to terminate and the
// terminal hanging up (on Windows the console's events: Ctrl-C and Ctrl-Break, the console
// closing, the session ending). The first asks the work in hand to stop; a second ends the program
// at once with the status the signal calls for.
void InstallStopHandler();
bool StopRequested();
// The exit status the first stop signal calls for (130 for Ctrl-C, 143 terminate, 129 hang
// up), or 0 while none came.
int StopStatus();
// "Ctrl-C", "SIGTERM", "SIGHUP": the first stop signal as the user knows it.
const char* StopName();

// What to do about a device the system would not let this user open.
std::vector<std::string> PermissionRemedies(const std::string& device);

// The system's own words for the error code of a failed port open (errno on POSIX, a Win32
// error code on Windows).
std::string SystemErrorText(int code);

// word as the system's shell takes it back as one argument: quoted for a POSIX shell, or for
// cmd.exe and the C runtime on Windows; a plain word stays as it is.
std::string ShellWord(const std::string& word);

// Words for help texts and remedies, in the system's terms.
// A port as an example: "/dev/ttyUSB0", "COM3".
const char* ExamplePort();
// What --port takes besides sim: "a device path (/dev/ttyUSB0), COMn", "COMn (COM3)".
const char* PortForms();
// The programs that may be holding a port.
const char* PortHolders();
// The names zervane ports shows beside each port.
const char* PortListNames();

struct SerialPortInfo {
  std::string device;    // /dev/ttyUSB0, COM3
  std::string byId;      // /dev/serial/by-id/usb-..., or empty
  std::string driver;    // as the system names it, or empty
  std::string friendly;  // the name the system shows people ("USB Serial Port (COM3)"), or empty
};
// Where a USB serial adapter shows up once plugged in, for hints: "/dev/ttyUSB0 or
// /dev/ttyACM0", "a new COMn port".
const char* AdapterPortHint();

// The serial ports of this machine, in order of their device names, with their stable names
// where the system gives them.
std::vector<SerialPortInfo> FindSerialPorts();

// Runs of this same program for one radio each, side by side (write, read and verify with
// --port given more than once). A run reports its steps on a channel of its own, one line
// each, and its standard error is held for the parent; stop signals at the terminal reach the
// parent alone (on POSIX the run has a process group of its own, on Windows no console), and
// the parent passes a stop on once.
struct OwnRun {
  // The process (a process id on POSIX, a process handle on Windows); -1 when none could be
  // started.
  std::intptr_t id = -1;
  int events = -1;  // the run's event lines, read end
  int errors = -1;  // its standard error, read end
  // Where the system passes a stop on other than by a signal (on Windows the write end of
  // the run's stop pipe); -1 where it needs none.
  std::intptr_t stop = -1;
};
// Whether this system can start such runs.
bool OwnRunsPossible();
// Starts the program with args (the command and its options) and, last, channelOption with
// the word that names the run's channel, which the run gives to EventStream. Returns a run
// without id, with errno set, when it cannot.
OwnRun StartOwnRun(const std::vector<std::string>& args, const std::string& channelOption);
// Waits up to milliseconds for any of the descriptors to have something to read (or its end);
// returns those that do.
std::vector<int> ReadableOf(const std::vector<int>& descriptors, int milliseconds);
// Reads what is there; empty at the end (and the descriptor closed by the caller).
std::string ReadSome(int descriptor);
void CloseDescriptor(int descriptor);
// Passes the stop signal with that status (130, 143, 129) on to the run, which stops as at
// its own first stop signal.
void StopOwnRun(const OwnRun& run, int status);
// Waits for the run's end: its exit status, or 128 + the signal that ended it (on Windows 70
// for a run ended by a fault). The run is gone afterwards.
int WaitOwnRun(const OwnRun& run);
// In a run: the stream for its events, on the channel its parent named (on Windows it also
// watches for the stop the parent passes on); null when the word names none.
std::FILE* EventStream(const std::string& channel);
