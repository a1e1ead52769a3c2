// The radio on a pseudo-terminal of its own: radiosim's front end and the tests'.
#include "pseudo_terminal.h"
#include "radio_sim.h"

CRadioSim::CRadioSim(RadioSimOptions options)
    : CRadioSim(std::make_unique<CPseudoTerminal>(), std::move(options)) {}
