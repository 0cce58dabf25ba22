// Built-in system variables. See system_variables.h.
#include "vm/system_variables.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/local_time.h"

namespace talven {

namespace {
// Supplies the values of the system variables listed here and takes writes to them. Install
// registers the object for each number, after which reads and writes arrive through the Get and
// Set methods. Some integers are computed at each read from the clocks, timers, run state or
// command line; the rest come from two arrays indexed by number, one for integers and one for
// texts. Start-up time and command line read as zeros and empty texts until CaptureStartTime and
// SetCommandLine have run.
constexpr int kInstalled[] = {0,  1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12, 13,
                              15, 49, 81, 82, 83, 84,  85,  86,  87,  88,  89,  91,  92, 93,
                              94, 95, 96, 97, 98, 100, 101, 102, 105, 106, 108, 109, 110};

// SetPlain and SetInteger silently ignore a number without a slot, so a listed number of 111 or
// more would lose its writes and read 0.
constexpr bool AllBelowPlainCount() {
  for (int n : kInstalled) {
    if (n < 0 || n >= EngineSystemVariables::kPlainCount) return false;
  }
  return true;
}
static_assert(AllBelowPlainCount(), "every installed number needs its plain slot");
}  // namespace

void EngineSystemVariables::Install(VariableStore& store) {
  // Registered one by one because the list has gaps, such as 14 and 90. The store is given a
  // pointer to this object, which must outlive its use there.
  for (int n : kInstalled) store.RegisterSystemSource(n, n, this);
}

uint32_t EngineSystemVariables::NowMs() const {
  if (clock_ != nullptr) return clock_->NowMs();
  using namespace std::chrono;
  // Keeps the low 32 bits, which wrap after about 49.7 days. Unsigned subtraction in
  // TimerState::Elapsed still works: now 5 and base 4294967290 give 11.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LocalDateTime EngineSystemVariables::Now() const {
  if (date_time_ != nullptr) return date_time_->Now();
  const LocalTime now = LocalTimeNow();
  LocalDateTime d;
  d.fields[0] = now.year;
  d.fields[1] = now.month;
  d.fields[2] = now.day;
  d.fields[3] = now.weekday;
  d.fields[4] = now.hour;
  d.fields[5] = now.minute;
  d.fields[6] = now.second;
  d.fields[7] = now.millisecond;
  return d;
}

void EngineSystemVariables::CaptureStartTime() {
  start_ = Now();
}

void EngineSystemVariables::SetCommandLine(std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
}

bool EngineSystemVariables::GetInteger(int number, int64_t element, int64_t* value) {
  switch (number) {
    case 0:
      // Each read asks the clock again, so elements read one after another may belong to different
      // moments.
      if (element >= 0 && element < 8) {
        *value = Now().fields[element];
      } else if (element >= 8 && element < 16) {
        *value = start_.fields[element - 8];
      } else {
        *value = 0;
      }
      return true;
    case 1:
      // Elements 1-4 map to timer indexes 0-3.
      if (element == 0) {
        *value = NowMs();
      } else if (element >= 1 && element <= 4) {
        *value = timers_.Elapsed(run_state_, static_cast<int>(element - 1), NowMs());
      } else {
        *value = 0;
      }
      return true;
    case 89:
      *value = timers_.Elapsed(run_state_, 0, NowMs());
      return true;
    case 8:
    case 91:
      *value = 0;
      return true;
    case 11:
      *value = run_state_.debug_mode;
      return true;
    case 13: {
      // The empty case is tested first because size() - 1 would wrap. A program name with 10
      // arguments gives 10, cut to 8.
      const size_t n = arguments_.empty() ? 0 : arguments_.size() - 1;
      *value = static_cast<int64_t>(n > 8 ? 8 : n);
      return true;
    }
    case 49:
      *value = 999;
      return true;
    case 86:
      *value = 473;
      return true;
    case 87:
      *value = static_cast<int64_t>(run_state_.frame_counter);
      return true;
    case 88:
      *value = static_cast<int64_t>(run_state_.script_pass_counter);
      return true;
    // Also serves numbers that hold texts or a decimal: their integer slot reads 0 unless
    // something stored there.
    default:
      *value = HasSlot(number) ? plain_[number] : 0;
      return true;
  }
}

bool EngineSystemVariables::GetDecimal(int number, int64_t element, double* value) {
  (void)element;
  if (number == 10) {
    *value = 3.141592653589793;
    return true;
  }
  return false;
}

bool EngineSystemVariables::GetText(int number, int64_t element, std::string* value) {
  switch (number) {
    case 12:
      if (element >= 0 && element <= 8 && static_cast<size_t>(element) < arguments_.size()) {
        *value = arguments_[static_cast<size_t>(element)];
      } else {
        value->clear();
      }
      return true;
    case 105:
      // The text of one character code; code 0 is the terminator itself, so the text is empty.
      value->clear();
      if ((element & 0xFFFF) == 0) return true;
      // High byte first: 0x82A0 gives the bytes 82 A0, while 0x41 gives the single byte 41.
      if (element > 0xFF) value->push_back(static_cast<char>((element >> 8) & 0xFF));
      value->push_back(static_cast<char>(element & 0xFF));
      return true;
    default:
      if (HasSlot(number)) {
        *value = plain_texts_[number];
      } else {
        value->clear();
      }
      return true;
  }
}

bool EngineSystemVariables::SetInteger(int number, int64_t element, int64_t value) {
  (void)element;
  // The value goes to the plain slot even for numbers GetInteger computes, so storing to 13 would
  // not change what it reads.
  SetPlain(number, value);
  return true;
}

bool EngineSystemVariables::SetText(int number, int64_t element, std::string_view value) {
  (void)element;
  // Copies the characters, so the caller's view may end after the call.
  if (HasSlot(number)) plain_texts_[number].assign(value);
  return true;
}

}  // namespace talven
