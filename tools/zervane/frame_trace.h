#pragma once
// --trace: every frame the link sends and receives, in hex with the time since the program
// started, the acknowledgement and the attempt number, on standard error.
class CSbepComm;

void TraceFrames(CSbepComm& link);
