#pragma once
// SKM1: the 8-bit sky map with its mip chain, as a file.
#include "assets/sky_map.hpp"

#include <istream>
#include <string>

namespace assets {

bool loadSkm1(const std::string& path, SkyMap& out, std::string* error = nullptr);
bool readSkm1(std::istream& in, SkyMap& out, std::string* error = nullptr);
// Checks the map first; nothing is written when it is not a valid SKM1.
bool saveSkm1(const std::string& path, const SkyMap& map, std::string* error = nullptr);
bool validateSkyMap(const SkyMap& map, std::string* error = nullptr);
// The file's bytes, for a map that passed validateSkyMap.
std::vector<uint8_t> encodeSkm1(const SkyMap& map);

} // namespace assets
