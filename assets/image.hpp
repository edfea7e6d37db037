#pragma once
// Any image stb_image can decode (PNG, JPEG, BMP, TGA, ...), as RGBA8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace assets {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // width x height x 4, rows from the top
};

// Larger images are refused before they are decoded.
constexpr int32_t kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// The record is left as it was on failure. Errors: "cannot open <path>",
// "<path>: <decoder's reason>".
bool loadImage(const std::string& path, Image& out, std::string* error = nullptr);
// The same from bytes in memory; the error is the reason alone.
bool decodeImage(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);

} // namespace assets
