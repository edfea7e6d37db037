#pragma once
// MAT1: a material's tile size and its three block-compressed maps (color
// BC1, normal BC5, roughness BC4), with the validator that the reader and
// the writer share.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

struct MaterialMap {
    uint32_t format = 1; // block format code: 1 BC1, 4 BC4, 5 BC5
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 0;
    std::vector<uint8_t> blocks; // the levels one after another
};

struct Material {
    float tileSize = 2.0f; // metres
    MaterialMap color;
    MaterialMap normal;
    MaterialMap roughness;
};

bool validateMaterial(const Material& material, std::string* error = nullptr);
bool loadMat1(const std::string& path, Material& out, std::string* error = nullptr);
bool readMat1(std::istream& in, Material& out, std::string* error = nullptr);
// Validates first; nothing is written for an invalid material.
bool saveMat1(const std::string& path, const Material& material, std::string* error = nullptr);
// The file's bytes, for a material that passed validateMaterial.
std::vector<uint8_t> encodeMat1(const Material& material);

} // namespace assets
