// The salvage boat: its fixed parts built once in boat coordinates, and each
// frame the parts that move, the pump hand, the apparitions, the haul, the
// crew, the line, the basket and the air hose, all riding the waves.

#include "scene/scene.hpp"

#include "render/mesh_figures.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

// Fills the solid (s0), glowing (s1) and ghostly (s3) vertex lists with the boat and what hangs
// from it. Fixed parts are laid once into the scene state's boatParts, cut into groups with
// bounding balls, and then copied each frame, group by group, through the sway matrix. Moving
// parts are laid in boat coordinates and swayed in place, from a remembered start index to the end
// of the list. The davit line, basket and hose come last, in world coordinates, and are never
// swayed as a whole. The sway values, eye, frustum and drawn diver in the state must already be
// set for the frame.
constexpr float kPi = 3.14159265358979323846f;

const glm::vec3 kHullWood(0.36f, 0.22f, 0.12f), kDarkWood(0.22f, 0.13f, 0.07f), kDeckWood(0.62f, 0.47f, 0.3f);
const glm::vec3 kIron(0.18f, 0.18f, 0.2f), kBrass(0.85f, 0.62f, 0.25f), kGhost(0.45f, 1.0f, 0.8f);

// The fixed parts, in the order a frame lays them between the moving ones.
enum BoatPiece { HullAndMast, RiggingAndWinch, Pump, DeckFurniture, LanternGlass, kBoatPieces };

// Flooring keeps the result a rising fraction for negative v too: -0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }

glm::vec3 apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Groups of neighbouring triangles of parts.vertices[first..): a group ends
// at 48 vertices or where it would grow past 3 m in some direction.
void groupTriangles(KeptParts& parts, size_t first) {
    const render::VertexList& v = parts.vertices;
    // Starts at the next free group, so the piece covers just the groups this call adds.
    KeptParts::Piece piece{std::uint32_t(parts.groups.size()), 0};
    size_t start = first;
    glm::vec3 lo(INFINITY), hi(-INFINITY);
    // Ends the group at `end`, centring its ball on the bounding box and stretching the radius to
    // the farthest vertex. An empty range adds nothing, and resetting the bounds keeps the next
    // group from inheriting this one's extent.
    auto close = [&](size_t end) {
        if (end == start) return;
        KeptParts::Group g{std::uint32_t(start), std::uint32_t(end - start), (lo + hi) * 0.5f, 0.0f};
        for (size_t i = start; i < end; ++i) g.radius = std::max(g.radius, glm::length(v[i].position - g.centre));
        parts.groups.push_back(g);
        ++piece.groups;
        start = end;
        lo = glm::vec3(INFINITY);
        hi = glm::vec3(-INFINITY);
    };
    for (size_t i = first; i + 3 <= v.size(); i += 3) {
        glm::vec3 tlo = glm::min(glm::min(v[i].position, v[i + 1].position), v[i + 2].position);
        glm::vec3 thi = glm::max(glm::max(v[i].position, v[i + 1].position), v[i + 2].position);
        const glm::vec3 span = glm::max(hi, thi) - glm::min(lo, tlo);
        // Tested before the triangle joins, so the limits hold for the group without it. A
        // triangle that alone spans more than 3 m still gets in, as the sole member of its group.
        // After 16 small triangles i - start is 48 and the 17th opens a new group.
        if (i > start && (i - start >= 48 || span.x > 3.0f || span.y > 3.0f || span.z > 3.0f)) close(i);
        lo = glm::min(lo, tlo);
        hi = glm::max(hi, thi);
    }
    // Closes the last group at a whole number of triangles.
    close(v.size() / 3 * 3);
    // Pushed even when no group was made, so that pieces keep their places in the list.
    parts.pieces.push_back(piece);
}

// Runs one pass per BoatPiece: note the vertex count, append shapes, group what was added.
// appendPiece looks pieces up by enum value, so the passes must keep the order of the enum.
void buildBoatParts(KeptParts& parts) {
    render::VertexList& s = parts.vertices;
    using render::appendBoxAt;
    using render::appendTube;
    parts.vertices.clear();
    parts.groups.clear();
    parts.pieces.clear();

    // Hull, deck and rigging.
    size_t first = s.size();
    appendBoxAt(s, {-0.5f, 0.25f, 0}, {6.5f, 1.05f, 2.5f}, kHullWood);
    appendBoxAt(s, {6.6f, 0.4f, 0}, {0.9f, 0.9f, 1.8f}, kHullWood);
    appendBoxAt(s, {8.0f, 0.6f, 0}, {0.6f, 0.7f, 1.0f}, kHullWood);
    appendBoxAt(s, {-0.5f, -0.75f, 0}, {6.0f, 0.2f, 2.0f}, kDarkWood);
    appendBoxAt(s, {-0.5f, -0.1f, 0}, {6.55f, 0.08f, 2.55f}, {0.85f, 0.75f, 0.5f});
    // Ten planks from z = -2.25 to 2.25, half a metre apart. The shade comes from a hash of the
    // plank's number, so a rebuild gives the same deck.
    for (int i = 0; i < 10; ++i) {
        const float q = 0.1f * render::hash11(float(i)) + 0.9f;
        render::appendBox(s, glm::translate(glm::mat4(1.0f), {-0.5f, 1.28f, 0.5f * float(i) - 2.25f}),
                          {6.4f, 0.03f, 0.24f}, kDeckWood * q);
    }
    appendBoxAt(s, {6.6f, 1.28f, 0}, {0.85f, 0.03f, 1.75f}, kDeckWood);
    appendBoxAt(s, {-6.2f, 1.9f, 0}, {1.0f, 0.6f, 2.5f}, kHullWood);
    appendBoxAt(s, {-5.6f, 1.8f, 0}, {0.05f, 0.3f, 0.6f}, {0.95f, 0.75f, 0.35f});
    for (float side : {-1.0f, 1.0f}) {
        appendBoxAt(s, {-0.5f, 1.8f, 2.45f * side}, {6.4f, 0.05f, 0.06f}, kDarkWood);
        for (int j = 0; j < 14; ++j)
            appendBoxAt(s, {float(j) - 6.5f, 1.55f, 2.45f * side}, {0.04f, 0.25f, 0.04f}, kDarkWood);
    }
    appendTube(s, {8.3f, 1.4f, 0}, {11, 2.6f, 0}, 0.12f, kDarkWood, 8);
    appendTube(s, {-1.5f, 1.3f, 0}, {-1.5f, 15, 0}, 0.18f, kHullWood, 8);
    appendTube(s, {-1.5f, 7, -3.2f}, {-1.5f, 7, 3.2f}, 0.1f, kHullWood, 8);
    appendTube(s, {-1.5f, 6.8f, -3}, {-1.5f, 6.8f, 3}, 0.28f, {0.86f, 0.82f, 0.7f}, 8);
    render::appendCylinder(s, {-1.5f, 11, 0}, 0.9f, 1.0f, 0.9f, kHullWood, 10, false);
    render::appendCylinder(s, {-1.5f, 10.95f, 0}, 0.9f, 0.9f, 0.06f, kDarkWood, 10, true);
    groupTriangles(parts, first);

    // The shrouds, the davit and its pulley, the winch's frame and drum.
    first = s.size();
    // Three shrouds a side, with feet at x = -2.6, -1.5 and -0.4, all meeting the mast at height
    // 11.
    for (float side : {-1.0f, 1.0f})
        for (int j = 0; j < 3; ++j)
            render::appendBeam(s, {1.1f * float(j) - 2.6f, 1.8f, 2.4f * side}, {-1.5f, 11, 0.4f * side}, 0.02f,
                               {0.432f, 0.372f, 0.252f});
    appendTube(s, {0, 1.3f, 2.1f}, {0, 4.4f, 2.3f}, 0.13f, kHullWood, 8);
    appendTube(s, {0, 4.3f, 2.2f}, {0, 4.4f, 4.1f}, 0.1f, kHullWood, 8);
    render::appendEllipsoid(s, {0, 4.3f, 4.0f}, glm::vec3(0.16f), kIron, 6);
    appendBoxAt(s, {1.5f, 1.65f, 1.6f}, {0.12f, 0.35f, 0.5f}, kDarkWood);
    appendBoxAt(s, {2.3f, 1.65f, 1.6f}, {0.12f, 0.35f, 0.5f}, kDarkWood);
    appendTube(s, {1.4f, 1.85f, 1.6f}, {2.4f, 1.85f, 1.6f}, 0.28f, {0.72f, 0.62f, 0.42f}, 10);
    groupTriangles(parts, first);

    // The pump.
    first = s.size();
    appendBoxAt(s, {-3, 1.75f, 0}, {0.45f, 0.45f, 0.4f}, {0.42f, 0.3f, 0.16f});
    appendBoxAt(s, {-3, 2.25f, 0}, {0.12f, 0.1f, 0.12f}, kBrass);
    groupTriangles(parts, first);

    // Barrels, crates and the lanterns' housings, then their glass.
    first = s.size();
    for (const glm::vec3& b : {glm::vec3(-5.2f, 1.3f, 0.2f), glm::vec3(-4.4f, 1.3f, -1.8f), glm::vec3(-3.6f, 1.3f, -1.8f)})
        render::appendCylinder(s, b, 0.32f, 0.32f, 0.6f, {0.414f, 0.253f, 0.138f}, 10, true);
    appendBoxAt(s, {4.2f, 1.65f, -1.6f}, {0.4f, 0.35f, 0.4f}, {0.432f, 0.264f, 0.144f}, 0.3f);
    appendBoxAt(s, {4.6f, 2.25f, -1.5f}, {0.3f, 0.25f, 0.3f}, {0.396f, 0.242f, 0.132f}, -0.2f);
    // Housing and glass share these positions, so moving a lantern here moves both.
    const glm::vec3 lanterns[3] = {{-6.6f, 2.9f, 2.0f}, {-6.6f, 2.9f, -2.0f}, {4.0f, 2.3f, 2.4f}};
    for (const glm::vec3& L : lanterns) appendBoxAt(s, L + glm::vec3(0, 0.25f, 0), {0.1f, 0.03f, 0.1f}, kIron);
    groupTriangles(parts, first);
    // The glass is a piece of its own because it goes to the glowing list, the housings to the
    // solid one.
    first = s.size();
    for (const glm::vec3& L : lanterns) appendBoxAt(s, L, {0.08f, 0.14f, 0.08f}, {1.6f, 1.2f, 0.6f});
    groupTriangles(parts, first);
    parts.built = true;
}

// Appends a fixed piece moved by m, leaving out the groups `hide` leaves out.
void appendPiece(const KeptParts& parts, int piece, const glm::mat4& m, const render::Hide& hide,
                 render::VertexList& out) {
    // The sway only turns and shifts, so its 3x3 part serves for normals, and a group's radius
    // stays valid once its centre is moved.
    const glm::mat3 r(m);
    const KeptParts::Piece& p = parts.pieces[size_t(piece)];
    for (std::uint32_t g = p.firstGroup; g < p.firstGroup + p.groups; ++g) {
        const KeptParts::Group& group = parts.groups[g];
        // The test is made in world space, before any vertex is copied, so a hidden group costs
        // one ball check.
        if (hide.ball(apply(m, group.centre), group.radius)) continue;
        for (std::uint32_t i = group.first; i < group.first + group.count; ++i) {
            const render::Vertex& v = parts.vertices[i];
            out.push_back({glm::vec3(m * glm::vec4(v.position, 1.0f)), glm::normalize(r * v.normal), v.color});
        }
    }
}

}  // namespace

// Read from the right: a point is pitched about z, then rolled about x, then lifted by the heave.
// The crew use the same matrix for their visibility tests, so figures and boat agree.
glm::mat4 boatSway(const SceneState& state) {
    return glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), {0, state.boatHeave, 0}), state.boatRoll,
                                   glm::vec3(1, 0, 0)),
                       state.boatPitch, glm::vec3(0, 0, 1));
}

// A rope of the boat, its steps coarsened with its distance from the eye.
void sceneRope(const SceneState& state, render::VertexList& list, const glm::vec3& p0, const glm::vec3& c,
               const glm::vec3& p2, float w, const glm::vec3& colour) {
    // Without culling the rope keeps its full detail at any distance.
    float scale = 1.0f;
    if (state.culling) {
        // A lower bound of the curve's distance: it lies inside the sphere
        // about its control points' centroid.
        const glm::vec3 mid = (p0 + c + p2) / 3.0f;
        const float R = std::max({glm::length(p0 - mid), glm::length(c - mid), glm::length(p2 - mid)});
        // Negative when the eye is inside the sphere, which leaves the scale at 1. With the eye 20
        // m from the centroid and R = 4, d is 16 and the steps double; at 12 m, d is 8 and they
        // are still at full detail.
        const float d = glm::length(state.eye - mid) - R;
        // Beyond 8 m the steps grow with the distance.
        if (d > 8.0f) scale = d / 8.0f;
    }
    const render::Hide hide = sceneHide(state, state.hideAboveBoat);
    render::appendRope(list, p0, c, p2, w, colour, scale, &hide);
}

// Appends to the three lists without clearing them. view.link must not be null: it is dereferenced
// at once, and buildScene returns before this call when there is no link.
void buildBoat(SceneState& state, const SceneView& view, float t, render::VertexList& s0, render::VertexList& s1,
               render::VertexList& s3) {
    const game::Link& link = *view.link;
    const game::LobbyState& lobby = link.lobby();
    const game::Snapshot& snap = link.snapshot();
    const bool dive = lobby.phase == game::DIVE;
    const double host = view.hostTime;
    using render::appendBoxAt;
    using render::appendTube;
    if (!state.boatParts.built) buildBoatParts(state.boatParts);
    const KeptParts& parts = state.boatParts;
    const render::Hide hide = sceneHide(state, state.hideAboveBoat);

    // The whole boat rides the waves: what is built here in boat coordinates
    // is moved by M as soon as it is laid down.
    const glm::mat4 M = boatSway(state);
    // Moves everything from `from` to the end of the list. `from` must be taken after any
    // appendPiece call, whose vertices already carry M, or they would be swayed twice.
    auto sway = [&](render::VertexList& list, size_t from) { render::transformVertices(list, from, M); };
    // Whether a ball given in boat coordinates is left out.
    auto hidden = [&](const glm::vec3& centre, float radius) { return hide.ball(apply(M, centre), radius); };

    appendPiece(parts, HullAndMast, M, hide, s0);
    size_t from = s0.size();
    // Added only to the pennant's two free corners, so the edge at the mast stays still while the
    // other flaps by 0.15 m.
    const float w = 0.15f * std::sin(6.0f * t);
    render::appendQuad(s0, {-1.5f, 15, 0}, {-1.5f, 14.4f, 0}, {-0.1f, 14.6f + w, 0.1f}, {-0.1f, 14.8f + w, 0.1f},
                       {0, 0, 1}, {0.8f, 0.1f, 0.1f});
    sway(s0, from);
    appendPiece(parts, RiggingAndWinch, M, hide, s0);
    // The winch's crank turns as the line pays out.
    from = s0.size();
    // Used as an angle of 1.3 radians per unit of rope, so the crank makes a full turn about every
    // 4.8 units and turns back when the rope is hauled in.
    const float R = snap.rope;
    render::appendBeam(s0, {2.45f, 1.85f, 1.6f},
                       {2.45f, 1.85f + 0.45f * std::sin(1.3f * R), 1.6f + 0.45f * std::cos(1.3f * R)}, 0.04f, kIron);
    sway(s0, from);
    appendPiece(parts, Pump, M, hide, s0);

    // The pump handle rocks to alternate sides on alternate beats.
    float alpha = 0.0f;
    song::Beat beat;
    // Without a dive, a schedule, an earlier beat or a positive beat length, alpha stays 0 and the
    // handle rests level. The last test also guards the division below.
    if (dive && !link.schedule.entries.empty() && link.schedule.lastBeatAtOrBefore(host, beat) &&
        beat.secondsPerBeat > 0) {
        // Runs from 0 on the beat towards 1 at the next.
        const float phi = float((host - beat.time) / beat.secondsPerBeat);
        const float sigma = beat.number % 2 == 0 ? -1.0f : 1.0f;
        // The cosine swings from 1 to -1 within a beat and sigma flips with the beat's parity, so
        // the ends join up. At pumpRate 1 the reach is 0.35: an even beat goes from -0.35 to 0.35,
        // and the odd one after it starts at 0.35. The 0.08 keeps the handle stirring at rate 0.
        alpha = (0.27f * snap.pumpRate + 0.08f) * sigma * std::cos(kPi * phi);
    }
    // The handle turns about (-3, 2.4) with arms of 1.6 m; g1 and g2 are its opposite ends, so one
    // sinks as the other rises.
    const float C = 1.6f * std::cos(alpha), S = 1.6f * std::sin(alpha);
    const glm::vec3 g1(-3 - C, 2.4f - S, 0), g2(C - 3, 2.4f + S, 0);
    // This start serves both the handle and the pump hand; the one sway after his block moves them
    // together, even when he is left out.
    from = s0.size();
    appendTube(s0, g1, g2, 0.06f, kBrass, 8);
    for (const glm::vec3& g : {g1, g2}) appendTube(s0, {g.x, g.y, 0.4f}, {g.x, g.y, -0.4f}, 0.05f, kHullWood, 8);

    // The pump hand sings the lines nobody covers (and, with the guide tune,
    // the covered ones more softly).
    float mouth = 0.0f;
    const song::Schedule& schedule = link.schedule;
    if (dive && !lobby.silence && !schedule.entries.empty() && schedule.songs) {
        bool singers1 = false, singers2 = false;
        for (const game::PlayerSlot& p : lobby.players) {
            if (!p.present) continue;
            singers1 = singers1 || p.voice == game::VOICE_CALL;
            singers2 = singers2 || p.voice == game::VOICE_RESPONSE;
        }
        state.lines.clear();
        // A window of one millisecond picks out the lines being sung at this instant. The list
        // lives in the state, so its storage is reused between frames.
        schedule.linesIn(host, host + 0.001, state.lines);
        for (const song::LineOccurrence& occ : state.lines) {
            // Part 2 counts as uncovered only when neither voice is present. With a lone call
            // singer, parts 0 and 2 are covered and part 1 is sung at 0.9.
            const bool uncovered = (occ.part == 0 && !singers1) || (occ.part == 1 && !singers2) ||
                                   (occ.part == 2 && !singers1 && !singers2);
            const float factor = uncovered ? 0.9f : (view.guideTune ? 0.55f : 0.0f);
            if (factor == 0.0f) continue;
            const std::vector<song::Song>& list = *schedule.songs;
            // Song and line numbers are checked before use; an occurrence that points outside the
            // lists is passed over.
            if (occ.song < 0 || size_t(occ.song) >= list.size()) continue;
            const song::Song& sg = list[size_t(occ.song)];
            if (occ.line < 0 || size_t(occ.line) >= sg.lines.size()) continue;
            for (const song::Note& note : sg.lines[size_t(occ.line)].notes) {
                // Note times are in beats from the start of the line: at 0.5 s per beat, a note
                // with start 3 begins 1.5 s in.
                const double K = occ.start + double(note.start) * occ.secondsPerBeat;
                // The mouth shuts for the last 8% of a note, so repeated notes can be told apart.
                // A one-beat note at 0.5 s per beat holds it open for 0.46 s.
                if (K <= host && host < K + 0.92 * double(note.length) * occ.secondsPerBeat)
                    mouth = (0.25f * std::sin(9.0f * float(host - K)) + 0.75f) * factor;
            }
        }
    }
    // He rises and dips with his end of the handle, g1, whose height is 2.4 - S. For S = 0.2 the
    // lift is -0.07; larger swings stop at 0.15 m either way.
    const float lift = std::clamp(0.35f * -S, -0.15f, 0.15f);
    const glm::vec3 handAt(g1.x - 0.05f, 1.3f, 0.85f);
    // He and his hands on the handle lie within 1.6 m of his middle.
    if (!hidden(handAt + glm::vec3(0, 1.1f, 0), 1.6f)) {
        // He is modelled about the origin and then placed on deck, so only vertices from here on
        // may go through placeAt; the handle before them is already in boat coordinates.
        const size_t handFirst = s0.size();
        const glm::vec3 clothes(0.16f, 0.24f, 0.42f);
        render::appendFigure(s0, glm::vec3(0.0f), 0.0f, clothes, mouth, lift, false);
        appendBoxAt(s0, {0, 0.78f, 0.27f}, {0.22f, 0.3f, 0.03f}, {0.78f, 0.72f, 0.58f});
        render::appendCylinder(s0, {0, lift + 1.82f, 0}, 0.2f, 0.2f, 0.08f, {0.18f, 0.2f, 0.26f}, 8, true);
        appendBoxAt(s0, {0, lift + 1.84f, 0.2f}, {0.14f, 0.015f, 0.08f}, {0.12f, 0.13f, 0.17f});
        // The hands end 1.1 - S above his feet. With the feet at 1.3 that makes 2.4 - S, the
        // height of the grip at g1.
        appendTube(s0, {-0.25f, lift + 1.35f, 0.05f}, {-0.13f, 1.1f - S, 0.55f}, 0.06f, clothes, 6);
        appendTube(s0, {0.25f, lift + 1.35f, 0.05f}, {0.03f, 1.1f - S, 0.55f}, 0.06f, clothes, 6);
        render::transformVertices(s0, handFirst, render::placeAt(handAt, kPi));
    }
    sway(s0, from);

    // Leaks spray from the pump.
    from = s1.size();
    const size_t leaks = std::min<size_t>(snap.leaks.size(), game::kMaxLeaks);
    for (size_t l = 0; l < leaks; ++l) {
        const float a = float(snap.leaks[l]) * kPi / 2.0f + 0.4f;
        for (int i = 0; i < 6; ++i) {
            // Six drops share one path a sixth of a cycle apart, each running it twice a second
            // and starting over at the pump.
            const float u = fract(float(i) / 6.0f + 2.0f * t);
            // Each drop flies outward along angle a from the pump's side, rising from 1.9 to a
            // peak near u = 0.2 and falling to 1.2 at the end.
            render::appendEllipsoid(s1,
                                    {-3 + 0.45f * std::cos(a) + 0.9f * u * std::cos(a), 1.9f + 0.5f * u - 1.2f * u * u,
                                     0.42f * std::sin(a) + 0.9f * u * std::sin(a)},
                                    glm::vec3(0.06f), {0.55f, 0.85f, 1.0f}, 3);
        }
    }
    sway(s1, from);

    from = s3.size();
    if (snap.handActive) {
        const float P = 2.65f + 0.05f * std::sin(2.0f * t);
        render::appendEllipsoid(s3, {-3, P, 0}, {0.35f, 0.18f, 0.4f}, kGhost, 6);
        for (int i = 0; i < 4; ++i) {
            const float q = 0.2f * float(i) - 0.3f;
            appendTube(s3, {-2.8f, P, q}, {-2.45f, P - 0.45f, 1.1f * q}, 0.07f, kGhost, 5);
        }
        appendTube(s3, {-3.25f, P, 0}, {-3.6f, P - 0.9f, -0.2f}, 0.18f, kGhost, 6);
        appendTube(s3, {-3.6f, P - 0.9f, -0.2f}, {-3.9f, P - 2, -1.6f}, 0.22f, kGhost, 6);
    }
    // The ball is given in boat coordinates, because `hidden` applies the sway itself.
    if (snap.fiddlerActive && !hidden({9.1f, 2.9f, 0}, 1.7f)) {
        render::appendFigure(s3, {9.2f, 1.9f, 0}, -kPi / 2, kGhost, 0.3f, 0.05f * std::sin(5.0f * t), true);
        appendBoxAt(s3, {9.0f, 3.35f, 0.25f}, {0.25f, 0.06f, 0.1f}, kGhost);
        const float Q = 0.25f * std::sin(7.0f * t);
        appendTube(s3, {9.1f, 3.5f, Q}, {8.75f, 3.3f, Q + 0.55f}, 0.02f, kGhost, 4);
    }
    sway(s3, from);

    // Deck furniture and the lanterns.
    appendPiece(parts, DeckFurniture, M, hide, s0);
    appendPiece(parts, LanternGlass, M, hide, s1);

    // The haul on deck: a pile per 35 of score, cursed gold first.
    const size_t from0 = s0.size(), from1 = s1.size();
    // A score of 100 gives 2 piles, and from 490 on the count stays at 14. A cursed value of 70
    // turns the first 2 of them into cursed gold.
    const int piles = std::clamp(lobby.score / 35, 0, 14), cursed = lobby.cursedGoldValue / 35;
    // Every pile lies within 1 m of the haul's middle.
    if (piles > 0 && !hidden({0.2f, 1.5f, -1.2f}, 1.2f))
        for (int i = 0; i < piles; ++i) {
            // A sunflower spiral: turning by the golden angle while the radius grows with the
            // square root of i spreads the piles evenly. The last possible one, i = 13, lies about
            // 0.68 m out.
            const float rho = 0.12f * std::sqrt(float(i)) + 0.25f, a = 2.39996f * float(i);
            render::appendItem(s0, s1, i < cursed ? game::CURSED_GOLD : game::PURSE,
                               {0.2f + rho * std::cos(a), 1.3f, -1.2f + rho * std::sin(a)}, t, i);
        }
    if (lobby.bellRaised && !hidden({-3.5f, 2.0f, 1.5f}, 1.0f))
        render::appendItem(s0, s1, game::BELL, {-3.5f, 1.3f, 1.5f}, t, 1);

    buildCrew(state, view, t, s0, s1);
    sway(s0, from0);
    sway(s1, from1);

    // The line from the davit's pulley down to the basket.
    const game::Wreck& wreck = link.wreck;
    // World coordinates from here on. The pulley rides with the boat, so its swayed position is
    // worked out by hand, while the basket below hangs without tilting.
    const glm::vec3 P = apply(M, {0, 4.3f, 4.0f});
    // At least 1, so the division below holds for a depth of zero.
    const float Dp = std::max(1.0f, wreck.depth);
    const float u = std::clamp(snap.rope / Dp, 0.0f, 1.0f);
    // Blends from 1.9 m below the pulley to just above -Dp. With the pulley at 4.3, depth 20 and
    // 10 of rope out, u is 0.5 and the basket hangs at -8.79.
    const float yb = (P.y - 1.9f) * (1 - u) + (0.02f - Dp) * u;
    const float bx = wreck.boatPoint.x, bz = wreck.boatPoint.y;
    const glm::vec3 ropeColour(0.72f, 0.62f, 0.42f);
    sceneRope(state, s0, P, {(bx + P.x) / 2 + 0.1f, (yb + 1 + P.y) / 2, (bz + P.z) / 2}, {bx, yb + 1, bz}, 0.025f,
              ropeColour);
    // The basket lies within 1 m of its middle.
    if (!hide.ball({bx, yb + 0.5f, bz}, 1.0f)) {
        for (int i = 0; i < 4; ++i) {
            // The legs stand on the diagonals, 0.7 m out, which puts them about 0.495 m from the
            // middle in both x and z, at the corners of the floor.
            const float c = kPi / 4 + float(i) * kPi / 2;
            const glm::vec3 foot(bx + 0.7f * std::cos(c), yb, bz + 0.7f * std::sin(c)), top = foot + glm::vec3(0, 1, 0);
            render::appendBeam(s0, foot, top, 0.03f, kIron);
            render::appendBeam(s0, top, {bx, yb + 1, bz}, 0.02f, kIron);
        }
        appendBoxAt(s0, {bx, yb + 0.03f, bz}, {0.5f, 0.03f, 0.5f}, kIron);
        appendBoxAt(s0, {bx, yb + 0.45f, bz}, {0.5f, 0.02f, 0.5f}, {0.252f, 0.252f, 0.28f});
    }
    // Counts the items given a place, so an index outside the item list leaves no gap.
    int j = 0;
    for (std::uint8_t index : snap.basket) {
        if (index >= snap.items.size()) continue;
        // Rows of three: the fifth item, j = 4, lies at bx and bz + 0.15. j advances before the
        // visibility test, so items keep their places when a neighbour is hidden.
        const glm::vec3 p(bx - 0.25f + 0.25f * float(j % 3), yb + 0.06f, bz - 0.15f + 0.3f * float(j / 3));
        ++j;
        // An item and its sparkle lie within 0.95 m of a point 0.6 m above its base.
        if (hide.ball(p + glm::vec3(0, 0.6f, 0), 1.0f)) continue;
        render::appendItem(s0, s1, snap.items[index].kind, p, t, index);
    }

    // The air hose from the pump over the side and down to the diver.
    if (dive && snap.diverState != game::DIVER_DIVE_OVER) {
        const glm::vec3 h0 = apply(M, {-3, 1.8f, 0.45f}), h1 = apply(M, {-1.8f, 1.85f, 2.5f});
        const glm::vec3 deck(0.25f, 0.2f, 0.15f);
        const glm::vec3 down = snap.hoseSnagged ? glm::vec3(0.5f, 0.2f, 0.15f) : deck;
        const bool tugging = snap.diverState == game::DIVER_ON_LINE || snap.diverState == game::DIVER_ON_BOTTOM;
        const glm::vec2 ep = tugging ? tugEnvelope(view) : glm::vec2(0.0f);
        const float E = ep.x, Pu = ep.y;
        const DiverShown& shown = state.diverShown;
        // The hose meets the diver near the top of his helmet. His position is flat, so pos.y is
        // the world's z.
        const glm::vec3 D(shown.pos.x, shown.height + 1.75f, shown.pos.y);
        // A pull straightens the deck part: at Pu = 0 the curve bends towards a fixed loose point,
        // at Pu = 1 its control point is 0.05 above the midpoint.
        sceneRope(state, s0, h0,
                  ((h0 + h1) / 2.0f + glm::vec3(0, 0.05f, 0)) * Pu + glm::vec3(-2.4f, 1.5f, 1.8f) * (1 - Pu), h1, 0.04f,
                  deck);
        // While the signal arm is up the hose runs through his hand, otherwise straight to the
        // helmet.
        const glm::vec3 Q = E > 0 ? diverHandPoint(state, E, Pu) : D;
        // A full pull takes up nine tenths of the slack: 2 becomes 0.2.
        const float sk = snap.hoseSlack * (1 - 0.9f * Pu);
        sceneRope(state, s0, h1, (h1 + Q) / 2.0f + glm::vec3(-0.3f * sk, -0.25f * sk, 0.4f * sk), Q, 0.04f, down);
        // With the arm down Q equals D and this last piece would have no length. Its sideways sag,
        // square to his heading, also vanishes at full pull.
        if (E > 0) {
            const float h = shown.heading, k = 1 - Pu;
            sceneRope(state, s0, Q,
                      (Q + D) / 2.0f +
                          glm::vec3(0.15f * k * std::sin(h + 1.57f), -0.12f * k, 0.15f * k * std::cos(h + 1.57f)),
                      D, 0.04f, down);
        }
    }
}

}  // namespace scene
