#include "assets/image.hpp"

#include "assets/asset_io.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

namespace assets {

namespace {

bool sizeAllowed(int w, int h) {
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide &&
           int64_t(w) * h <= kMaxImagePixels;
}

std::string tooLarge(int w, int h) {
    return "image too large (" + std::to_string(w) + " x " + std::to_string(h) + ", at most " +
           std::to_string(kMaxImageSide) + " a side and " + std::to_string(kMaxImagePixels) + " pixels)";
}

// Every chunk of a PNG within the bytes there are. The decoder grows its
// buffer to what a chunk claims before reading it, so a damaged length costs
// gigabytes before the missing data is noticed.
bool pngChunksFit(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return true; // not a PNG: the decoder judges
    size_t at = 8;
    while (size - at >= 8) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                                uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        if (length > size - at - 8) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 8 + size_t(length);
        if (size - at < 4) return true; // no room for the check value: the decoder judges
        at += 4;
    }
    return true;
}

} // namespace

bool decodeImage(const uint8_t* data, size_t size, Image& out, std::string* error) {
    if (size > size_t(INT_MAX)) return setError(error, "file too large");
    const int length = static_cast<int>(size);
    static const uint8_t none = 0;
    if (!data) data = &none;
    if (!pngChunksFit(data, size)) return setError(error, "corrupt PNG (a chunk runs past the end of the file)");
    // Ask for the size first, so a header claiming a huge image costs nothing.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data, length, &w, &h, &channels) && !sizeAllowed(w, h))
        return setError(error, tooLarge(w, h));
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, length, &w, &h, &channels, 4), stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return setError(error, reason ? reason : "unreadable image");
    }
    if (!sizeAllowed(w, h)) return setError(error, tooLarge(w, h));
    out.width = w;
    out.height = h;
    out.pixels.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    return true;
}

bool loadImage(const std::string& path, Image& out, std::string* error) {
    std::ifstream in;
    if (!openInput(path, in)) return setError(error, "cannot open " + path);
    std::vector<uint8_t> bytes;
    const uint64_t size = bytesLeft(in);
    if (size > uint64_t(INT_MAX)) return setError(error, path + ": file too large");
    if (!readBytes(in, size, bytes)) return setError(error, "cannot open " + path);
    std::string reason;
    if (!decodeImage(bytes.data(), bytes.size(), out, &reason))
        return setError(error, path + ": " + (reason.empty() ? std::string("unreadable image") : reason));
    return true;
}

} // namespace assets
