// Fuzz target: one asset reader (chosen by VN_FUZZ_READER) on arbitrary
// bytes must refuse or read, never read outside its input, allocate what the
// input does not hold, or crash. The first input byte picks how the bytes
// are fed: as they are, behind the format's tag, or as patches over a small
// valid file, so that mutations reach past the tag and the header.
#include "assets/asset_io.hpp"
#include "assets/image.hpp"
#include "assets/material_file.hpp"
#include "assets/model_set.hpp"
#include "assets/png.hpp"
#include "assets/skinned_mesh.hpp"
#include "assets/sky_map_file.hpp"
#include "assets/star_catalogue.hpp"
#include "assets/static_mesh.hpp"
#include "assets/texture_file.hpp"
#include "assets/star.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace assets;

// Indexed by reader number, so the order must match the cases in sample() and run(). Four bytes
// are taken from each entry; the last is the start of the PNG signature.
const char* const kTags[] = {"FAT1", "MAT1", "SKM1", "FXSH", "SMC2", "FMS3", "ZMB1", "STR1", "\x89PNG"};

// Builds the small file that gets patched. Formats with an encoder here use it, and the others are
// written field by field in file order.
std::vector<uint8_t> sample(int reader) {
    ByteWriter b;
    switch (reader) {
    case 0:
        b.tag("FAT1");
        b.u32(2);
        b.u32(2);
        b.u32(2);
        for (int i = 0; i < 20; ++i) b.u32(0x01020304u * uint32_t(i));
        return b.data();
    case 1: {
        Material m;
        auto map = [](uint32_t f, uint32_t w, uint32_t h, uint32_t mips) {
            MaterialMap x;
            x.format = f;
            x.width = w;
            x.height = h;
            x.mipCount = mips;
            // The payload is sized from the same format, sides and level count as the header
            // fields, so the three maps agree with themselves. The 8 x 4 colour map has 2 + 1 + 1
            // + 1 blocks of 8 bytes, 40 in all.
            x.blocks.assign(blockChainBytes(f, w, h, mips), 0x5A);
            return x;
        };
        m.color = map(1, 8, 4, fullMipCount(8, 4));
        m.normal = map(5, 4, 4, 1);
        m.roughness = map(4, 4, 8, 2);
        return encodeMat1(m);
    }
    case 2: {
        SkyMap s;
        s.width = 4;
        s.height = 2;
        s.mipCount = 3;
        // 4 x 2, 2 x 1 and 1 x 1 texels: 8 + 2 + 1 = 11.
        s.texels.assign(11, 9);
        return encodeSkm1(s);
    }
    case 3:
        b.tag("FXSH");
        b.u32(3);
        b.u32(2);
        b.u32(0);
        b.u32(4);
        // One byte for each texel of the 3 x 2 grid.
        for (int i = 0; i < 6; ++i) b.bytes("\x11", 1);
        return b.data();
    case 4: {
        StaticMesh m;
        m.vertices.resize(3);
        m.indices = {0, 1, 2, 2, 1, 0};
        m.markers.push_back({"bow", 1, {1, 2, 3}, {0, 0, 1}});
        // Having groups makes the encoder write SMC2, which matches the tag table. The two ranges
        // split the six indices without overlap.
        m.groups = {{"hull", 0, 3}, {"deck", 3, 3}};
        return encodeSmc(m);
    }
    case 5:
        b.tag("FMS3");
        b.u32(1);
        b.name("crate", 24);
        b.f32(1.0f);
        b.f32(0.5f);
        // One part with one vertex and three indices: eleven floats for the wide vertex, three
        // indices of 0, then one solid of five floats.
        b.u32(1);
        b.u32(1);
        b.u32(3);
        for (int i = 0; i < 11; ++i) b.f32(0.5f);
        for (uint32_t i = 0; i < 3; ++i) b.u32(0);
        b.u32(1);
        for (int i = 0; i < 5; ++i) b.f32(1.0f);
        return b.data();
    case 6:
        b.tag("ZMB1");
        b.u32(2);
        b.u32(3);
        b.u32(1);
        b.u32(1);
        // Each vertex is 36 bytes of floats, 4 bone bytes and 16 bytes of weights, 56 together.
        for (int v = 0; v < 2; ++v) {
            for (int i = 0; i < 9; ++i) b.f32(0.25f);
            b.u32(0x00010203u);
            for (int i = 0; i < 4; ++i) b.f32(0.25f);
        }
        for (uint32_t i = 0; i < 3; ++i) b.u32(i % 2);
        b.name("idle", 16);
        b.u32(1);
        b.f32(0.1f);
        b.u32(1);
        // One frame times one bone times 12 floats.
        for (int i = 0; i < 12; ++i) b.f32(1.0f);
        // The optional chunks go in the order NAME, HEAD, REGN, with one name, one head position
        // and one region byte per vertex.
        b.tag("NAME");
        b.u32(1);
        b.name("head", 32);
        b.tag("HEAD");
        b.vec3({0, 1, 2});
        b.tag("REGN");
        b.bytes("\x01\x02", 2);
        return b.data();
    case 7: {
        assets::StarField f;
        f.stars = {{0.5f, 0.1f, 2.0f, 0.0f}, {1.5f, -0.2f, 4.0f, 0.3f}};
        return encodeStr1(f);
    }
    default: {
        const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        return encodePng(rgb, 2, 2);
    }
    }
}

// A refusal is a fine outcome. When a reader reports success, its record must keep the promises
// its users rely on, and a broken one traps so that the fuzzer records the input.
void run(int reader, const std::vector<uint8_t>& bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()), std::ios::binary);
    std::string error;
    switch (reader) {
    case 0: { Texture t; if (readFat1(in, t, &error) && t.pixels.size() != rgbaChainBytes(t.width, t.height, t.mipCount)) __builtin_trap(); break; }
    case 1: { Material m; if (readMat1(in, m, &error) && !validateMaterial(m)) __builtin_trap(); break; }
    case 2: { SkyMap s; if (readSkm1(in, s, &error) && !s.consistent()) __builtin_trap(); break; }
    case 3: { GridImage g; if (readFxsh(in, g, &error) && g.texels.size() != size_t(g.width) * g.height) __builtin_trap(); break; }
    case 4: {
        StaticMesh m;
        if (readSmc(in, m, &error)) {
            if (!validateSmc(m)) __builtin_trap();
            // Checks the indices directly as well, so the result doesn't rest on validateSmc
            // alone.
            for (uint32_t i : m.indices)
                if (i >= m.vertices.size()) __builtin_trap();
        }
        break;
    }
    // No property is checked for this format; the run only looks for crashes and sanitizer
    // reports.
    case 5: { ModelSet s; readFms(in, s, &error); break; }
    case 6: {
        SkinnedMesh m;
        if (readZmb1(in, m, &error))
            for (const Animation& a : m.animations)
                if (a.transforms.size() != size_t(a.frameCount) * m.boneCount * 12) __builtin_trap();
        break;
    }
    case 7: { assets::StarField f; if (readStr1(in, f, &error) && !validateStarField(f)) __builtin_trap(); break; }
    default: {
        Image image;
        // The image decoder takes memory instead of a stream, and its pixels are four bytes each.
        if (decodeImage(bytes.data(), bytes.size(), image, &error) &&
            image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
            __builtin_trap();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fixed at compile time, so each build of this target fuzzes one format.
    constexpr int reader = VN_FUZZ_READER;
    // The mode is taken from the first byte, so there has to be one.
    if (size == 0) return 0;
    std::vector<uint8_t> bytes;
    switch (data[0] % 3) {
    case 0: bytes.assign(data + 1, data + size); break;
    case 1:
        bytes.assign(kTags[reader], kTags[reader] + 4);
        bytes.insert(bytes.end(), data + 1, data + size);
        break;
    default: {
        // Patches of (offset, value) over the sample, then an optional cut.
        static const std::vector<uint8_t> base = sample(reader);
        // The sample is built once and copied for each input, because the patches below change it.
        bytes = base;
        size_t i = 1;
        for (; i + 2 < size; i += 3) {
            // The offset is low byte first and wraps at size + 1, so one value past the end is
            // possible and means append. With 100 bytes, offset 272 becomes 272 % 101 = 70.
            const size_t at = (size_t(data[i]) | size_t(data[i + 1]) << 8) % (bytes.size() + 1);
            if (at == bytes.size()) bytes.push_back(data[i + 2]);
            else bytes[at] = data[i + 2];
        }
        // Up to two bytes remain after the patches. If the first is odd it cuts the file to that
        // many 256ths: 129 turns 100 bytes into 50. The result is always shorter than the patched
        // file, which exercises the truncation paths.
        if (i < size && data[i] & 1) bytes.resize(bytes.size() * data[i] / 256);
        break;
    }
    }
    run(reader, bytes);
    return 0;
}
