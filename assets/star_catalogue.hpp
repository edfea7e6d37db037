#pragma once
// STR1: a star catalogue, the star field the sky draws.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace render {
struct StarField;
struct Star;
} // namespace render

namespace assets {

constexpr uint32_t kStr1MaxStars = 10000000;

// A star the sky can place: four finite values, |declination| <= 1.5708.
bool validStar(const render::Star& star);

// A failed read leaves the field empty (radius 2000, no stars).
bool loadStr1(const std::string& path, render::StarField& out, std::string* error = nullptr);
bool readStr1(std::istream& in, render::StarField& out, std::string* error = nullptr);
// Refuses (and writes nothing for) a field the reader would refuse.
bool saveStr1(const std::string& path, const render::StarField& field, std::string* error = nullptr);
bool validateStarField(const render::StarField& field, std::string* error = nullptr);
std::vector<uint8_t> encodeStr1(const render::StarField& field);

} // namespace assets
