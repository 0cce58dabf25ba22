/*
 * Turns three machine commands into work on the tree of sound nodes. Lookups and direct changes to
 * a record happen under the sound system's lock, while changes to playback are posted as ring
 * entries for the sound thread. The lock is let go before waiting for an entry, since the sound
 * thread works under it too. Within the sound command the order of steps matters: the node must
 * exist before its file is loaded, the file before its positions are set, and the volume before
 * play.
 */
#include "sound/sound_commands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "storage/resource_loader.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Clamps instead of cutting off high bits: 5 000 000 000 becomes 2 147 483 647, where a bare cast
// would give 705 032 704.
int32_t Arg32(const BoundArguments& b, int p, int64_t fallback = 0) {
  return static_cast<int32_t>(std::clamp<int64_t>(b.Value(p, fallback), INT32_MIN, INT32_MAX));
}

// Creates the missing nodes of `path` under `root` (order 1): groups on the way, and the last
// node as a group or a sound as the path names it.
SoundNode* CreatePath(SoundNode& root, const ObjectPath& path) {
  // The caller must hold the lock, as the tree is read and changed here. A path without components
  // yields the root itself.
  SoundNode* node = &root;
  for (size_t i = 0; i < path.components.size(); ++i) {
    const bool last = i + 1 == path.components.size();
    const bool group = last ? path.names_group : true;
    // The lookup takes the group flag as well as the name. Nodes already there are reused, so only
    // the missing tail of the path is added.
    SoundNode* child = node->FindChild(path.components[i], group);
    if (child == nullptr) child = node->AddChild(path.components[i], group, 1);
    node = child;
  }
  return node;
}

// Stops every sound at and below `node` (children first) and unlinks it.
void DeleteNode(SoundSystem& sound, SoundNode* node) {
  // The children are copied to a list first, because deleting one unlinks it and would break a
  // walk along the next pointers. The lock covers just the copying, so it is free during the waits
  // below.
  std::vector<SoundNode*> children;
  {
    Lock lock(sound.lock());
    for (SoundNode* c = node->first_child; c != nullptr; c = c->next) children.push_back(c);
  }
  for (SoundNode* c : children) DeleteNode(sound, c);
  // A negative result means that no entry was posted, so there is nothing to wait for. After a
  // posted stop, the wait comes before Unlink so that the node leaves the tree only once its sound
  // has stopped.
  if (sound.Post(node, SoundOp::kStop, 0) >= 0) sound.WaitStopped(node);
  sound.Unlink(node);
}

// Clears an output variable: 0, 0.0 or the empty text by its type.
void ClearOutput(VariableStore& store, int number, int64_t element) {
  switch (store.ReadType(number)) {
    case VarType::kText:
      store.StoreText(number, element, "");
      break;
    case VarType::kDecimal:
      store.StoreDecimal(number, element, 0.0);
      break;
    default:
      store.StoreNumber(number, element, 0);
      break;
  }
}

}  // namespace

// Each handler gets the state back as a void pointer and casts it to SoundCommandState, so no
// other type may be passed here.
void InstallSoundCommands(Machine& m, SoundCommandState& state) {
  m.SetHandler(Cmd::kSound, &SoundCommand, &state);
  m.SetHandler(Cmd::kSoundDelete, &SoundDeleteCommand, &state);
  m.SetHandler(Cmd::kSoundQuery, &SoundQueryCommand, &state);
}

// Waits for load, play and pause, but posts the other settings and the fade-out without waiting,
// so these may take effect after the command returns. A failed binding of the arguments gives -1;
// a missing sound named without a file quietly gives 0.
int SoundCommand(Machine& m, void* state) {
  constexpr int kPath = ParamIndex(Cmd::kSound, "path");
  constexpr int kOn = ParamIndex(Cmd::kSound, "on");
  constexpr int kFile = ParamIndex(Cmd::kSound, "file");
  constexpr int kPlay = ParamIndex(Cmd::kSound, "play");
  constexpr int kPause = ParamIndex(Cmd::kSound, "pause");
  constexpr int kFade = ParamIndex(Cmd::kSound, "fade");
  constexpr int kStart = ParamIndex(Cmd::kSound, "start");
  constexpr int kLoopStart = ParamIndex(Cmd::kSound, "loop_start");
  constexpr int kEnd = ParamIndex(Cmd::kSound, "end");
  constexpr int kLoops = ParamIndex(Cmd::kSound, "loops");
  constexpr int kVolume = ParamIndex(Cmd::kSound, "volume");
  constexpr int kPan = ParamIndex(Cmd::kSound, "pan");
  constexpr int kFreq = ParamIndex(Cmd::kSound, "freq");
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  const BoundArguments& b = m.bound;
  const std::string_view command_name = m.commands.Name(Cmd::kSound);

  // 1. The node, created when missing.
  const bool file_given = b.Given(kFile);
  SoundNode* node = nullptr;
  {
    // Held from the lookup through the creation, so no other holder of the lock can add the same
    // node in between.
    Lock lock(sound.lock());
    const ObjectPath path = ResolveObjectPath(sound.current_path(), b.Text(kPath));
    node = sound.root().Find(path);
    if (node == nullptr) {
      if (path.names_group && file_given) {
        // Released by hand so that the lock is not held while the error is reported.
        lock.unlock();
        return m.reports.ReportLocated(kErrSoundGroupWithFile, true,
                                       {ReportArg::Text(command_name)});
      }
      // A missing sound is created only along with a file; a missing group needs none.
      if (!path.names_group && !file_given) return 0;
      node = CreatePath(sound.root(), path);
    }
  }

  // 2. The file: stop what plays, find the file, load it.
  if (file_given) {
    bool playing = false;
    {
      Lock lock(sound.lock());
      playing = node->record.state != kSoundStopped;
    }
    // The stop comes before the search for the file, so the old sound ends even when the new file
    // is not found.
    if (playing && sound.Post(node, SoundOp::kStop, 0) >= 0) sound.WaitStopped(node);
    ResourceRecord record;
    const int found = s.loader->FindMedia(&record, b.Text(kFile), MediaKind::kSound, true);
    // Without a file the command ends here, leaving the remaining settings unapplied. A negative
    // result becomes -1 only when the machine is quitting.
    if (found == 1) return 0;
    if (found < 0) return m.run.Quitting() ? -1 : 0;
    // The name must be shorter than the ring entry's name field: 255 bytes fit, 256 are refused.
    if ((record.file_type != kFileWav && record.file_type != kFileOgg) ||
        record.name.size() >= kSoundRingNameBytes) {
      return m.reports.ReportLocated(
          kErrUnsupportedFile, true,
          {ReportArg::Text(command_name), ReportArg::Text(b.Text(kFile))});
    }
    {
      // Written before the load is posted, because loading opens the file according to its kind.
      Lock lock(sound.lock());
      node->record.kind = record.file_type == kFileOgg ? SoundKind::kOgg : SoundKind::kWav;
    }
    // Waited for because the handlers for positions, loops, pan and frequency ignore a stopped
    // sound, and those for positions compare with the length found by opening the file.
    sound.WaitDone(sound.Post(node, SoundOp::kLoad, 0, record.name));
  }

  // 3. The on flag takes hold through the node's current volume.
  if (b.Given(kOn)) {
    int32_t volume = 0;
    {
      Lock lock(sound.lock());
      node->record.on = static_cast<uint8_t>(b.Value(kOn));
      volume = node->record.volume;
    }
    // Posting the unchanged volume makes the sound thread apply it again, now with the new flag.
    // OnSetVolume also sets base and target to this value.
    sound.Post(node, SoundOp::kSetVolume, volume);
  }

  // 4. Positions, loop count, pan and frequency.
  if (b.Given(kStart)) sound.Post(node, SoundOp::kSetStart, Arg32(b, kStart));
  if (b.Given(kLoopStart)) sound.Post(node, SoundOp::kSetLoopStart, Arg32(b, kLoopStart));
  if (b.Given(kEnd)) sound.Post(node, SoundOp::kSetEnd, Arg32(b, kEnd));
  if (b.Given(kLoops)) {
    {
      Lock lock(sound.lock());
      // The count as asked for, which the query command reports. It is stored even for a stopped
      // sound, whereas the entry posted next sets the loops left only when the sound is not
      // stopped.
      node->record.plays = Arg32(b, kLoops);
    }
    sound.Post(node, SoundOp::kSetLoopCount, Arg32(b, kLoops));
  }
  if (b.Given(kPan)) sound.Post(node, SoundOp::kSetPan, Arg32(b, kPan));
  if (b.Given(kFreq)) sound.Post(node, SoundOp::kSetFrequency, Arg32(b, kFreq));

  // 5. The volume: a fade target together with play or fade out, else at once.
  if (b.Given(kVolume)) {
    // Posted ahead of play so that OnPlay finds the new target: volume 800 with play 1 and fade
    // 2000 rises from silence to 800 over two seconds. With a fade-out, OnFadeOut afterwards sets
    // the target to 0.
    sound.Post(node, b.Given(kPlay) ? SoundOp::kSetFadeTarget : SoundOp::kSetVolume,
               Arg32(b, kVolume));
  }

  // 6. Play (waits) or fade out (does not).
  if (b.Given(kPlay)) {
    const int32_t fade_ms = Arg32(b, kFade, 0);
    // Any given value other than 1 means fade out. Without a fade length both use 0, for which
    // FadeRate does not divide.
    if (b.Value(kPlay) == 1) {
      sound.WaitDone(sound.Post(node, SoundOp::kPlay, fade_ms));
    } else {
      sound.Post(node, SoundOp::kFadeOut, fade_ms);
    }
  }

  // 7. Pause or resume (waits).
  if (b.Given(kPause))
    sound.WaitDone(sound.Post(node, SoundOp::kPause, b.Value(kPause) == 1 ? 1 : 0));
  return 0;
}

// A path that names nothing is no error. The lock is released before DeleteNode, which takes it
// again for short steps and waits in between.
int SoundDeleteCommand(Machine& m, void* state) {
  constexpr int kPath = ParamIndex(Cmd::kSoundDelete, "path");
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  SoundNode* node = nullptr;
  {
    Lock lock(sound.lock());
    node = sound.root().Find(ResolveObjectPath(sound.current_path(), m.bound.Text(kPath)));
  }
  if (node != nullptr) DeleteNode(sound, node);
  return 0;
}

// Has one output variable for all selectors. The first group answers with a single value and
// returns; in the second, each later write replaces the one before.
int SoundQueryCommand(Machine& m, void* state) {
  constexpr int kPath = ParamIndex(Cmd::kSoundQuery, "path");
  constexpr int kOut = ParamIndex(Cmd::kSoundQuery, "out");
  // Selectors that answer alone, in order: has_file, on, playing, paused, volume, pan, freq.
  constexpr int kHasFile = ParamIndex(Cmd::kSoundQuery, "has_file");
  constexpr int kFreq = ParamIndex(Cmd::kSoundQuery, "freq");
  // Selectors that each write in turn.
  constexpr int kFile = ParamIndex(Cmd::kSoundQuery, "file");
  constexpr int kKind = ParamIndex(Cmd::kSoundQuery, "kind");
  constexpr int kStart = ParamIndex(Cmd::kSoundQuery, "start");
  constexpr int kPosition = ParamIndex(Cmd::kSoundQuery, "position");
  constexpr int kBytesPerSec2 = ParamIndex(Cmd::kSoundQuery, "bytes_per_sec2");
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  const BoundArguments& b = m.bound;
  const BoundArgument* out = b.Param(kOut);
  // Without a variable to write to there is nothing to answer, so the query ends before any wait.
  if (out == nullptr || out->target.number < 0) return 0;
  VariableStore& store = m.variables;
  const int number = out->target.number;
  const int64_t element = out->target.element;

  // Must come before the lock is taken, so that the sound thread is not kept out while this thread
  // waits for it.
  sound.WaitForTimeline();
  // Kept to the end, apart from the error path below, so that all the values read belong to the
  // same moment.
  Lock lock(sound.lock());
  const SoundNode* node = sound.root().Find(ResolveObjectPath(sound.current_path(), b.Text(kPath)));
  if (node == nullptr) {
    // A missing node is not an error: the variable is cleared so that it does not keep an older
    // answer.
    ClearOutput(store, number, element);
    return 0;
  }
  const SoundRecord& r = node->record;
  // Both fades count as playing. The range test relies on the order of the states, with playing
  // between fading in and fading out.
  const bool playing = r.state >= kSoundFadingIn && r.state <= kSoundFadingOut;
  // The first given of has_file .. freq answers alone.
  const int64_t flags[] = {r.kind != SoundKind::kNone ? 1 : 0,
                           r.on,
                           playing ? 1 : 0,
                           r.paused,
                           r.volume,
                           r.pan,
                           r.frequency};
  // The array is indexed by parameter number, so its entries must follow the catalogue's order.
  // This checks only their number; two swapped entries would still compile.
  static_assert(sizeof(flags) / sizeof(flags[0]) == kFreq - kHasFile + 1);
  for (int p = kHasFile; p <= kFreq; ++p) {
    if (b.Given(p)) {
      store.StoreNumber(number, element, flags[p - kHasFile]);
      return m.run.Quitting() ? -1 : 0;
    }
  }
  // Otherwise each given one writes in turn; the last given wins.
  if (b.Given(kKind)) store.StoreNumber(number, element, static_cast<int64_t>(r.kind));
  if (b.Given(kFile)) store.StoreText(number, element, r.file_name);
  // start .. bytes_per_sec2.
  const int64_t values[] = {r.start_ms,
                            r.loop_start_ms,
                            r.end_ms,
                            r.plays,
                            r.plays_done,
                            0,  // position, below
                            r.length_ms,
                            r.format.channels,
                            r.format.bits_per_sample,
                            r.format.samples_per_second,
                            r.bytes_per_second,
                            r.bytes_per_second};
  // The same rule as for the flags: a parameter added between start and bytes_per_sec2 needs its
  // value at the matching place. The 0 for position only keeps the later indices right and is not
  // stored from here.
  static_assert(sizeof(values) / sizeof(values[0]) == kBytesPerSec2 - kStart + 1);
  for (int p = kStart; p <= kBytesPerSec2; ++p) {
    if (!b.Given(p)) continue;
    if (p == kPosition) {
      // Turns bytes played into milliseconds: 441 000 bytes at 176 400 per second give 2500. A
      // rate of 0 would divide by zero, so it is answered separately.
      if (r.bytes_per_second != 0) {
        store.StoreNumber(number, element, r.played_bytes * 1000 / r.bytes_per_second);
      } else if (store.ReadType(number) == VarType::kText) {
        // With no rate, a text variable is reported as the wrong type, while other types get 0.
        // The lock is released first, as for the error in the sound command.
        lock.unlock();
        return m.reports.ReportLocated(kErrWrongVariableType, true);
      } else {
        store.StoreNumber(number, element, 0);
      }
      continue;
    }
    store.StoreNumber(number, element, values[p - kStart]);
  }
  return m.run.Quitting() ? -1 : 0;
}

}  // namespace talven
