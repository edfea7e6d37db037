/*
 * Turns an hour of day into sky geometry, then into light. skyFrame places the sun and moon on the
 * ecliptic, rotates their directions into world space and, for a positive year, has
 * planetPositions fill the planet slots, which stay in equatorial degrees. skyLighting takes that
 * frame with a colour set and mixes day, twilight and night values by the heights of sun and moon.
 * The stages share only constant tables, so one frame can be lit repeatedly with different
 * colours.
 */
#include "render/sky_model.hpp"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kObliquity = 0.40910517666747087; // 23.44 degrees
// Used for the planets alone, whose elements refer to the J2000 ecliptic; the sun and moon use
// kObliquity.
constexpr double kObliquityJ2000 = 0.4090926102968565;

// Sun altitude tables (degrees) for the sky brightness and the twilight level.
constexpr float kAltB[] = {-18, -16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -4, -2, 0};
// Paired by index with kAltB. The values are on a magnitude scale, which skyBrightness turns into
// intensity with 10^(0.4 b).
constexpr float kTableB[] = {0, 0.15f, 0.45f, 0.9f, 1.45f, 2.15f, 2.9f, 3.8f,
                             4.8f, 5.9f, 7.15f, 8.5f, 11.0f, 13.0f, 14.5f};
constexpr float kAltA[] = {-18, -16, -15, -14, -13, -12, -10, -8, -6, -4, -2, 0};
constexpr float kTableA[] = {0, 0.5f, 0.8f, 1.3f, 1.9f, 2.6f, 5.2f, 7.2f, 9.0f, 11.1f, 12.9f, 14.3f};

// Keplerian elements (value, rate per Julian century): a, e, I, L, long. perihelion, long. node.
struct Elements {
    // a is in AU and e is a plain ratio; the other four are degrees.
    double a, e, I, L, peri, node;
};
// Rows 0 to 5 follow the order of the planet slots and kPlanetTints; row 6 is the observer's
// position, subtracted from the others in planetPositions.
constexpr Elements kElements[7][2] = {
    {{0.38709927, 0.20563593, 7.00497902, 252.25032350, 77.45779628, 48.33076593},
     {0.00000037, 0.00001906, -0.00594749, 149472.67411175, 0.16047689, -0.12534081}},
    {{0.72333566, 0.00677672, 3.39467605, 181.97909950, 131.60246718, 76.67984255},
     {0.00000390, -0.00004107, -0.00078890, 58517.81538729, 0.00268329, -0.27769418}},
    {{1.52371034, 0.09339410, 1.84969142, -4.55343205, -23.94362959, 49.55953891},
     {0.00001847, 0.00007882, -0.00813131, 19140.30268499, 0.44441088, -0.29257343}},
    {{5.20288700, 0.04838624, 1.30439695, 34.39644051, 14.72847983, 100.47390909},
     {-0.00011607, -0.00013253, -0.00183714, 3034.74612775, 0.21252668, 0.20469106}},
    {{9.53667594, 0.05386179, 2.48599187, 49.95424423, 92.59887831, 113.66242448},
     {-0.00125060, -0.00050991, 0.00193609, 1222.49362201, -0.41897216, -0.28867794}},
    {{19.18916464, 0.04725744, 0.77263783, 313.23810451, 170.95427630, 74.01692503},
     {-0.00196176, -0.00004397, -0.00242939, 428.48202785, 0.40805281, 0.04240589}},
    {{1.00000261, 0.01671123, -0.00001531, 100.46457166, 102.93768193, 0.0},
     {0.00000562, -0.00004392, -0.01294668, 35999.37244981, 0.32327364, 0.0}},
};
constexpr float kPlanetTints[6] = {0.93f, 0.82f, 1.36f, 0.83f, 1.04f, 0.56f};

// Interpolates geometrically from night n to day v by e, adds addToQ, then moves linearly to v by
// day. With n 0.0012, v 0.16 and e 0.5 the first step gives 0.0139, where a linear mix would give
// 0.08. At day 1 the result is v and addToQ has no effect.
glm::vec3 blendNight(const glm::vec3& n, const glm::vec3& v, float e, const glm::vec3& addToQ,
                     float day) {
    glm::vec3 out;
    for (int i = 0; i < 3; ++i) {
        float q = std::pow(std::max(1e-6f, n[i]), 1.0f - e) * std::pow(v[i], e) + addToQ[i];
        out[i] = q + (v[i] - q) * day;
    }
    return out;
}

glm::vec3 moveTowards(const glm::vec3& a, const glm::vec3& b, float t) { return a + (b - a) * t; }

} // namespace

SkyParams rendererSkyParams() {
    SkyParams p;
    p.latitude = 17.0f;
    p.dayOfYear = 140.0f;
    p.moonAge = 11.0f;
    p.north = {0.0f, 0.0f, -1.0f};
    p.year = 0;
    return p;
}

SkyBodyParams rendererSkyBodyParams() {
    SkyBodyParams b;
    // Differs from the struct's defaults only at index 2 (4 becomes 0) and index 4 (0.5 becomes
    // 0.3).
    const float v[11] = {1.9f, 1.7f, 0.0f, 0.0f, 0.3f, 6.0f, 1.0f, 0.39f, 0.05f, 0.28f, 1500000.0f};
    std::copy(v, v + 11, b.p);
    return b;
}

float smoothstep01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Day 79 is longitude 0. The first half circle takes 186 days and the second 179.2422, so the
// sun's uneven pace is kept as two straight lines. Day 140 gives 61 * 180 / 186 = 59.03 degrees.
double sunEclipticLongitude(double dayOfYear) {
    double d = std::fmod(dayOfYear - 79.0, 365.2422);
    if (d < 0.0)
        d += 365.2422;
    return d <= 186.0 ? d * 180.0 / 186.0 : 180.0 + (d - 186.0) * 180.0 / 179.2422;
}

// Assumes ecliptic latitude 0. The right ascension comes from atan2, so it lies between -pi and pi
// and may be negative.
Equatorial eclipticToEquatorial(double longitudeDeg, double obliquity) {
    const double l = longitudeDeg * kDeg;
    Equatorial q;
    q.declination = std::asin(std::sin(l) * std::sin(obliquity));
    q.rightAscension = std::atan2(std::cos(obliquity) * std::sin(l), std::cos(l));
    return q;
}

glm::dvec3 equatorialDirection(double ra, double dec) {
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

glm::dvec3 celestialToWorld(double theta, double phi, const glm::dvec3& north,
                            const glm::dvec3& east, const glm::dvec3& up, const glm::dvec3& v) {
    // Turning by theta about the pole leaves x1 along the meridian and y1 towards east. The next
    // two lines tilt by latitude: the pole (0, 0, 1) gets u = sin(phi) and n = cos(phi), so it
    // stands phi above the north horizon.
    const double x1 = v.x * std::cos(theta) + v.y * std::sin(theta);
    const double y1 = v.y * std::cos(theta) - v.x * std::sin(theta);
    const double u = x1 * std::cos(phi) + v.z * std::sin(phi);
    const double n = v.z * std::cos(phi) - x1 * std::sin(phi);
    return glm::normalize(n * north + y1 * east + u * up);
}

// Counts every fourth year as leap, which matches the Gregorian calendar for New Year 1901 to
// 2100. Year 2000 gives 734000 - 3500 + 31 + 1721013.5 = 2451544.5.
double julianDateOfNewYear(int32_t year) {
    const double y = year;
    return 367.0 * y - std::floor(7.0 * y / 4.0) + 30.0 + 1.0 + 1721013.5;
}

glm::dvec3 keplerPosition(int body, double T) {
    const Elements& v = kElements[body][0];
    const Elements& r = kElements[body][1];
    const double a = v.a + r.a * T, e = v.e + r.e * T, I = (v.I + r.I * T) * kDeg;
    const double L = v.L + r.L * T, peri = v.peri + r.peri * T, node = v.node + r.node * T;
    const double w = (peri - node) * kDeg;
    const double O = node * kDeg;
    // Wrapped to -180..180 degrees, since L grows by thousands of degrees per century and the
    // solver below needs a start near its root.
    const double M = std::remainder(L - peri, 360.0) * kDeg;
    double E = M + e * std::sin(M);
    // Newton steps on Kepler's equation E - e sin(E) = M. The count is fixed because the small
    // eccentricities in the table converge quickly and keep the divisor well above zero.
    for (int i = 0; i < 8; ++i)
        E -= (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
    const double xp = a * (std::cos(E) - e);
    const double yp = a * std::sqrt(1.0 - e * e) * std::sin(E);
    const double cw = std::cos(w), sw = std::sin(w), cO = std::cos(O), sO = std::sin(O);
    const double cI = std::cos(I), sI = std::sin(I);
    return {(cw * cO - sw * sO * cI) * xp + (-sw * cO - cw * sO * cI) * yp,
            (cw * sO + sw * cO * cI) * xp + (-sw * sO + cw * cO * cI) * yp,
            (sw * sI) * xp + (cw * sI) * yp};
}

void planetPositions(int32_t year, double dayOfYear, double hour, PlanetSlot slots[6]) {
    const double jd = julianDateOfNewYear(year) + dayOfYear + hour / 24.0;
    const double T = (jd - 2451545.0) / 36525.0;
    const glm::dvec3 G = keplerPosition(6, T);
    const double R = glm::length(G);
    const double ce = std::cos(kObliquityJ2000), se = std::sin(kObliquityJ2000);
    for (int i = 0; i < 6; ++i) {
        const glm::dvec3 P = keplerPosition(i, T);
        const double r = glm::length(P);
        const glm::dvec3 g = P - G;
        const double D = glm::length(g);
        // Rotates the geocentric vector about x from ecliptic to equatorial axes; x is unchanged.
        const double yEq = ce * g.y - se * g.z;
        const double zEq = ce * g.z + se * g.y;
        double ra = std::atan2(yEq, g.x) / kDeg;
        if (ra < 0.0)
            ra += 360.0;
        const double dec = std::asin(std::clamp(zEq / D, -1.0, 1.0)) / kDeg;
        // Angle at the planet between sun and Earth, from the law of cosines. Rounding can push
        // the ratio just past 1, hence the clamp.
        const double ph =
            std::acos(std::clamp((r * r + D * D - R * R) / (2.0 * r * D), -1.0, 1.0)) / kDeg;
        // Distance part of the magnitude; each case adds its own brightness and phase terms. In
        // case 3, r 5.2, D 4.2 and ph 0 give 6.70 - 9.40 = -2.70.
        double mag = 5.0 * std::log10(r * D);
        switch (i) {
        case 0: mag += -0.42 + 0.038 * ph - 0.000273 * ph * ph + 0.000002 * ph * ph * ph; break;
        case 1: mag += -4.40 + 0.0009 * ph + 0.000239 * ph * ph - 0.00000065 * ph * ph * ph; break;
        case 2: mag += -1.52 + 0.016 * ph; break;
        case 3: mag += -9.40 + 0.005 * ph; break;
        case 4: {
            // The ring pole is given in equatorial coordinates, so the line of
            // sight is taken in the same frame.
            const double ap = 0.7084116900919784, dp = 1.457995697238503;
            const glm::dvec3 pole{std::cos(dp) * std::cos(ap), std::cos(dp) * std::sin(ap), std::sin(dp)};
            const glm::dvec3 sight = -glm::dvec3(g.x, yEq, zEq) / D;
            // The absolute value makes both ring faces count alike; edge-on rings give s = 0 and
            // add no light.
            const double s = std::abs(glm::dot(pole, sight));
            mag += -8.88 + 0.044 * ph - 2.6 * s + 1.25 * s * s;
            break;
        }
        default: mag += -7.19; break;
        }
        slots[i].rightAscension = static_cast<float>(ra);
        slots[i].declination = static_cast<float>(dec);
        slots[i].magnitude = static_cast<float>(mag);
        slots[i].tint = kPlanetTints[i];
    }
}

SkyFrame skyFrame(const SkyParams& params, double hour) {
    SkyFrame f;
    const double lambda = sunEclipticLongitude(params.dayOfYear);
    const Equatorial sun = eclipticToEquatorial(lambda, kObliquity);

    glm::dvec3 N(params.north.x, 0.0, params.north.z);
    const double nl = glm::length(N);
    // Only the horizontal part of north counts; a vertical or zero vector falls back to -z.
    N = nl > 1e-9 ? N / nl : glm::dvec3(0.0, 0.0, -1.0);
    const glm::dvec3 U(0.0, 1.0, 0.0);
    const glm::dvec3 E(-N.z, 0.0, N.x);
    // At hour 12 theta equals the sun's right ascension, which puts the sun on the meridian; each
    // hour adds 15 degrees. So hour is local solar time.
    const double theta = ((hour - 12.0) * 15.0 + sun.rightAscension / kDeg) * kDeg;
    const double phi = double(params.latitude) * kDeg;
    auto toWorld = [&](const glm::dvec3& v) { return glm::vec3(celestialToWorld(theta, phi, N, E, U, v)); };

    f.celestialX = toWorld({1, 0, 0});
    f.celestialY = toWorld({0, 1, 0});
    f.celestialPole = toWorld({0, 0, 1});
    f.celestialPole2 = f.celestialPole;
    f.sunDir = toWorld(equatorialDirection(sun.rightAscension, sun.declination));

    // Degrees by which the moon leads the sun along the ecliptic, over a 29.53 day cycle. Age 11
    // at hour 0 gives 134.1, and so 0.85 illuminated below.
    const double P = (double(params.moonAge) + hour / 24.0) * 360.0 / 29.53;
    const Equatorial moon = eclipticToEquatorial(lambda + P, kObliquity);
    f.moonDir = toWorld(equatorialDirection(moon.rightAscension, moon.declination));
    f.moonIllumination = static_cast<float>((1.0 - std::cos(P * kDeg)) / 2.0);

    for (PlanetSlot& s : f.planets)
        s = PlanetSlot{};
    if (params.year > 0)
        planetPositions(params.year, params.dayOfYear, hour, f.planets);
    return f;
}

// Recovers the phase angle from the lit fraction k, then applies a magnitude law. Brightness falls
// much faster than area: k = 1 gives 1, k = 0.5 about 0.09.
float moonPhaseBrightness(float k) {
    const double a = 180.0 - std::acos(std::clamp(1.0 - 2.0 * double(k), -1.0, 1.0)) / kDeg;
    return static_cast<float>(std::pow(10.0, -0.4 * (0.026 * a + 4e-9 * a * a * a * a)));
}

// y is the sine of the altitude, not an angle. alts must rise strictly, or the division below can
// fail; altitudes outside the table take its end values. For the sun at -5 degrees, kTableB gives
// halfway between 8.5 and 11, 9.75.
float lookupByAltitude(float y, const float* alts, const float* values, int count) {
    const float h = static_cast<float>(std::asin(std::clamp(double(y), -1.0, 1.0)) / kDeg);
    if (count <= 0)
        return 0.0f;
    if (h <= alts[0])
        return values[0];
    for (int i = 1; i < count; ++i) {
        if (h <= alts[i]) {
            const float t = (h - alts[i - 1]) / (alts[i] - alts[i - 1]);
            return values[i - 1] + (values[i] - values[i - 1]) * t;
        }
    }
    return values[count - 1];
}

float skyBrightness(float sunY, float moonTerm) {
    const float b = lookupByAltitude(sunY, kAltB, kTableB, 15);
    // Magnitudes can't be added directly, so twilight and moonlight are summed as intensities. A
    // full moon term lifts a dark sky from 0 to 2.5 log10(26) = 3.54 but hardly alters daylight.
    return static_cast<float>(2.5 * std::log10(std::pow(10.0, 0.4 * b) + 25.0 * std::max(moonTerm, 0.0f)));
}

float twilightLevel(float sunY) { return lookupByAltitude(sunY, kAltA, kTableA, 12); }

// Dims tenfold per 2.5 units of c, and the second factor brings it to exactly zero from c = 4.5.
float starVisibility(float c) {
    return std::pow(10.0f, -0.4f * std::max(c, 0.0f)) * (1.0f - smoothstep01(c - 3.5f));
}

SkyLight skyLighting(const SkyFrame& f, const SkyColors& c) {
    SkyLight l;
    l.sunDir = f.sunDir;
    l.moonDir = f.moonDir;
    const float sunY = f.sunDir.y, moonY = f.moonDir.y;
    // D is the day weight, from 0 at sunY -0.1 to 1 at 0.25. T peaks with the sun on the horizon
    // and vanishes at 0.35 either side. Heights here are sines of altitude.
    const float D = smoothstep01((sunY + 0.1f) / 0.35f);
    const float T = 1.0f - smoothstep01(std::abs(sunY) / 0.35f);
    const float Mu = smoothstep01((moonY + 0.03f) / 0.06f);
    const float Ph = moonPhaseBrightness(f.moonIllumination);
    const float W = smoothstep01(sunY / 0.4f);
    const float S = smoothstep01(sunY / 0.08f);
    const float G = smoothstep01((sunY + 0.2f) / 0.2f) * T;

    const float ML = c.nightScale * c.moonStrength * Mu * Ph;
    const glm::vec3 MC = ML * c.moonlight;
    // One key light serves both bodies. S is 0 at the horizon, so sunlight fades in from black,
    // while W shifts it from orange towards white by sunY 0.4.
    if (sunY >= 0.0f) {
        l.keyDir = f.sunDir;
        l.keyColor = c.sunStrength * S * glm::vec3(1.0f, 0.42f + 0.48f * W, 0.12f + 0.63f * W);
        l.keyFactorA = 0.0f;
        l.keyFactorB = 1.0f;
    } else {
        l.keyDir = f.moonDir;
        l.keyColor = MC;
        l.keyFactorA = c.moonKeyA;
        l.keyFactorB = c.moonKeyB;
    }
    // Scales the table values to blend exponents; they stay below 1, so D completes the move to
    // day colours.
    const float k = skyBrightness(sunY, Ph * Mu) / 18.8f;
    const float ka = twilightLevel(sunY) / 18.8f;
    const glm::vec3 none(0.0f);

    l.zenith = blendNight(c.nightScale * c.skyNightScale * c.nightZenith, {0.16f, 0.32f, 0.62f}, k, none, D);
    l.zenith = moveTowards(l.zenith, {0.07f, 0.12f, 0.34f}, 0.35f * G);
    l.horizon = blendNight(c.nightScale * c.skyNightScale * c.nightHorizon, {0.55f, 0.66f, 0.76f}, k, none, D);
    l.horizon = moveTowards(l.horizon, {0.62f, 0.5f, 0.5f}, 0.3f * G);
    // Ambient alone receives a share of moonlight, which D removes as day comes.
    l.ambient = blendNight(c.nightScale * c.nightAmbient, {0.2f, 0.27f, 0.3f}, ka, c.moonAmbientShare * MC, D);
    l.ambient = moveTowards(l.ambient, {0.22f, 0.16f, 0.14f}, 0.4f * T * D);
    l.fog = blendNight(c.nightScale * c.fogNightScale * c.nightFog, {0.07f, 0.11f, 0.11f}, ka, none, D);
    l.fog += glm::vec3(0.06f, 0.03f, 0.0f) * T * D;

    // The discs fade over narrow bands just below the horizon: the sun is fully shown by -0.035,
    // where night starts to fall from 1, reaching 0 at sunY 0.
    l.sunVisibility = smoothstep01((sunY + 0.045f) / 0.01f);
    l.moonVisibility = smoothstep01((moonY + 0.04f) / 0.01f);
    l.night = 1.0f - smoothstep01((sunY + 0.035f) / 0.035f);
    return l;
}

} // namespace render
