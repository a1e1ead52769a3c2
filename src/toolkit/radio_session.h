#pragma once
// The codeplug a command talks to the radio through.
#include <functional>

#include "command_options.h"

class CCodeplug;
class CRadioTarget;

// Points the codeplug at the target's port (echo expected) and watches its link, printing the
// frames when asked.
void PrepareCodeplug(CCodeplug& codeplug, const CRadioTarget& target, const ReportOptions& report);

// Runs work in an open session, which is closed on every way out.
void InSession(CCodeplug& codeplug, const std::function<void()>& work);
