// The layer commands of the script language and the state they share:
//    1 layer             create a layer or group, load its image, set its properties
//    2 layer_effect      copy, fill, filter, paste, trim, resize and exchange layers
//    3 layer_delete      delete a layer or a group with everything below it
//    4 layer_info        read one property or pixel of a layer into a variable
//   91 layer_frame       load an image pack and show one of its frames in a layer
//   92 layer_frame_release
// plus the header counts of the last image pack for the file header query (93, the machine's
// image header port) and system value 106, the current layer path prefix (readable and writable).
//
// Two ports reach the subsystems above: LayerHost (the graphics subsystem: composition, the
// windows' screens, image-load timing) and TextDrawer (the text subsystem: the layer effect's
// text). Each has a null implementation here for tests of the commands alone.
//
// Handlers name their parameters through the catalogue (ParamIndex). Where a parameter takes an
// assignment operator, '=' stores the value as bound, '+' adds (limited to the
// upper bound when there is one), '-' subtracts (limited to the lower bound), '*' and '/' stay
// within both bounds, and a zero divisor leaves the value as it was. Arithmetic wraps in 64 bits.
//
// Every error is a located report naming the command; nearly all are fatal (the image loader's
// and the layer tree's own reports keep their own stop flags).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/engine_random.h"
#include "core/worker_set.h"
#include "graphics/image/image.h"
#include "graphics/image/image_pack.h"
#include "graphics/layers/layer_tree.h"
#include "vm/ports.h"
#include "vm/variables.h"

namespace talven {

class Machine;
class ResourceLoader;

// Error numbers of the layer commands.
constexpr int kErrLayerNoOrder = 100240;          // a new image layer without an order
constexpr int kErrLayerSizeIncomplete = 100243;   // width without height (or the reverse)
constexpr int kErrLayerSizeWithoutFile = 100244;  // an image layer resized without a file
constexpr int kErrLayerMissing = 101230;          // properties for a layer that does not exist
constexpr int kErrLayerNotImage = 101250;         // a path that names no image layer
constexpr int kErrLayerGroupFile = 101280;        // a file or a share for a group
constexpr int kErrEffectRectangle = 101281;       // rectangle given with an exchange (101281..4)
constexpr int kErrEffectDestGroup = 101291;       // an effect destination that names a group
constexpr int kErrLayerInfoPoint = 101295;        // a layer colour query without its point
constexpr int kErrEffectCopyNoDest = 101296;
constexpr int kErrEffectSwapNoDest = 101297;
constexpr int kErrEffectPasteNoDest = 101298;

// Memory for the pictures the layer command loads, so that a picture is decoded where it is
// drawn from. A layer whose buffer already has the picture's size gets the picture straight into
// that buffer (after a failed decode the engine quits, whatever the buffer then holds); any other
// picture goes into a spare buffer, which then changes places with the layer's own, and the
// buffer the layer gave up serves the next picture of its size.
class LayerPictureStore final : public PixelStore {
 public:
  // The layer the next picture is for.
  void Aim(LayerRecord& record) {
    record_ = &record;
    in_place_ = false;
  }
  // A buffer of the layer allocation size (spare row and pixel zero).
  uint32_t* Reserve(int32_t width, int32_t height) override;
  // Gives the layer aimed at the picture just decoded: its pixels, `image`'s size and has-alpha
  // flag.
  void Deliver(const Image& image);
  // Forgets the layer aimed at (after a failed load).
  void Drop() {
    record_ = nullptr;
    in_place_ = false;
  }

 private:
  LayerRecord* record_ = nullptr;  // not owned
  bool in_place_ = false;
  PixelBuffer spare_;
};

// What the layer commands need of the graphics subsystem that owns the tree.
struct LayerHost {
  virtual ~LayerHost() = default;
  // Composes `group` at once as a nested group (after its canvas was reallocated, or before an
  // effect reads it). 0, or -1 after a report.
  virtual int ComposeNow(LayerNode& group) = 0;
  // The screen group of window 0-3 (nullptr when it has none).
  virtual LayerNode* ScreenGroup(int window) = 0;
  // Called after every image loaded into a layer (the frame pacing restarts its reference).
  virtual void ImageLoaded() = 0;
};

// Nothing is composed, no window has a screen, image loads go unnoticed.
struct NullLayerHost final : LayerHost {
  int ComposeNow(LayerNode& /*group*/) override { return 0; }
  LayerNode* ScreenGroup(int /*window*/) override { return nullptr; }
  void ImageLoaded() override {}
};

// The layer effect's text, drawn by the text subsystem.
struct TextDrawer {
  virtual ~TextDrawer() = default;
  // Selects font slot `slot` and draws `text` onto `layer` from (x, y) with dilation `dilation`,
  // character by character without line breaks. False when no text can be drawn at all (the
  // command then reports that it is not available).
  virtual bool DrawText(LayerRecord& layer, int64_t slot, std::string_view text, int32_t x,
                        int32_t y, int32_t dilation) = 0;
  // Selects font slot `slot` again (slot 0 after an effect call without a selector).
  virtual void SelectFont(int64_t slot) = 0;
};

// No text subsystem: the text effect is reported as not available.
struct NullTextDrawer final : TextDrawer {
  bool DrawText(LayerRecord& /*layer*/, int64_t /*slot*/, std::string_view /*text*/, int32_t /*x*/,
                int32_t /*y*/, int32_t /*dilation*/) override {
    return false;
  }
  void SelectFont(int64_t /*slot*/) override {}
};

// The commands' state; it is also the machine's image header port.
struct GraphicsCommandState : public SystemVariableSource, public ImageHeaderPort {
  GraphicsCommandState(LayerTree& layer_tree, ResourceLoader& resource_loader)
      : tree(layer_tree), loader(resource_loader) {}

  LayerTree& tree;                  // not owned
  ResourceLoader& loader;           // not owned
  ImagePackSlot pack;               // the image pack of layer_frame
  Image scratch;                    // decoded pictures on their way into a layer
  LayerPictureStore picture_store;  // the pixels of pictures loaded by the layer command

  WorkerSet* workers = nullptr;    // scaled copies run on them; unset: no scaled copies
  EngineRandom* random = nullptr;  // the engine's generator (scatter); unset: no scatter
  // The engine settings allow SSE routines (kxcfg.dat): only then does the four-sample reduction
  // average in the rounded chain of the vector pixel operations, when those are active.
  bool use_sse = true;

  // The ports (not owned): the graphics subsystem's, and the text drawer the text subsystem sets
  // (the graphics subsystem fails start-up without one).
  LayerHost* host = nullptr;
  TextDrawer* text = nullptr;

  // System value 106: the current layer path prefix.
  bool GetText(int number, int64_t element, std::string* value) override;
  bool SetText(int number, int64_t element, std::string_view value) override;

  // ImageHeaderPort: the header counts of the image pack.
  int64_t HeaderCount(int selector) override { return pack.header_value(selector); }
};

// Installs the six handlers, `state` as the machine's image header port (command 93) and the
// source of system value 106. `state` must outlive the machine's use of them.
void InstallGraphicsCommands(Machine& m, GraphicsCommandState& state);

// The assignment operators of the layer commands on a 64-bit value with optional bounds.
int64_t ApplyLayerOperator(uint8_t op, int64_t old_value, int64_t value,
                           std::optional<int64_t> low = std::nullopt,
                           std::optional<int64_t> high = std::nullopt);

// Handlers (exposed for tests).
int LayerCommand(Machine& m, void* state);              // 1
int LayerEffectCommand(Machine& m, void* state);        // 2
int LayerDeleteCommand(Machine& m, void* state);        // 3
int LayerInfoCommand(Machine& m, void* state);          // 4
int LayerFrameCommand(Machine& m, void* state);         // 91
int LayerFrameReleaseCommand(Machine& m, void* state);  // 92

}  // namespace talven
