#pragma once
// The sky model: from an hour of day to where the sun, moon, celestial pole
// and planets stand in world space, how bright the sky is, and the light
// and sky colours from day through twilight to a moonlit night.
// Positional astronomy is done in double precision, colours in float.
#include <glm/glm.hpp>

#include <cstdint>

namespace render {

struct SkyParams {
    float latitude = 41.0f;    // degrees north
    float dayOfYear = 354.0f;  // days since 0 h on 1 January
    float moonAge = 11.0f;     // days since new moon at hour 0
    glm::vec3 north{0.0f, 0.0f, -1.0f};
    int32_t year = 0;          // 0 or less: no planets
};

// What the renderer uses: a fixed place and date, only the hour varies.
SkyParams rendererSkyParams();

struct PlanetSlot {
    float rightAscension = 0.0f; // degrees, 0 to 360
    float declination = 0.0f;    // degrees
    float magnitude = 99.0f;
    float tint = 0.8f;
};
static_assert(sizeof(PlanetSlot) == 16);

struct SkyFrame {
    glm::vec3 sunDir{0.0f, 1.0f, 0.0f};
    glm::vec3 moonDir{0.0f, -1.0f, 0.0f};
    float moonIllumination = 1.0f;
    glm::vec3 celestialX{1.0f, 0.0f, 0.0f};
    glm::vec3 celestialY{0.0f, 1.0f, 0.0f};
    glm::vec3 celestialPole{0.0f, 0.0f, 1.0f};
    glm::vec3 celestialPole2{0.0f, 1.0f, 0.0f};
    PlanetSlot planets[6];
};
static_assert(sizeof(SkyFrame) == 172);

struct SkyLight {
    glm::vec3 sunDir{0.0f};      // L0..L2
    glm::vec3 moonDir{0.0f};     // L3..L5
    glm::vec3 keyDir{0.0f};      // L6..L8
    glm::vec3 keyColor{0.0f};    // L9..L11
    glm::vec3 ambient{0.0f};     // L12..L14
    glm::vec3 fog{0.0f};         // L15..L17
    glm::vec3 zenith{0.0f};      // L18..L20
    glm::vec3 horizon{0.0f};     // L21..L23
    float sunVisibility = 0.0f;  // L24
    float moonVisibility = 0.0f; // L25
    float night = 0.0f;          // L26
    float keyFactorA = 0.0f;     // L27: 0 sun, 0.4 moon
    float keyFactorB = 0.0f;     // L28: 1 sun, 0.25 moon
};
static_assert(sizeof(SkyLight) == 29 * 4);

struct SkyColors {
    float sunStrength = 1.25f;
    float moonStrength = 0.16f;
    float nightScale = 0.8f;
    float skyNightScale = 0.5f;
    float fogNightScale = 0.25f;
    float moonKeyB = 0.25f;
    float moonKeyA = 0.4f;
    glm::vec3 nightZenith{0.003f, 0.005f, 0.014f};
    glm::vec3 nightHorizon{0.01f, 0.014f, 0.028f};
    glm::vec3 nightAmbient{0.01f, 0.014f, 0.03f};
    glm::vec3 nightFog{0.006f, 0.009f, 0.016f};
    glm::vec3 moonlight{0.35f, 0.45f, 0.7f};
    float moonAmbientShare = 0.12f;
};
static_assert(sizeof(SkyColors) == 23 * 4);

struct SkyBodyParams {
    float p[11] = {1.9f, 1.7f, 4.0f, 0.0f, 0.5f, 6.0f, 1.0f, 0.39f, 0.05f, 0.28f, 1500000.0f};
};
static_assert(sizeof(SkyBodyParams) == 11 * sizeof(float));
SkyBodyParams rendererSkyBodyParams();

struct Equatorial {
    double rightAscension = 0.0; // radians
    double declination = 0.0;    // radians
};

SkyFrame skyFrame(const SkyParams& params, double hour);
SkyLight skyLighting(const SkyFrame& frame, const SkyColors& colors);

// Equatorial unit vector (x towards right ascension 0, z towards the pole)
// to world space, for sidereal angle theta and latitude phi (radians).
glm::dvec3 celestialToWorld(double theta, double phi, const glm::dvec3& north,
                            const glm::dvec3& east, const glm::dvec3& up, const glm::dvec3& v);
double sunEclipticLongitude(double dayOfYear); // degrees
Equatorial eclipticToEquatorial(double longitudeDeg, double obliquity);
glm::dvec3 equatorialDirection(double rightAscension, double declination);
double julianDateOfNewYear(int32_t year);
// Heliocentric ecliptic position in AU; body 0..5 the planets, 6 the Earth-Moon barycentre.
glm::dvec3 keplerPosition(int body, double centuries);
void planetPositions(int32_t year, double dayOfYear, double hour, PlanetSlot slots[6]);

float moonPhaseBrightness(float illumination);
float skyBrightness(float sunY, float moonTerm);
float twilightLevel(float sunY);
float starVisibility(float c);
float lookupByAltitude(float y, const float* altitudes, const float* values, int count);
float smoothstep01(float x);

} // namespace render
