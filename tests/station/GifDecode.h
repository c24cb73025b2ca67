#pragma once
// Decodes a GIF held in memory with giflib (an independent reader) into its
// palette and pixel indices.
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvia::test {

struct DecodedGif {
  bool ok = false;
  std::string error;
  int width = 0;
  int height = 0;
  int palette_size = 0;
  std::vector<std::uint8_t> palette;  // r, g, b per entry
  std::vector<std::uint8_t> pixels;   // palette indices, row by row
};

inline DecodedGif DecodeGif(const std::vector<std::uint8_t>& bytes) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  auto read = [](GifFileType* gif, GifByteType* out, int size) -> int {
    auto* r = static_cast<Reader*>(gif->UserData);
    std::size_t n = std::min<std::size_t>(size, r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
  };
  DecodedGif result;
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read, &error);
  if (!gif) {
    result.error = GifErrorString(error);
    return result;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) {
    result.error = gif->Error ? GifErrorString(gif->Error) : "no single image";
    DGifCloseFile(gif, &error);
    return result;
  }
  const SavedImage& image = gif->SavedImages[0];
  result.width = image.ImageDesc.Width;
  result.height = image.ImageDesc.Height;
  result.pixels.assign(image.RasterBits, image.RasterBits + result.width * result.height);
  if (gif->SColorMap) {
    result.palette_size = gif->SColorMap->ColorCount;
    for (int i = 0; i < result.palette_size; ++i) {
      result.palette.push_back(gif->SColorMap->Colors[i].Red);
      result.palette.push_back(gif->SColorMap->Colors[i].Green);
      result.palette.push_back(gif->SColorMap->Colors[i].Blue);
    }
  }
  result.ok = true;
  DGifCloseFile(gif, &error);
  return result;
}

}  // namespace norvia::test
