// The sky model over the hours of a day on the renderer's fixed date, and
// its tables and edge values.
#include "render/sky_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace render;

namespace {

// Radians in one degree: multiply degrees by it to get radians, divide radians by it to get
// degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Height above the horizon in degrees, for a unit vector with y up. The clamp matters because
// rounding can leave y a hair above 1, where asin returns NaN.
float altitudeDeg(const glm::vec3& d) { return float(std::asin(std::clamp(double(d.y), -1.0, 1.0)) / kDeg); }
float luminance(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

} // namespace

TEST(SkyModel, SunLongitudeAndDeclination) {
    // Day 79 is the zero point of the longitude. The next checks fix the pace after it: 180
    // degrees take 186 days and 90 take 93. An even 360 / 365.2422 degrees a day would already
    // give about 91.7 after 93 days.
    EXPECT_NEAR(sunEclipticLongitude(79.0), 0.0, 1e-12);
    EXPECT_NEAR(sunEclipticLongitude(79.0 + 186.0), 180.0, 1e-9);
    EXPECT_NEAR(sunEclipticLongitude(79.0 + 93.0), 90.0, 1e-9);
    EXPECT_NEAR(sunEclipticLongitude(79.0 - 365.2422), 0.0, 1e-9); // wraps
    // The second argument is the tilt of the ecliptic in radians, 23.44 degrees. At longitude 0
    // the tilt has no effect on the declination; at longitude 90 the declination equals the tilt.
    const Equatorial eq = eclipticToEquatorial(0.0, 0.40910517666747087);
    EXPECT_NEAR(eq.declination, 0.0, 1e-12);
    const Equatorial summer = eclipticToEquatorial(90.0, 0.40910517666747087);
    EXPECT_NEAR(summer.declination / kDeg, 23.44, 1e-6);
}

TEST(SkyModel, NoonOnTheMeridian) {
    const SkyParams p = rendererSkyParams();
    const double lambda = sunEclipticLongitude(p.dayOfYear);
    const double dec = eclipticToEquatorial(lambda, 0.40910517666747087).declination / kDeg;
    const SkyFrame noon = skyFrame(p, 12.0);
    // North is -z, so east is +x.
    EXPECT_NEAR(noon.sunDir.x, 0.0f, 1e-5f);
    // At noon the sun stands as far from the zenith as its declination is from the latitude, here
    // 17 degrees. A declination of 0 would give 90 - 17 = 73 degrees. The absolute value covers a
    // sun passing on either side of the zenith.
    EXPECT_NEAR(altitudeDeg(noon.sunDir), 90.0 - std::abs(17.0 - dec), 1e-3);
    EXPECT_LT(skyFrame(p, 12.5).sunDir.x, 0.0f); // afternoon: west
    EXPECT_GT(skyFrame(p, 11.5).sunDir.x, 0.0f);
    EXPECT_NEAR(glm::length(noon.sunDir), 1.0f, 1e-5f);
    // The pole stands at the latitude above the northern horizon.
    EXPECT_NEAR(altitudeDeg(noon.celestialPole), 17.0f, 1e-3f);
    EXPECT_LT(noon.celestialPole.z, 0.0f);
    EXPECT_EQ(noon.celestialPole2, noon.celestialPole);
}

TEST(SkyModel, OverTheHoursOfADay) {
    const SkyParams p = rendererSkyParams();
    // Both start values lie outside the -1 to 1 of a unit vector's y, so hour 0 replaces them
    // both.
    float highest = -2, lowest = 2;
    int highestHour = -1, lowestHour = -1;
    // Both midnights are sampled. The comparisons are strict, so of two equal heights the earlier
    // hour stays, and rounding decides between 0 and 24; the check after the loop accepts either.
    for (int h = 0; h <= 24; ++h) {
        const SkyFrame f = skyFrame(p, h);
        const SkyLight l = skyLighting(f, SkyColors{});
        if (f.sunDir.y > highest) {
            highest = f.sunDir.y;
            highestHour = h;
        }
        if (f.sunDir.y < lowest) {
            lowest = f.sunDir.y;
            lowestHour = h;
        }
        // The key light follows the sun by day and the moon by night.
        const bool sunUp = f.sunDir.y >= 0.0f;
        // A sun exactly on the horizon counts as day. The directions are compared without a
        // tolerance, so the key light has to carry the very vector of the frame.
        EXPECT_EQ(l.keyDir, sunUp ? f.sunDir : f.moonDir) << h;
        EXPECT_FLOAT_EQ(l.keyFactorA, sunUp ? 0.0f : 0.4f) << h;
        EXPECT_FLOAT_EQ(l.keyFactorB, sunUp ? 1.0f : 0.25f) << h;
        for (const glm::vec3& c : {l.keyColor, l.ambient, l.fog, l.zenith, l.horizon})
            for (int i = 0; i < 3; ++i) {
                // Infinity would pass the check for a negative value, so finiteness is tested on
                // its own.
                EXPECT_TRUE(std::isfinite(c[i])) << h;
                EXPECT_GE(c[i], 0.0f) << h;
            }
        EXPECT_NEAR(glm::length(f.moonDir), 1.0f, 1e-5f);
        for (const PlanetSlot& s : f.planets) {
            EXPECT_FLOAT_EQ(s.magnitude, 99.0f); // year 0: no planets
            EXPECT_FLOAT_EQ(s.tint, 0.8f);
        }
    }
    EXPECT_EQ(highestHour, 12);
    EXPECT_TRUE(lowestHour == 0 || lowestHour == 24);
    // A height of 0.9 is an altitude of about 64 degrees, and -0.5 is 30 degrees below the
    // horizon.
    EXPECT_GT(highest, 0.9f);
    EXPECT_LT(lowest, -0.5f);

    const SkyLight noon = skyLighting(skyFrame(p, 12.0), SkyColors{});
    const SkyLight night = skyLighting(skyFrame(p, 0.0), SkyColors{});
    // Hours are decimal, so 18.4 is 18:24. This sample is judged by the ratio of red to blue at
    // its horizon against the same ratio at noon, which compares hue and leaves out the drop in
    // brightness.
    const SkyLight dusk = skyLighting(skyFrame(p, 18.4), SkyColors{});
    // By day: the computed day blue, a bright warm-white key light, no night.
    EXPECT_NEAR(noon.zenith.b, 0.62f, 0.02f);
    EXPECT_GT(noon.zenith.b, noon.zenith.r);
    EXPECT_GT(noon.keyColor.r, 1.0f);
    EXPECT_FLOAT_EQ(noon.night, 0.0f);
    EXPECT_FLOAT_EQ(noon.sunVisibility, 1.0f);
    // By night: dark, night factor 1, a faint blue moonlight.
    EXPECT_FLOAT_EQ(night.night, 1.0f);
    EXPECT_FLOAT_EQ(night.sunVisibility, 0.0f);
    EXPECT_LT(luminance(night.zenith), 0.05f * luminance(noon.zenith));
    EXPECT_LT(luminance(night.keyColor), 0.2f);
    EXPECT_GE(night.keyColor.b, night.keyColor.r);
    // Twilight warms the horizon relative to the zenith.
    EXPECT_GT(dusk.horizon.r / std::max(dusk.horizon.b, 1e-6f), noon.horizon.r / noon.horizon.b);
}

TEST(SkyModel, KeyLightSwitchAtTheHorizon) {
    // The frame is filled by hand because whole hours need not hit a sun height of exactly zero.
    // Only the two directions are set; the rest keeps its defaults.
    SkyFrame f;
    f.sunDir = {0, 0, 1};
    f.moonDir = glm::normalize(glm::vec3(0, 1, 1));
    SkyLight l = skyLighting(f, SkyColors{});
    EXPECT_EQ(l.keyDir, f.sunDir);
    // At height zero the sun still owns the key light, but its colour has already faded to black,
    // so no sunlight is left when the direction jumps to the moon.
    EXPECT_EQ(l.keyColor, glm::vec3(0.0f)); // the sunrise factor is 0
    EXPECT_FLOAT_EQ(l.keyFactorB, 1.0f);
    // About 0.006 degrees below the horizon, enough to hand the key light to the moon, which
    // stands 45 degrees high.
    f.sunDir = glm::normalize(glm::vec3(0, -1e-4f, 1));
    l = skyLighting(f, SkyColors{});
    EXPECT_EQ(l.keyDir, f.moonDir);
    EXPECT_FLOAT_EQ(l.keyFactorA, 0.4f);
    EXPECT_FLOAT_EQ(l.keyFactorB, 0.25f);
    EXPECT_GT(l.keyColor.b, 0.0f);
}

TEST(SkyModel, MoonPhase) {
    SkyParams p = rendererSkyParams();
    // The age is in days since new moon. Half of the 29.53 day cycle is full moon, and age 0 is
    // new moon.
    p.moonAge = 14.765f;
    const SkyFrame full = skyFrame(p, 0.0);
    EXPECT_NEAR(full.moonIllumination, 1.0f, 1e-6f);
    EXPECT_NEAR(moonPhaseBrightness(1.0f), 1.0f, 1e-6f);
    p.moonAge = 0.0f;
    EXPECT_NEAR(skyFrame(p, 0.0).moonIllumination, 0.0f, 1e-6f);
    // Brightness is not proportional to the lit fraction: a half-lit disc gives less than a fifth
    // of the full moon's light, though it still grows with the fraction.
    EXPECT_LT(moonPhaseBrightness(0.5f), 0.2f);
    EXPECT_GT(moonPhaseBrightness(0.5f), moonPhaseBrightness(0.1f));
}

TEST(SkyModel, AltitudeTables) {
    // The altitude functions take the sine of the altitude, which is the y of a direction, and not
    // the angle itself.
    const float below = std::sin(float(-20 * kDeg)), above = std::sin(float(10 * kDeg));
    EXPECT_FLOAT_EQ(skyBrightness(below, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(twilightLevel(below), 0.0f);
    EXPECT_NEAR(skyBrightness(above, 0.0f), 14.5f, 1e-4f);
    EXPECT_FLOAT_EQ(twilightLevel(above), 14.3f);
    EXPECT_NEAR(twilightLevel(std::sin(float(-17 * kDeg))), 0.25f, 1e-3f); // between -18 and -16
    // The moon brightens a dark sky.
    EXPECT_NEAR(skyBrightness(below, 1.0f), 2.5f * std::log10(26.0f), 1e-4f);
    // The lookup steps instead of interpolating. -1 meets the first entry and gives 5; 0.1 lies
    // past the entry at 0 and takes the value of the next one up, 8, where a straight line would
    // give 6.2.
    const float alts[3] = {-1, 0, 1}, vals[3] = {5, 6, 8};
    EXPECT_FLOAT_EQ(lookupByAltitude(-1.0f, alts, vals, 3), 5.0f);
    EXPECT_FLOAT_EQ(lookupByAltitude(0.1f, alts, vals, 3), 8.0f);
    EXPECT_FLOAT_EQ(starVisibility(0.0f), 1.0f);
    // The fade follows 10^(-0.4 x), so 2.5 leaves a tenth. At 4.5 that formula would still give
    // about 0.016; the expected 0 shows that the stars are cut off by then.
    EXPECT_FLOAT_EQ(starVisibility(4.5f), 0.0f);
    EXPECT_NEAR(starVisibility(2.5f), std::pow(10.0f, -1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(smoothstep01(0.5f), 0.5f);
    // The input is clamped first. The bare polynomial 3t^2 - 2t^3 would give 81 at -3.
    EXPECT_FLOAT_EQ(smoothstep01(-3.0f), 0.0f);
}

TEST(SkyModel, Planets) {
    // Julian days begin at noon, so midnight at the start of a year ends in .5.
    EXPECT_DOUBLE_EQ(julianDateOfNewYear(2000), 2451544.5);
    // The Earth-Moon barycentre sits about 1 AU from the sun.
    EXPECT_NEAR(glm::length(keplerPosition(6, 0.0)), 1.0, 0.02);
    // Index 3 is Jupiter. Its orbit is slightly oval, about 4.95 to 5.45 AU from the sun, hence
    // the wider tolerance.
    EXPECT_NEAR(glm::length(keplerPosition(3, 0.0)), 5.2, 0.3);

    SkyParams p = rendererSkyParams();
    // A year other than 0 turns the planets on; the renderer's own parameters leave them off.
    p.year = 2024;
    const SkyFrame f = skyFrame(p, 21.0);
    // In slot order, with Venus at 1, Saturn at 4 and Uranus at 5. A changed order of the planets
    // would break these and the magnitude checks below.
    const float tints[6] = {0.93f, 0.82f, 1.36f, 0.83f, 1.04f, 0.56f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(f.planets[i].rightAscension, 0.0f);
        EXPECT_LT(f.planets[i].rightAscension, 360.0f);
        EXPECT_LE(std::abs(f.planets[i].declination), 30.0f); // near the ecliptic
        EXPECT_TRUE(std::isfinite(f.planets[i].magnitude));
        EXPECT_FLOAT_EQ(f.planets[i].tint, tints[i]);
    }
    // Smaller magnitudes are brighter, so each pair of checks encloses a planet between a bright
    // and a faint limit.
    EXPECT_LT(f.planets[1].magnitude, -3.0f); // Venus
    EXPECT_GT(f.planets[1].magnitude, -5.0f);
    EXPECT_GT(f.planets[5].magnitude, 5.0f);  // Uranus, barely visible
    EXPECT_LT(f.planets[5].magnitude, 6.2f);
    EXPECT_GT(f.planets[4].magnitude, -0.8f); // Saturn
    EXPECT_LT(f.planets[4].magnitude, 1.6f);
}
