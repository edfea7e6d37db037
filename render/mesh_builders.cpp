/*
 * Turns simple shapes into triangles of three unshared vertices, added to the end of a list the
 * caller owns. Boxes, beams, cylinders, tubes and quads go through push3 with one normal per
 * triangle; the ellipsoid writes its own vertices with a normal each, so it shades smoothly. A
 * beam is a box placed by segmentFrame, and a rope is a chain of beams whose number of steps comes
 * from ropeSteps. No state is kept between calls. A caller can note the list's size, build a shape
 * about the origin and then move just the new vertices with transformVertices.
 */
#include "render/mesh_builders.hpp"

#include "render/mesh_cull.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace render {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

void push3(VertexList& list, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& n,
           const glm::vec3& colour) {
    list.push_back({a, n, colour});
    list.push_back({b, n, colour});
    list.push_back({c, n, colour});
}

// d must have unit length. The axis returned is far enough from d for a cross product that can be
// normalised: at |d.y| just under 0.9 its length is still about 0.44, and for d = (0, 1, 0) the x
// axis steps in.
glm::vec3 referenceFor(const glm::vec3& d) {
    return std::fabs(d.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
}

// Quadratic Bezier point for s from 0 to 1. The weights add up to 1 (0.25, 0.5 and 0.25 at s =
// 0.5), so the curve starts at p0, ends at p2 and is only pulled towards c.
glm::vec3 curvePoint(const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float s) {
    const float a = (1.0f - s) * (1.0f - s), b = 2.0f * s * (1.0f - s), e = s * s;
    return p0 * a + c * b + p2 * e;
}

} // namespace

void appendBox(VertexList& list, const glm::mat4& m, const glm::vec3& h, const glm::vec3& colour) {
    auto corner = [&](float sx, float sy, float sz) {
        return glm::vec3(m * glm::vec4(sx * h.x, sy * h.y, sz * h.z, 1.0f));
    };
    // Normals use the 3 x 3 part alone, which leaves out the translation. They stay perpendicular
    // to the faces as long as the columns of m are at right angles, as placeAt and appendBeam make
    // them.
    const glm::mat3 r(m);
    // Each face: its axis and its four corners counter-clockwise seen from outside.
    struct Face {
        glm::vec3 n;
        float c[4][3];
    };
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
    };
    for (const Face& f : faces) {
        const glm::vec3 n = glm::normalize(r * f.n);
        glm::vec3 p[4];
        for (int i = 0; i < 4; ++i) p[i] = corner(f.c[i][0], f.c[i][1], f.c[i][2]);
        push3(list, p[0], p[1], p[2], n, colour);
        push3(list, p[0], p[2], p[3], n, colour);
    }
}

glm::mat4 placeAt(const glm::vec3& p, float a) {
    // The rotation is multiplied on the right, so a point turns about the origin first and is
    // moved to p afterwards; a positive angle turns +z towards +x.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), p);
    if (a != 0.0f) m = glm::rotate(m, a, glm::vec3(0.0f, 1.0f, 0.0f));
    return m;
}

void appendBoxAt(VertexList& list, const glm::vec3& p, const glm::vec3& half, const glm::vec3& colour,
                 float angle) {
    appendBox(list, placeAt(p, angle), half, colour);
}

SegmentFrame segmentFrame(const glm::vec3& a, const glm::vec3& b) {
    SegmentFrame f{};
    const glm::vec3 delta = b - a;
    f.length = glm::length(delta);
    // Written as a negation so that a NaN length stops here too. The axes are then still zero, so
    // a caller must repeat this test before using them, as appendBeam and appendTube do.
    if (!(f.length >= 0.0001f)) return f;
    f.d = delta / f.length;
    f.u = glm::normalize(glm::cross(referenceFor(f.d), f.d));
    // With the factors in this order u, d and v are right-handed, so the matrix appendBeam makes
    // of them is a rotation and does not mirror the box, which would reverse the winding of its
    // faces.
    f.v = glm::cross(f.u, f.d);
    return f;
}

void appendBeam(VertexList& list, const glm::vec3& a, const glm::vec3& b, float w, const glm::vec3& colour) {
    const SegmentFrame f = segmentFrame(a, b);
    if (!(f.length >= 0.0001f)) return;
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(f.u, 0.0f);
    m[1] = glm::vec4(f.d, 0.0f);
    m[2] = glm::vec4(f.v, 0.0f);
    m[3] = glm::vec4((a + b) * 0.5f, 1.0f);
    appendBox(list, m, glm::vec3(w, f.length * 0.5f, w), colour);
}

void appendCylinder(VertexList& list, const glm::vec3& base, float r0, float r1, float h, const glm::vec3& colour,
                    int n, bool caps) {
    if (n <= 0) return;
    // Upward part of the side normals: radii 0.6 and 0.32 over a height of 0.9 give about 0.31,
    // equal radii give 0. The floor of 0.001 keeps a zero height from dividing by zero.
    const float slope = (r0 - r1) / std::max(h, 0.001f);
    const glm::vec3 top = base + glm::vec3(0.0f, h, 0.0f);
    // Each segment starts where the one before it ended.
    float c1 = 1.0f, s1 = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float t1 = kTwoPi * float(i + 1) / float(n);
        const float c0 = c1, s0 = s1;
        c1 = std::cos(t1);
        s1 = std::sin(t1);
        const glm::vec3 b0 = base + glm::vec3(r0 * c0, 0.0f, r0 * s0), b1 = base + glm::vec3(r0 * c1, 0.0f, r0 * s1);
        const glm::vec3 u0 = base + glm::vec3(r1 * c0, h, r1 * s0), u1 = base + glm::vec3(r1 * c1, h, r1 * s1);
        const glm::vec3 n0 = glm::normalize(glm::vec3((c0 + c1) * 0.5f, slope, (s0 + s1) * 0.5f));
        push3(list, b0, u0, u1, n0, colour);
        push3(list, b0, u1, b1, n0, colour);
        if (caps) {
            push3(list, top, u1, u0, glm::vec3(0.0f, 1.0f, 0.0f), colour);
            push3(list, base, b0, b1, glm::vec3(0.0f, -1.0f, 0.0f), colour);
        }
    }
}

void appendTube(VertexList& list, const glm::vec3& a, const glm::vec3& b, float r, const glm::vec3& colour,
                int n) {
    if (n < 1) return;
    const SegmentFrame f = segmentFrame(a, b);
    if (!(f.length >= 0.0001f)) return;
    auto ring = [&](int i) {
        const float t = kTwoPi * float(i) / float(n);
        return f.u * std::cos(t) + f.v * std::sin(t);
    };
    glm::vec3 e0 = ring(0);
    for (int i = 0; i < n; ++i) {
        const glm::vec3 e1 = ring(i + 1);
        const glm::vec3 nn = glm::normalize(e0 + e1);
        const glm::vec3 a0 = a + e0 * r, a1 = a + e1 * r, b0 = b + e0 * r, b1 = b + e1 * r;
        push3(list, a0, b0, b1, nn, colour);
        push3(list, a0, b1, a1, nn, colour);
        e0 = e1;
    }
}

void appendQuad(VertexList& list, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                const glm::vec3& p3, const glm::vec3& normal, const glm::vec3& colour) {
    push3(list, p0, p1, p2, normal, colour);
    push3(list, p0, p2, p3, normal, colour);
}

void appendEllipsoid(VertexList& list, const glm::vec3& c, const glm::vec3& r, const glm::vec3& colour, int n) {
    // A zero or negative radius has no normal; a NaN fails the test too.
    if (n < 1 || !(r.x > 0.0f) || !(r.y > 0.0f) || !(r.z > 0.0f)) return;
    const float pi = kTwoPi * 0.5f;
    // The point at ring angle th (its sine and cosine) and segment angle ph.
    auto vertex = [&](float sinTh, float cosTh, float sinPh, float cosPh) {
        // s lies on the unit sphere. Multiplying by r stretches it to the surface, while the
        // normal needs a division by r, so that on a flattened shape it leans towards the short
        // axis.
        const glm::vec3 s(sinTh * cosPh, cosTh, sinTh * sinPh);
        return Vertex{c + r * s, glm::normalize(s / r), colour};
    };
    for (int i = 0; i < n; ++i) {
        const float th0 = pi * float(i) / float(n), th1 = pi * float(i + 1) / float(n);
        const float s0 = std::sin(th0), c0 = std::cos(th0), s1 = std::sin(th1), c1 = std::cos(th1);
        // Each cell takes its left edge from the cell before it.
        Vertex a = vertex(s0, c0, 0.0f, 1.0f), b = vertex(s1, c1, 0.0f, 1.0f);
        for (int j = 0; j < 2 * n; ++j) {
            const float ph = kTwoPi * float(j + 1) / float(2 * n);
            const float sp = std::sin(ph), cp = std::cos(ph);
            const Vertex d = vertex(s1, c1, sp, cp), e = vertex(s0, c0, sp, cp);
            list.push_back(a);
            list.push_back(b);
            list.push_back(d);
            list.push_back(a);
            list.push_back(d);
            list.push_back(e);
            a = e;
            b = d;
        }
    }
}

int ropeSteps(const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float stepScale) {
    // The path through c is at least as long as the curve. A length of 2 gives floor(2 / 0.09) =
    // 22 steps, or 11 with a stepScale of 2; the limit of 400 is reached at about 36.
    const float m = glm::length(c - p0) + glm::length(p2 - c);
    // Also refuses an infinite or NaN length (a peer's absurd slack).
    if (!(m >= 0.001f) || !std::isfinite(m)) return 0;
    // Clamped as a float: a huge length must not overflow the conversion.
    const float step = 0.09f * (stepScale >= 1.0f && stepScale < 1e6f ? stepScale : 1.0f);
    return int(std::clamp(std::floor(m / step), 2.0f, 400.0f));
}

void appendRope(VertexList& list, const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float w,
                const glm::vec3& colour, float stepScale, const Hide* hide) {
    const int n = ropeSteps(p0, c, p2, stepScale);
    if (n == 0) return;
    const float m = glm::length(c - p0) + glm::length(p2 - c);
    const glm::vec3 core = colour * 0.62f, strandB = colour * 0.86f;
    glm::vec3 prev = curvePoint(p0, c, p2, 0.0f);
    glm::vec3 prevA{}, prevB{};
    for (int i = 0; i <= n; ++i) {
        const glm::vec3 p = curvePoint(p0, c, p2, float(i) / float(n));
        // The first point has none before it, so its tangent looks ahead to the next one; later
        // tangents look back.
        glm::vec3 t = i == 0 ? curvePoint(p0, c, p2, 1.0f / float(n)) - p : p - prev;
        if (glm::length(t) < 0.00001f) t = glm::vec3(0.0f, 1.0f, 0.0f);
        t = glm::normalize(t);
        const glm::vec3 s = glm::normalize(glm::cross(referenceFor(t), t));
        // One full twist per 0.32 of m: at m = 2 the strands wind 6.25 times, however many steps
        // are taken.
        const float theta = float(i) / float(n) * m / 0.32f * kTwoPi;
        const glm::vec3 o = (s * std::cos(theta) + glm::cross(s, t) * std::sin(theta)) * (0.45f * w);
        const glm::vec3 a = p + o, b = p - o;
        // The three beams of a step lie within 1.7 w of its stretch of the curve.
        if (i > 0 && !(hide && hide->ball((prev + p) * 0.5f, 0.5f * glm::length(p - prev) + 2.0f * std::fabs(w)))) {
            appendBeam(list, prev, p, 0.6f * w, core);
            appendBeam(list, prevA, a, 0.55f * w, colour);
            appendBeam(list, prevB, b, 0.55f * w, strandB);
        }
        // Carried on for hidden steps as well, so the next step that is built starts where its
        // neighbour ends.
        prev = p;
        prevA = a;
        prevB = b;
    }
}

void transformVertices(VertexList& list, size_t first, const glm::mat4& m) {
    const glm::mat3 r(m);
    for (size_t i = first; i < list.size(); ++i) {
        Vertex& v = list[i];
        v.position = glm::vec3(m * glm::vec4(v.position, 1.0f));
        v.normal = glm::normalize(r * v.normal);
    }
}

float hash11(float x) {
    // Depends on x alone, so equal inputs give equal results. An infinite x makes v NaN, which
    // fails the last test and yields 0.
    const float v = std::sin(127.1f * x) * 43758.547f;
    const float f = v - std::floor(v);
    // A tiny negative v rounds up to exactly 1.
    return f < 1.0f ? f : 0.0f;
}

} // namespace render
