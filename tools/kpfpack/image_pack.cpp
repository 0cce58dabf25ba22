// Image packs: frames are checked with the player's own JPEG decoder before they are written, and
// the written pack is read back through the player's reader, so what kpfpack writes the player
// shows.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "graphics/image/image.h"
#include "graphics/image/image_pack.h"
#include "kpfpack.h"

namespace talven::kpfpack {

namespace {

// Turns JPEG files into frames, frames into a pack, and tests the result. CollectImageFrames
// settles the paths first, then reads each file and passes its bytes to CheckImageFrame.
// WriteImagePack does no checking of its own, so its frames should come from there; CheckImagePack
// then decodes the finished bytes again. A folder's alpha files are told apart by their inner
// extension: "a.alpha.jpg" has the stem "a.alpha", whose extension is ".alpha".
bool IsAlphaName(const std::filesystem::path& path) {
  return path.stem().extension() == ".alpha";
}

}  // namespace

std::vector<uint8_t> WriteImagePack(const std::vector<ImageFrame>& frames, bool has_alpha,
                                    const int32_t values[3]) {
  std::vector<ImagePackSource> sources;
  for (const ImageFrame& f : frames) sources.push_back({f.colour, f.alpha});
  return BuildImagePack(sources, has_alpha, {values[0], values[1], values[2]});
}

bool CheckImageFrame(std::span<const uint8_t> stream, int* width, int* height) {
  // A frame must start like a JPEG file, not merely decode to something: libjpeg would
  // otherwise accept a stream that only happens to hold a start-of-image marker further in.
  if (stream.size() < 3 || stream[0] != 0xFF || stream[1] != 0xD8 || stream[2] != 0xFF) {
    return false;
  }
  Image image;
  // `width` and `height` are set only when decoding succeeds; on false they keep the caller's
  // values.
  if (DecodeJpeg(stream, &image) != 0) return false;
  *width = image.width;
  *height = image.height;
  return true;
}

bool CollectImageFrames(const std::vector<std::filesystem::path>& inputs, bool has_alpha,
                        std::vector<ImageFrame>* frames, std::vector<std::string>* warnings,
                        std::string* error) {
  // Parallel lists: with alpha, alpha_files[i] belongs to colour_files[i]; without it, alpha_files
  // stays empty and is not indexed.
  std::vector<std::filesystem::path> colour_files;
  std::vector<std::filesystem::path> alpha_files;
  std::error_code ec;
  if (inputs.size() == 1 && std::filesystem::is_directory(inputs[0], ec)) {
    std::vector<std::filesystem::path> files;
    if (!ListFolderFiles(inputs[0], false, &files, warnings, error)) return false;
    // A folder is listed in no fixed order, so sorting is what fixes the frame numbers. Names
    // compare as text: "10.jpg" comes before "2.jpg".
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      // Alpha files are left out even when `has_alpha` is false, so none of them becomes a colour
      // frame by mistake.
      if (!IsAlphaName(file)) colour_files.push_back(file);
    }
    if (has_alpha) {
      for (const auto& file : colour_files) {
        std::filesystem::path alpha = file;
        // "a.jpg" looks for "a.alpha.jpg" in the same folder.
        alpha.replace_filename(file.stem().string() + ".alpha" + file.extension().string());
        if (!std::filesystem::is_regular_file(alpha)) {
          *error = "frame " + file.filename().string() + " has no alpha stream " +
                   alpha.filename().string();
          return false;
        }
        alpha_files.push_back(alpha);
      }
    }
  } else {
    for (size_t i = 0; i < inputs.size(); i += has_alpha ? 2 : 1) {
      colour_files.push_back(inputs[i]);
      if (has_alpha) alpha_files.push_back(inputs[i + 1]);
    }
  }
  if (colour_files.empty()) {
    *error = "no frames";
    return false;
  }
  // Cleared only once the paths are settled. An error in the loop leaves the frames read before it
  // in the list, so it is complete only when the result is true.
  frames->clear();
  for (size_t i = 0; i < colour_files.size(); ++i) {
    ImageFrame frame;
    int width = 0, height = 0;
    if (!ReadRegularFile(colour_files[i], &frame.colour, error)) return false;
    if (!CheckImageFrame(frame.colour, &width, &height)) {
      *error = colour_files[i].string() + " is not a JPEG file the player can decode";
      return false;
    }
    if (has_alpha) {
      int alpha_width = 0, alpha_height = 0;
      if (!ReadRegularFile(alpha_files[i], &frame.alpha, error)) return false;
      if (!CheckImageFrame(frame.alpha, &alpha_width, &alpha_height)) {
        *error = alpha_files[i].string() + " is not a JPEG file the player can decode";
        return false;
      }
      if (alpha_width != width || alpha_height != height) {
        *error =
            alpha_files[i].string() + " is not the size of its frame " + colour_files[i].string();
        return false;
      }
    }
    frames->push_back(std::move(frame));
  }
  return true;
}

bool CheckImagePack(std::span<const uint8_t> pack, std::string* error) {
  ImagePackSlot slot;
  // Adopt is given a vector of its own, so the caller's bytes are copied and the pack being tested
  // is not changed.
  if (!slot.Adopt(std::vector<uint8_t>(pack.begin(), pack.end()))) {
    *error = "the frame table does not fit the file";
    return false;
  }
  Image image;
  for (int i = 0; i < slot.frame_count(); ++i) {
    if (slot.ShowFrame(i, &image) != 0) {
      *error = "frame " + std::to_string(i) + " does not decode";
      return false;
    }
  }
  return true;
}

}  // namespace talven::kpfpack
