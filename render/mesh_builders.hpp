#pragma once
// Flat-coloured shape builders: each appends plain triangles (three vertices
// apiece, one colour per shape) to a world vertex list and never clears it.
// Degenerate sizes append nothing.
#include "render/scene.hpp"

#include <glm/glm.hpp>

#include <cstddef>
#include <vector>

namespace render {

using VertexList = std::vector<Vertex>;

// 36 vertices: the corners (+-h) moved by m, faces +z, -z, +x, -x, +y, -y.
void appendBox(VertexList& list, const glm::mat4& m, const glm::vec3& half, const glm::vec3& colour);
// A box turned by `angle` about the vertical and moved to p (no turn at exactly 0).
void appendBoxAt(VertexList& list, const glm::vec3& p, const glm::vec3& half, const glm::vec3& colour,
                 float angle = 0.0f);
// A square beam of half width w from a to b.
void appendBeam(VertexList& list, const glm::vec3& a, const glm::vec3& b, float w, const glm::vec3& colour);
// 6n vertices, 12n with caps; radius r0 at the base, r1 at the top.
void appendCylinder(VertexList& list, const glm::vec3& base, float r0, float r1, float h,
                    const glm::vec3& colour, int n, bool caps);
// 6n vertices, open ends.
void appendTube(VertexList& list, const glm::vec3& a, const glm::vec3& b, float r, const glm::vec3& colour,
                int n);
// Two triangles (p0, p1, p2), (p0, p2, p3) with the given normal.
void appendQuad(VertexList& list, const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                const glm::vec3& p3, const glm::vec3& normal, const glm::vec3& colour);
// 12n^2 vertices; nothing for n < 1 or a radius that is not above 0.
void appendEllipsoid(VertexList& list, const glm::vec3& centre, const glm::vec3& radii, const glm::vec3& colour,
                     int n);
struct Hide;

// A twisted three-strand rope along the quadratic curve p0, c, p2: three
// beams per step, 2 to 400 steps of about 0.09 (times stepScale, which a
// far rope raises). With `hide`, the beams of a step it leaves out are not
// built.
void appendRope(VertexList& list, const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float w,
                const glm::vec3& colour, float stepScale = 1.0f, const Hide* hide = nullptr);
// Steps appendRope takes for that curve; 0 when it appends nothing.
int ropeSteps(const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float stepScale = 1.0f);
// Moves the vertices from `first` to the end by m (normals by its 3 x 3 part).
void transformVertices(VertexList& list, size_t first, const glm::mat4& m);

// translate(p) x rotate(a about the vertical).
glm::mat4 placeAt(const glm::vec3& p, float a);

// The cross-section frame of a segment: u, v across it, d along it.
struct SegmentFrame {
    glm::vec3 d, u, v;
    float length;
};
SegmentFrame segmentFrame(const glm::vec3& a, const glm::vec3& b);

// fract(sin(127.1 x) * 43758.547), in [0, 1).
float hash11(float x);

} // namespace render
