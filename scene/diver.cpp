// The diver in his canvas suit and brass helmet, and the arm that gives the
// rope signals.

#include "scene/scene.hpp"

#include <cmath>

namespace scene {

// Times the rope signals and poses the diver to match. The count and age of a signal become two
// values from 0 to 1: how far the arm is raised, and how hard it pulls. buildDiver bends the arm
// by them, and diverHandPoint gives the matching world position so that the hose can run through
// the hand.
glm::vec2 tugEnvelope(const SceneView& view) {
    const int n = view.ropeSignal;
    const float s = view.ropeSignalAge;
    // Raising, n pulls and lowering: two pulls take 0.3 + 1.1 + 0.3 = 1.7 s.
    const float T = 0.55f * float(n) + 0.6f;
    if (n <= 0 || !(s < T)) return {0.0f, 0.0f};
    const float e = s < 0.3f ? s / 0.3f : s > T - 0.3f ? (T - s) / 0.3f : 1.0f;
    // Smoothstep, so the arm starts and stops gently.
    const float envelope = (3 - 2 * e) * e * e;
    float pulse = 0.0f;
    const float s2 = s - 0.3f;
    if (s2 >= 0 && s2 < 0.55f * float(n)) {
        const float phi = std::fmod(s2, 0.55f) / 0.55f;
        // A quick pull and a slower release: the peak comes at 0.3 of each pull.
        const float g = phi < 0.3f ? phi / 0.3f : 1 - (phi - 0.3f) / 0.7f;
        pulse = (3 - 2 * g) * g * g;
    }
    return {envelope, pulse};
}

glm::vec3 diverHandPoint(const SceneState& state, float E, float Pu) {
    const DiverShown& shown = state.diverShown;
    // Must match the hand in buildDiver, or the hose leaves the glove. Fully raised, both stand at
    // 2.35 and drop to 1.8 on a pull.
    const glm::vec3 local((1 - E) * 0.45f + 0.3f * E, (2.35f - 0.55f * Pu) * E + 0.95f * (1 - E),
                          0.12f * E + 0.2f * (1 - E));
    const glm::mat4 m = render::placeAt({shown.pos.x, shown.height, shown.pos.y}, shown.heading);
    return glm::vec3(m * glm::vec4(local, 1.0f));
}

void buildDiver(const SceneState& state, const SceneView& view, const glm::vec3& p, float heading, float t,
                render::VertexList& solid, render::VertexList& glow) {
    // Only vertices added from here on are placed at the end; earlier ones belong to others.
    const size_t first0 = solid.size(), first1 = glow.size();
    const game::Snapshot& snap = view.link->snapshot();
    // The drawn position trails the snapshot, so a gap means he is walking; the stride stops once
    // it closes.
    const bool moving = game::distance(snap.diverPos, state.diverShown.pos) > 0.02f;
    const float d = moving ? 0.15f * std::sin(5 * t) : 0.0f;
    const glm::vec3 canvas(0.62f, 0.55f, 0.4f), iron(0.18f, 0.18f, 0.2f), brass(0.85f, 0.62f, 0.25f);
    const bool tugging = snap.diverState == game::DIVER_ON_LINE || snap.diverState == game::DIVER_ON_BOTTOM;
    const glm::vec2 ep = tugging ? tugEnvelope(view) : glm::vec2(0.0f);
    const float E = ep.x, Pu = ep.y;
    const glm::vec3 hand(0.45f * (1 - E) + 0.3f * E, 0.95f * (1 - E) + (2.35f - 0.55f * Pu) * E,
                         (d + 0.2f) * (1 - E) + 0.12f * E);
    render::appendBoxAt(solid, {-0.15f, 0.12f, d}, {0.13f, 0.12f, 0.2f}, iron);
    render::appendBoxAt(solid, {0.15f, 0.12f, -d}, {0.13f, 0.12f, 0.2f}, iron);
    render::appendBoxAt(solid, {-0.15f, 0.55f, 0.5f * d}, {0.12f, 0.35f, 0.13f}, canvas);
    render::appendBoxAt(solid, {0.15f, 0.55f, -0.5f * d}, {0.12f, 0.35f, 0.13f}, canvas);
    render::appendCylinder(solid, {0, 0.9f, 0}, 0.34f, 0.36f, 0.6f, canvas, 10, true);
    render::appendBoxAt(solid, {0, 1.08f, -0.36f}, {0.22f, 0.25f, 0.08f}, iron);
    // Swings against the leg on the same side.
    render::appendTube(solid, {-0.36f, 1.4f, 0}, {-0.45f, 0.95f, 0.2f - d}, 0.1f, canvas, 6);
    render::appendTube(solid, {0.36f, 1.4f, 0}, hand, 0.1f, canvas, 6);
    if (E > 0) render::appendEllipsoid(solid, hand, glm::vec3(0.12f), {0.496f, 0.44f, 0.32f}, 5);
    render::appendCylinder(solid, {0, 1.48f, 0}, 0.4f, 0.3f, 0.12f, brass, 10, true);
    render::appendEllipsoid(solid, {0, 1.78f, 0}, glm::vec3(0.31f), brass, 8);
    render::appendBoxAt(solid, {0, 1.78f, 0.3f}, {0.13f, 0.13f, 0.02f}, {0.08f, 0.1f, 0.1f});
    // The local switch lights the lamp without waiting for the snapshot.
    if (view.lampSwitch || snap.lampOn)
        render::appendEllipsoid(glow, {0.25f, 1.95f, 0.22f}, glm::vec3(0.07f), {2.0f, 1.8f, 1.2f}, 4);
    const glm::mat4 m = render::placeAt(p, heading);
    render::transformVertices(solid, first0, m);
    render::transformVertices(glow, first1, m);
}

}  // namespace scene
