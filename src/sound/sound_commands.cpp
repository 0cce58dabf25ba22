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

int32_t Arg32(const BoundArguments& b, int p, int64_t fallback = 0) {
  return static_cast<int32_t>(std::clamp<int64_t>(b.Value(p, fallback), INT32_MIN, INT32_MAX));
}

// Creates the missing nodes of `path` under `root` (order 1): groups on the way, and the last
// node as a group or a sound as the path names it.
SoundNode* CreatePath(SoundNode& root, const ObjectPath& path) {
  SoundNode* node = &root;
  for (size_t i = 0; i < path.components.size(); ++i) {
    const bool last = i + 1 == path.components.size();
    const bool group = last ? path.names_group : true;
    SoundNode* child = node->FindChild(path.components[i], group);
    if (child == nullptr) child = node->AddChild(path.components[i], group, 1);
    node = child;
  }
  return node;
}

// Stops every sound at and below `node` (children first) and unlinks it.
void DeleteNode(SoundSystem& sound, SoundNode* node) {
  std::vector<SoundNode*> children;
  {
    Lock lock(sound.lock());
    for (SoundNode* c = node->first_child; c != nullptr; c = c->next) children.push_back(c);
  }
  for (SoundNode* c : children) DeleteNode(sound, c);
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

void InstallSoundCommands(Machine& m, SoundCommandState& state) {
  m.SetHandler(Cmd::kSound, &SoundCommand, &state);
  m.SetHandler(Cmd::kSoundDelete, &SoundDeleteCommand, &state);
  m.SetHandler(Cmd::kSoundQuery, &SoundQueryCommand, &state);
}

int SoundCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  const BoundArguments& b = m.bound;
  const std::string_view command_name = m.commands.Name(Cmd::kSound);

  // 1. The node, created when missing.
  const bool file_given = b.Given(2);
  SoundNode* node = nullptr;
  {
    Lock lock(sound.lock());
    const ObjectPath path = ResolveObjectPath(sound.current_path(), b.Text(0));
    node = sound.root().Find(path);
    if (node == nullptr) {
      if (path.names_group && file_given) {
        lock.unlock();
        return m.reports.ReportLocated(kErrSoundGroupWithFile, true,
                                       {ReportArg::Text(command_name)});
      }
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
    if (playing && sound.Post(node, SoundOp::kStop, 0) >= 0) sound.WaitStopped(node);
    ResourceRecord record;
    const int found = s.loader->FindMedia(&record, b.Text(2), MediaKind::kSound, true);
    if (found == 1) return 0;
    if (found < 0) return m.run.Quitting() ? -1 : 0;
    if ((record.file_type != kFileWav && record.file_type != kFileOgg) ||
        record.name.size() >= kSoundRingNameBytes) {
      return m.reports.ReportLocated(kErrUnsupportedFile, true,
                                     {ReportArg::Text(command_name), ReportArg::Text(b.Text(2))});
    }
    {
      Lock lock(sound.lock());
      node->record.kind = record.file_type == kFileOgg ? SoundKind::kOgg : SoundKind::kWav;
    }
    sound.WaitDone(sound.Post(node, SoundOp::kLoad, 0, record.name));
  }

  // 3. The on flag takes hold through the node's current volume.
  if (b.Given(1)) {
    int32_t volume = 0;
    {
      Lock lock(sound.lock());
      node->record.on = static_cast<uint8_t>(b.Value(1));
      volume = node->record.volume;
    }
    sound.Post(node, SoundOp::kSetVolume, volume);
  }

  // 4. Positions, loop count, pan and frequency.
  if (b.Given(6)) sound.Post(node, SoundOp::kSetStart, Arg32(b, 6));
  if (b.Given(7)) sound.Post(node, SoundOp::kSetLoopStart, Arg32(b, 7));
  if (b.Given(8)) sound.Post(node, SoundOp::kSetEnd, Arg32(b, 8));
  if (b.Given(9)) {
    {
      Lock lock(sound.lock());
      node->record.plays = Arg32(b, 9);
    }
    sound.Post(node, SoundOp::kSetLoopCount, Arg32(b, 9));
  }
  if (b.Given(11)) sound.Post(node, SoundOp::kSetPan, Arg32(b, 11));
  if (b.Given(12)) sound.Post(node, SoundOp::kSetFrequency, Arg32(b, 12));

  // 5. The volume: a fade target together with play or fade out, else at once.
  if (b.Given(10)) {
    sound.Post(node, b.Given(3) ? SoundOp::kSetFadeTarget : SoundOp::kSetVolume, Arg32(b, 10));
  }

  // 6. Play (waits) or fade out (does not).
  if (b.Given(3)) {
    const int32_t fade_ms = Arg32(b, 5, 0);
    if (b.Value(3) == 1) {
      sound.WaitDone(sound.Post(node, SoundOp::kPlay, fade_ms));
    } else {
      sound.Post(node, SoundOp::kFadeOut, fade_ms);
    }
  }

  // 7. Pause or resume (waits).
  if (b.Given(4)) sound.WaitDone(sound.Post(node, SoundOp::kPause, b.Value(4) == 1 ? 1 : 0));
  return 0;
}

int SoundDeleteCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  SoundNode* node = nullptr;
  {
    Lock lock(sound.lock());
    node = sound.root().Find(ResolveObjectPath(sound.current_path(), m.bound.Text(0)));
  }
  if (node != nullptr) DeleteNode(sound, node);
  return 0;
}

int SoundQueryCommand(Machine& m, void* state) {
  if (m.BindArguments() != 0) return -1;
  auto& s = *static_cast<SoundCommandState*>(state);
  SoundSystem& sound = *s.sound;
  if (!sound.sound_on()) return 0;
  const BoundArguments& b = m.bound;
  const BoundArgument* out = b.Param(22);
  if (out == nullptr || out->target.number < 0) return 0;
  VariableStore& store = m.variables;
  const int number = out->target.number;
  const int64_t element = out->target.element;

  sound.WaitForTimeline();
  Lock lock(sound.lock());
  const SoundNode* node = sound.root().Find(ResolveObjectPath(sound.current_path(), b.Text(0)));
  if (node == nullptr) {
    ClearOutput(store, number, element);
    return 0;
  }
  const SoundRecord& r = node->record;
  const bool playing = r.state >= kSoundFadingIn && r.state <= kSoundFadingOut;
  // The first given of these answers alone.
  const int64_t flags[] = {0,        r.kind != SoundKind::kNone ? 1 : 0,
                           r.on,     playing ? 1 : 0,
                           r.paused, r.volume,
                           r.pan,    r.frequency};
  for (int p = 1; p <= 7; ++p) {
    if (b.Given(p)) {
      store.StoreNumber(number, element, flags[p]);
      return m.run.Quitting() ? -1 : 0;
    }
  }
  // Otherwise each given one writes in turn; the last given wins.
  if (b.Given(9)) store.StoreNumber(number, element, static_cast<int64_t>(r.kind));
  if (b.Given(8)) store.StoreText(number, element, r.file_name);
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
  for (int p = 10; p <= 21; ++p) {
    if (!b.Given(p)) continue;
    if (p == 15) {
      if (r.bytes_per_second != 0) {
        store.StoreNumber(number, element, r.played_bytes * 1000 / r.bytes_per_second);
      } else if (store.ReadType(number) == VarType::kText) {
        lock.unlock();
        return m.reports.ReportLocated(kErrWrongVariableType, true);
      } else {
        store.StoreNumber(number, element, 0);
      }
      continue;
    }
    store.StoreNumber(number, element, values[p - 10]);
  }
  return m.run.Quitting() ? -1 : 0;
}

}  // namespace talven
