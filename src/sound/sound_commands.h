// The sound commands: the sound command (slot 72) creates sound nodes, loads files and changes
// every setting of a sound; the sound delete command (73) stops and removes sounds; the sound
// query command (74) reads a sound's state into a variable. All three do nothing while sound is
// off.
//
// Choices made here:
//   - a resolved file name of 256 bytes or more does not fit a ring entry: it is refused with
//     error 100030 (unsupported file) naming it;
//   - a full ring reports 110200 (not fatal); the command then does not wait for the entry it
//     could not post;
//   - missing groups on the way to a new node are created as well (order 1).
#pragma once

#include "sound/sound_system.h"

namespace talven {

class Machine;
class ResourceLoader;

struct SoundCommandState {
  SoundSystem* sound = nullptr;      // not owned
  ResourceLoader* loader = nullptr;  // not owned
};

constexpr int kErrUnsupportedFile = 100030;
constexpr int kErrSoundOutOfMemory = 100010;
constexpr int kErrSoundGroupWithFile = 101292;

// Installs 72, 73 and 74; `state` must outlive the machine's use of them.
void InstallSoundCommands(Machine& m, SoundCommandState& state);

int SoundCommand(Machine& m, void* state);        // 72
int SoundDeleteCommand(Machine& m, void* state);  // 73
int SoundQueryCommand(Machine& m, void* state);   // 74

}  // namespace talven
