#pragma once
// Turns a failure into what the user reads on standard error, the cause and the remedy
// included, and the exit status that goes with it.
#include <functional>
#include <string>

#include "command_failure.h"

class CError;
class CRadioTarget;

// The library's failure, explained: an unopenable port with the system's reason, a radio
// that did not answer with the things to check, a file error as such.
CCommandFailure ExplainLibraryFailure(const CError& error, const CRadioTarget* target);

// Runs work, handing any library failure on as a CCommandFailure.
void RunLibraryWork(const CRadioTarget* target, const std::function<void()>& work);

// Prints the failure and returns its exit status.
int ReportFailure(const CToolkitError& failure);

// Runs stage and returns its exit status. Whatever it raises is printed and ends in a status:
// the program's own failure, the library's, and any other (out of memory, a fault of the
// program's), so that nothing ends the program with an abort.
int RunReported(const std::function<int()>& stage);
