#pragma once
// STR1: a star catalogue, the star field the sky draws.
#include "assets/star.hpp"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace assets {

constexpr uint32_t kStr1MaxStars = 10000000;

// A star the sky can place: four finite values, |declination| <= 1.5708.
bool validStar(const Star& star);

// A failed read leaves the field empty (radius 2000, no stars).
bool loadStr1(const std::string& path, StarField& out, std::string* error = nullptr);
bool readStr1(std::istream& in, StarField& out, std::string* error = nullptr);
// Refuses (and writes nothing for) a field the reader would refuse.
bool saveStr1(const std::string& path, const StarField& field, std::string* error = nullptr);
bool validateStarField(const StarField& field, std::string* error = nullptr);
std::vector<uint8_t> encodeStr1(const StarField& field);

} // namespace assets
