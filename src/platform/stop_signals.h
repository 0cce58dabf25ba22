// The interrupt and termination signals (Ctrl+C, SIGTERM) as a request to end the run.
//
// While routed, the first of them sets bits in an atomic byte the engine watches between script
// commands (an atomic OR is safe inside a signal handler) and is remembered; the run then ends
// the way a close request ends it. The handler also puts the default actions back, so a second
// signal ends a program that does not stop at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace talven {

// Routes both signals into `*flag` (OR `bits`). `flag` must stay valid until UnrouteStopSignals.
void RouteStopSignals(std::atomic<uint8_t>* flag, uint8_t bits);
// Restores the default actions; a signal arriving afterwards ends the program as usual.
void UnrouteStopSignals();
// The signal that arrived while routed (its number), or 0.
int ReceivedStopSignal();
// "SIGINT", "SIGTERM", or "signal N".
std::string StopSignalName(int signal_number);

}  // namespace talven
