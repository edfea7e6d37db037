/*
 * Gives the game a plain two-float vector with by-value arithmetic, length and distance, and a
 * finiteness test.
 */
#pragma once

#include <cmath>

namespace game {

// A horizontal position or direction in wreck coordinates.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    // Compares exactly, with no tolerance; a NaN component makes a vector unequal even to itself.
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
// Does not check s: dividing by zero gives infinities or NaN.
inline Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
inline Vec2& operator+=(Vec2& a, Vec2 b) { a = a + b; return a; }

inline float dot(Vec2 a, Vec2 b) {
    float xx = a.x * b.x;
    float yy = a.y * b.y;
    return xx + yy;
}

inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
inline float distance(Vec2 a, Vec2 b) { return length(a - b); }

inline bool isFinite(Vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }

}  // namespace game
