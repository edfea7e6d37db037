/*
 * Reads and writes STR1 files: a tag, the star count, the field's radius, then four floats per
 * star. validStar is the one rule for a star, applied by the reader after loading and by
 * validateStarField before saving. The radius passes through both ways without a check.
 */
#include "assets/star_catalogue.hpp"

#include "assets/asset_io.hpp"

#include <algorithm>
#include <cmath>

namespace assets {

namespace {
static_assert(sizeof(Star) == 16);
// Slightly above pi / 2 (about 1.570796), so a star at a pole still passes after float rounding.
constexpr float kMaxDeclination = 1.5708f;
} // namespace

bool validStar(const Star& s) {
    return std::isfinite(s.rightAscension) && std::isfinite(s.declination) && std::isfinite(s.magnitude) &&
           std::isfinite(s.tint) && std::fabs(s.declination) <= kMaxDeclination;
}

bool readStr1(std::istream& in, StarField& out, std::string* error) {
    out = StarField{};
    if (!readMagic(in, "STR1")) return setError(error, "not an STR1 file");
    uint32_t count = 0;
    float radius = 0.0f;
    if (!readU32(in, count) || !readF32(in, radius)) return setError(error, "truncated header");
    if (count > kStr1MaxStars) return setError(error, "bad star count");
    std::vector<Star> stars;
    // Stars are taken as whole 16-byte records, so the order of Star's fields is the file's order;
    // the size assertion above guards against padding.
    if (!readRecords(in, count, stars)) return setError(error, "truncated stars");
    if (!atEnd(in)) return setError(error, "extra bytes after the stars");
    if (!std::all_of(stars.begin(), stars.end(), validStar)) return setError(error, "bad star");
    // Until here the output holds the defaults, which is what a caller sees after any failure.
    out.radius = radius;
    out.stars = std::move(stars);
    return true;
}

bool loadStr1(const std::string& path, StarField& out, std::string* error) {
    return loadWith(path, out, error, readStr1);
}

bool validateStarField(const StarField& field, std::string* error) {
    if (field.stars.size() > kStr1MaxStars) return setError(error, "bad star count");
    if (!std::all_of(field.stars.begin(), field.stars.end(), validStar)) return setError(error, "bad star");
    return true;
}

std::vector<uint8_t> encodeStr1(const StarField& field) {
    ByteWriter w;
    w.tag("STR1");
    w.u32(static_cast<uint32_t>(field.stars.size()));
    w.f32(field.radius);
    // Written field by field in the order the reader's records expect; changing one side means
    // changing the other.
    for (const Star& s : field.stars) {
        w.f32(s.rightAscension);
        w.f32(s.declination);
        w.f32(s.magnitude);
        w.f32(s.tint);
    }
    return w.data();
}

bool saveStr1(const std::string& path, const StarField& field, std::string* error) {
    if (!validateStarField(field, error)) return false;
    return saveWhole(path, encodeStr1(field), error);
}

} // namespace assets
