#include "save/save_commands.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/byte_reader.h"
#include "platform/text_codec.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

using namespace save;

// The parameters, the same for save and load.
constexpr int kFile = ParamIndex(Cmd::kSave, "file");
constexpr int kBlock = ParamIndex(Cmd::kSave, "block");
constexpr int kVar = ParamIndex(Cmd::kSave, "var");
constexpr int kLayer = ParamIndex(Cmd::kSave, "layer");
static_assert(kFile == ParamIndex(Cmd::kLoad, "file") &&
              kBlock == ParamIndex(Cmd::kLoad, "block") && kVar == ParamIndex(Cmd::kLoad, "var") &&
              kLayer == ParamIndex(Cmd::kLoad, "layer"));

constexpr std::string_view kCompressError = "Compress Error.";
constexpr std::string_view kLoadError = "Load Error.";
// "[Load]メモリ不足エラーです。" (out of memory) in CP932.
constexpr std::string_view kLoadMemoryError =
    "[Load]\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB\x83\x47\x83\x89\x81\x5B\x82\xC5\x82\xB7\x81"
    "\x42";
// The largest payload a block can hold: an 8192 x 8192 layer with its header.
constexpr uint64_t kLargestPayload = 8192ull * 8192ull * 4ull + 8 + kLayerRecordSize;

const char* TypeName(VarType type) {
  switch (type) {
    case VarType::kInteger:
      return "integer";
    case VarType::kDecimal:
      return "decimal";
    case VarType::kText:
      return "text";
    case VarType::kNone:
      break;
  }
  return "none";
}

// The save folder on the host: the text system value 83 ("save\" unless changed), inside the
// game folder.
std::filesystem::path SaveFolder(Machine& m, const SaveState& state) {
  std::string folder = "save\\";
  if (const std::string* text = m.variables.ReadText(83, 0); text != nullptr && !text->empty()) {
    folder = *text;
  }
  std::string host = Cp932ToUtf8(folder);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  while (!host.empty() && host.back() == '/') host.pop_back();
  return state.game_dir / host;
}

std::filesystem::path SaveFilePath(Machine& m, const SaveState& state,
                                   const std::string& file_name) {
  return SaveFolder(m, state) / Cp932ToUtf8(file_name);
}

// Checks the file-name parameter; 0 with the completed name, or the result of the report.
int CheckName(Machine& m, std::string_view name, std::string* file_name) {
  const int code = CheckSaveFileName(name, file_name);
  if (code == 0) return 0;
  return m.reports.ReportLocated(code, true, {ReportArg::Text(name)});
}

// The variable the parameter refers to: number and element, and whether it is a whole array.
struct VariableTarget {
  int number = -1;
  int64_t element = 0;
  bool whole = false;
};

VariableTarget TargetOf(const BoundArgument& argument) {
  VariableTarget t;
  t.number = argument.target.number;
  t.element = argument.target.element;
  t.whole = argument.target.bare;
  return t;
}

// Builds the variable payload of `target`.
std::vector<uint8_t> VariablePayloadOf(Machine& m, const VariableTarget& target) {
  const Variable* v = m.variables.Get(target.number);
  const VarType type = m.variables.ReadType(target.number);
  const bool whole = target.whole && v != nullptr && v->dimension_count > 0;
  std::span<const int32_t> sizes;
  int64_t first = target.element;
  int64_t count = 1;
  if (whole) {
    sizes = std::span<const int32_t>(v->sizes, static_cast<size_t>(v->dimension_count));
    first = 0;
    count = v->element_count;
  }
  const bool user_storage = v != nullptr && target.number >= kFirstUserVariable && v->type == type;
  VariablePayloadWriter writer(static_cast<uint32_t>(type), sizes,
                               16 + 4 * sizes.size() + static_cast<size_t>(count) * 8);
  for (int64_t i = first; i < first + count; ++i) {
    switch (type) {
      case VarType::kInteger:
        writer.AddInteger(user_storage ? v->integers[static_cast<size_t>(i)]
                                       : m.variables.ReadInteger(target.number, i));
        break;
      case VarType::kDecimal:
        writer.AddDecimal(user_storage ? v->decimals[static_cast<size_t>(i)]
                                       : m.variables.ReadDecimal(target.number, i));
        break;
      case VarType::kText: {
        const std::string* text = user_storage ? &v->texts[static_cast<size_t>(i)]
                                               : m.variables.ReadText(target.number, i);
        writer.AddText(text != nullptr ? std::string_view(*text) : std::string_view());
        break;
      }
      case VarType::kNone:
        break;
    }
  }
  return writer.Finish();
}

// Looks at the jobs that have finished since the last look: a block whose compression failed
// is emptied, and a failed write gives its blocks back to the memory slots emptied meanwhile.
void CollectFinishedJobs(SaveState& state) {
  while (!state.queued.empty() && state.thread.Finished(state.queued.front().first)) {
    SaveJob& job = *state.queued.front().second;
    if (job.compress_failed) {
      auto& slot = state.blocks[static_cast<size_t>(job.compress_slot)];
      if (slot == job.compress) slot.reset();
    }
    // As if the write had failed at once: unless memory was emptied again since (a later write or
    // a clear), the blocks go back where they were.
    if (job.write && job.error != 0 && job.emptying == state.emptyings) {
      for (size_t i = 0; i < job.blocks.size(); ++i) {
        if (job.blocks[i] && !job.blocks[i]->record.empty() && !state.blocks[i]) {
          state.blocks[i] = job.blocks[i];
        }
      }
    }
    job.compress.reset();
    job.blocks = {};
    state.queued.pop_front();
  }
}

// Ends a save command whose job has finished, as the command would have ended had it done the
// work itself: 0, or the result of the report.
int FinishSave(Machine& m, const SaveJob& job) {
  if (job.compress_failed) m.reports.MessageBox("", kCompressError);
  switch (job.error) {
    case 0:
      return 0;
    case kErrNoMemory:
      return m.reports.ReportLocated(kErrNoMemory, true);
    case kErrCannotWrite:
      return m.reports.ReportLocated(
          kErrCannotWrite, true,
          {ReportArg::Text(job.file_name), ReportArg::Int(job.system_error),
           ReportArg::Text(std::strerror(job.system_error))});
    default:
      return m.reports.ReportLocated(job.error, true, {ReportArg::Text(job.file_name)});
  }
}

// Makes the current process run the current command again in its next turn.
int WaitInCommand(Machine& m) {
  m.current_process()->program_counter = m.current_command();
  return -1;
}

// The save command's poll while its process waits for its job: 1 when the process is not
// waiting here (the command runs afresh), else the command's result.
int PollSave(Machine& m, SaveState& state) {
  ProcessRecord& p = *m.current_process();
  if (p.command_ticket == 0) return 1;
  const auto it = state.waits.find(p.command_ticket);
  if (it == state.waits.end() || it->second.command != m.current_command() ||
      it->second.script != p.script_number) {
    // The process was moved on while it waited: the job's result is nobody's any more.
    if (it != state.waits.end()) state.waits.erase(it);
    p.command_ticket = 0;
    return 1;
  }
  if (!state.thread.Finished(it->first)) return WaitInCommand(m);
  const std::shared_ptr<SaveJob> job = std::move(it->second.job);
  state.waits.erase(it);
  p.command_ticket = 0;
  return FinishSave(m, *job);
}

// Restores a variable from a variable block's payload; 0 or the result of the report.
int RestoreVariable(Machine& m, const VariableTarget& target, std::span<const uint8_t> payload) {
  VariablePayload p;
  if (!ReadVariablePayload(payload, &p)) {
    m.reports.MessageBox("", kLoadError);
    return 1;
  }
  const VarType type = m.variables.ReadType(target.number);
  if (p.type < 1 || p.type > 3) return m.reports.ReportLocated(kErrInternal, true);
  if (static_cast<VarType>(p.type) != type) {
    return m.reports.ReportLocated(kErrTypeMismatch, true, {ReportArg::Text(TypeName(type))});
  }
  if (p.dimension_count > kMaxLoadDimensions) return m.reports.ReportLocated(kErrInternal, true);
  if (p.data_size > kMaxVariableDataBytes) return m.reports.ReportLocated(kErrDataTooLarge, true);
  if (p.data.size() < p.data_size) {
    m.reports.MessageBox("", kLoadError);
    return 1;
  }
  const Variable* v = m.variables.Get(target.number);
  const int dimensions = v != nullptr ? v->dimension_count : 0;
  const bool whole = target.whole && dimensions > 0;
  if (static_cast<int>(p.dimension_count) != (whole ? dimensions : 0)) {
    return m.reports.ReportLocated(kErrDimensionCount, true);
  }
  if (whole) {
    for (int d = 0; d < dimensions; ++d) {
      if (p.sizes[static_cast<size_t>(d)] != static_cast<uint32_t>(v->sizes[d])) {
        return m.reports.ReportLocated(kErrDimensionSizes, true);
      }
    }
  }
  const int64_t first = whole ? 0 : target.element;
  const int64_t room = v != nullptr ? v->element_count - first : 1;
  if (type == VarType::kText) {
    size_t pos = 0;
    int64_t element = first;
    while (pos < p.data.size()) {
      if (p.data.size() - pos < 4) break;
      const uint32_t length = LoadU32(p.data.data() + pos);
      pos += 4;
      if (p.data.size() - pos < length) {
        m.reports.MessageBox("", kLoadError);
        return 1;
      }
      if (element - first >= room) return m.reports.ReportLocated(kErrDimensionSizes, true);
      const std::string_view text(reinterpret_cast<const char*>(p.data.data() + pos), length);
      if (m.variables.StoreText(target.number, element, text) != 0) return -1;
      pos += length;
      ++element;
    }
    return 0;
  }
  const int64_t items = static_cast<int64_t>(p.data.size() / 8);
  if (items > room) return m.reports.ReportLocated(kErrDimensionSizes, true);
  for (int64_t i = 0; i < items; ++i) {
    const uint8_t* item = p.data.data() + 8 * i;
    const uint64_t bits =
        static_cast<uint64_t>(LoadU32(item)) | (static_cast<uint64_t>(LoadU32(item + 4)) << 32);
    int rc;
    if (type == VarType::kInteger) {
      rc = m.variables.StoreNumber(target.number, first + i, static_cast<int64_t>(bits));
    } else {
      double value = 0;
      std::memcpy(&value, &bits, 8);
      rc = m.variables.StoreDecimal(target.number, first + i, value);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

}  // namespace

int SaveCommand(Machine& m, void* opaque) {
  SaveState& state = *static_cast<SaveState*>(opaque);
  CollectFinishedJobs(state);
  if (int rc = PollSave(m, state); rc != 1) return rc;
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  // 1. The layer, the variable and the file name.
  SavedLayerImage image;
  const bool layer_given = b.Given(kLayer);
  if (layer_given) {
    const std::string command(m.commands.Name(m.CurrentCommandNumber()));
    if (state.layers == nullptr) {
      return m.reports.ReportLocated(kErrLayerNotFound, true,
                                     {ReportArg::Text(command), ReportArg::Text(b.Text(kLayer))});
    }
    if (int rc = state.layers->FindImage(command, b.Text(kLayer), &image); rc != 0) return rc;
  }
  VariableTarget variable;
  if (const BoundArgument* a = b.Param(kVar); a != nullptr) variable = TargetOf(*a);
  std::string file_name;
  if (b.Given(kFile)) {
    if (int rc = CheckName(m, b.Text(kFile), &file_name); rc != 0) return rc;
  }
  // 2. The block: its payload is taken now; a large one is compressed on the save thread.
  auto job = std::make_shared<SaveJob>();
  if (b.Given(kBlock)) {
    const int64_t number = b.Value(kBlock);
    if (number >= 1 && number <= kBlockCount) {
      std::shared_ptr<SavedBlock>& slot = state.blocks[static_cast<size_t>(number - 1)];
      if (slot) return m.reports.ReportLocated(kErrBlockInUse, true, {ReportArg::Int(number)});
      auto block = std::make_shared<SavedBlock>();
      bool have_payload = false;
      try {
        if (layer_given) {
          block->payload =
              EncodeLayerPayload(image.record_image, image.width_px, image.height_px, image.pixels);
          block->kind = BlockKind::kLayer;
          have_payload = true;
        } else if (variable.number >= 0) {
          block->payload = VariablePayloadOf(m, variable);
          have_payload = true;
        }
      } catch (const std::bad_alloc&) {
        have_payload = false;
        m.reports.MessageBox("", kCompressError);
      }
      if (have_payload && block->payload.size() > kInlineCompressBytes) {
        slot = block;
        job->compress = std::move(block);
        job->compress_slot = static_cast<int>(number - 1);
      } else if (have_payload) {
        if (BuildBlockRecord(block->kind, block->payload, &block->record)) {
          std::vector<uint8_t>().swap(block->payload);
          slot = std::move(block);
        } else {
          m.reports.MessageBox("", kCompressError);
        }
      }
    }
  }
  // 3. The file: the memory blocks as they are now go into it, and are emptied.
  if (!file_name.empty()) {
    job->write = true;
    job->path = SaveFilePath(m, state, file_name);
    job->file_name = file_name;
    job->files = state.files;
    job->blocks = state.blocks;
    state.ClearBlocks();
    job->emptying = state.emptyings;
  }
  if (!job->compress && !job->write) return 0;
  const uint64_t ticket = state.thread.Submit(job);
  state.queued.emplace_back(ticket, job);
  if (job->write) state.last_write = ticket;
  ProcessRecord& p = *m.current_process();
  p.command_ticket = ticket;
  state.waits[ticket] = {std::move(job), m.current_command(), p.script_number};
  return WaitInCommand(m);
}

int LoadCommand(Machine& m, void* opaque) {
  SaveState& state = *static_cast<SaveState*>(opaque);
  // A file write still queued may be of this very file: wait for it.
  CollectFinishedJobs(state);
  if (state.last_write != 0 && !state.thread.Finished(state.last_write)) return WaitInCommand(m);
  if (m.BindArguments() != 0) return -1;
  const BoundArguments& b = m.bound;
  // 1. The layer, the file name, the file.
  const bool layer_given = b.Given(kLayer);
  const std::string_view layer_path = b.Text(kLayer);
  if (layer_given) {
    SavedLayerImage existing;
    const std::string command(m.commands.Name(m.CurrentCommandNumber()));
    if (state.layers == nullptr) {
      return m.reports.ReportLocated(kErrLayerNotFound, true,
                                     {ReportArg::Text(command), ReportArg::Text(layer_path)});
    }
    if (int rc = state.layers->FindImage(command, layer_path, &existing); rc != 0) return rc;
  }
  std::string file_name;
  if (int rc = CheckName(m, b.Text(kFile), &file_name); rc != 0) return rc;
  std::vector<uint8_t> file;
  if (state.files->ReadWhole(SaveFilePath(m, state, file_name), &file) != 0) {
    return m.reports.ReportLocated(kErrCannotOpen, true, {ReportArg::Text(file_name)});
  }
  // 2. Header and directory.
  SaveFileHeader header;
  if (int code = ReadSaveFileHeader(file, &header); code != 0) {
    return m.reports.ReportLocated(code, true, {ReportArg::Text(file_name)});
  }
  const int64_t number = b.Value(kBlock);
  const uint32_t offset =
      number >= 1 && number <= kBlockCount ? header.directory[static_cast<size_t>(number - 1)] : 0;
  if (offset == 0) {
    return m.reports.ReportLocated(kErrBlockNotInFile, true,
                                   {ReportArg::Text(file_name), ReportArg::Int(number)});
  }
  // 3. The entry: its block number, then the block record.
  BlockHeader block;
  const std::span<const uint8_t> bytes(file);
  if (bytes.size() < static_cast<size_t>(offset) + 4 + kBlockHeaderSize ||
      !ReadBlockHeader(bytes.subspan(static_cast<size_t>(offset) + 4), &block)) {
    m.reports.MessageBox("", kLoadError);
    return 1;
  }
  if (block.uncompressed_size > kLargestPayload) {
    m.reports.MessageBox("", kLoadMemoryError);
    return 1;
  }
  const size_t data_start = static_cast<size_t>(offset) + 4 + kBlockHeaderSize;
  std::vector<uint8_t> payload;
  bool inflated = false;
  try {
    inflated = data_start <= bytes.size() && bytes.size() - data_start >= block.compressed_size &&
               InflateBlock(bytes.subspan(data_start, block.compressed_size),
                            block.uncompressed_size, &payload);
  } catch (const std::bad_alloc&) {
    m.reports.MessageBox("", kLoadMemoryError);
    return 1;
  }
  if (!inflated) {
    m.reports.MessageBox("", kLoadError);
    return 1;
  }
  // 4. A layer.
  if (layer_given) {
    if (block.kind != static_cast<uint8_t>(BlockKind::kLayer)) {
      return m.reports.ReportLocated(kErrNotLayerBlock, true);
    }
    if (payload.size() < 8 || LoadU32(payload.data()) != kLayerRecordSize) {
      return m.reports.ReportLocated(kErrRecordSize, true);
    }
    if (payload.size() < 8 + kLayerRecordSize) {
      m.reports.MessageBox("", kLoadError);
      return 1;
    }
    const uint8_t* record = payload.data() + 8;
    const uint32_t width = LoadU32(record + kLayerWidthOffset);
    const uint32_t height = LoadU32(record + kLayerHeightOffset);
    const uint64_t pixel_bytes = static_cast<uint64_t>(width) * height * 4;
    // A layer cropped to no columns or no rows was saved empty and comes back empty.
    if (width > 8192 || height > 8192 || payload.size() - 8 - kLayerRecordSize < pixel_bytes) {
      m.reports.MessageBox("", kLoadError);
      return 1;
    }
    return state.layers->RestoreImage(
        layer_path, width, height,
        std::span<const uint8_t>(payload.data() + 8 + kLayerRecordSize, pixel_bytes));
  }
  // 5. A variable.
  if (block.kind != static_cast<uint8_t>(BlockKind::kVariable)) {
    return m.reports.ReportLocated(kErrNotVariableBlock, true);
  }
  const BoundArgument* a = b.Param(kVar);
  if (a == nullptr || a->target.number < 0) return 0;
  return RestoreVariable(m, TargetOf(*a), payload);
}

namespace {

// The process that waits in the save command for job `ticket`, or nullptr.
ProcessNode* WaitingProcess(ProcessNode& node, uint64_t ticket) {
  if (!node.is_group && node.record.command_ticket == ticket) return &node;
  for (ProcessNode* child = node.first_child; child != nullptr; child = child->next) {
    if (ProcessNode* found = WaitingProcess(*child, ticket)) return found;
  }
  return nullptr;
}

}  // namespace

void FinishSavesAtEnd(Machine& m, SaveState& state) {
  CollectFinishedJobs(state);
  for (auto& [ticket, waiting] : state.waits) {
    if (!waiting.job || !state.thread.Finished(ticket)) continue;
    ProcessNode* node = WaitingProcess(m.process_root(), ticket);
    if (node == nullptr) continue;  // moved on meanwhile: the result is nobody's
    // The report names the save command as if the process had finished it.
    m.SetCurrent(node, waiting.command);
    node->record.command_ticket = 0;
    FinishSave(m, *waiting.job);
  }
  state.waits.clear();
}

void InstallSaveCommands(Machine& m, SaveState& state) {
  m.SetHandler(Cmd::kSave, &SaveCommand, &state);
  m.SetHandler(Cmd::kLoad, &LoadCommand, &state);
  m.ports.memory_files = &state;
}

void SaveState::ClearMemoryFiles() {
  CollectFinishedJobs(*this);
  ClearBlocks();
}

}  // namespace talven
