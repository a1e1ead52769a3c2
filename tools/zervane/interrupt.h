#pragma once
// Ctrl-C during a transfer: the first asks the transfer to stop after the request in flight,
// so the session is closed and the port given back; a second ends the program at once.

void InstallInterruptHandler();
bool InterruptRequested();
