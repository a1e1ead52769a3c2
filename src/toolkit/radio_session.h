#pragma once
// The codeplug a command talks to the radio through.
#include <functional>

class CCodeplug;
class CRadioTarget;

// Points the codeplug at the target's port, echo expected.
void ConnectCodeplug(CCodeplug& codeplug, const CRadioTarget& target);

// Runs work in an open session, which is closed on every way out.
void InSession(CCodeplug& codeplug, const std::function<void()>& work);
