#include <signal.h>

#include "platform/stop_signals.h"

namespace talven {

namespace {

// Read by the handler, so lock-free atomics only.
std::atomic<std::atomic<uint8_t>*> g_flag{nullptr};
std::atomic<uint8_t> g_bits{0};
std::atomic<int> g_received{0};
static_assert(std::atomic<std::atomic<uint8_t>*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void SetAction(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: a save being written is not cut short by the signal.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void OnStopSignal(int signal_number) {
  // A second signal takes the default action (sigaction is async-signal-safe).
  SetAction(SIGINT, SIG_DFL);
  SetAction(SIGTERM, SIG_DFL);
  int none = 0;
  g_received.compare_exchange_strong(none, signal_number);
  if (std::atomic<uint8_t>* flag = g_flag.load()) flag->fetch_or(g_bits.load());
}

}  // namespace

void RouteStopSignals(std::atomic<uint8_t>* flag, uint8_t bits) {
  g_bits.store(bits);
  g_flag.store(flag);
  g_received.store(0);
  SetAction(SIGINT, &OnStopSignal);
  SetAction(SIGTERM, &OnStopSignal);
}

void UnrouteStopSignals() {
  SetAction(SIGINT, SIG_DFL);
  SetAction(SIGTERM, SIG_DFL);
  g_flag.store(nullptr);
}

int ReceivedStopSignal() {
  return g_received.load();
}

std::string StopSignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace talven
