#pragma once
// The generated 3D world of a frame: camera, projection, hour, fog, lights
// and the five world streams, built from the game state and the clock; what
// never moves within a dive or a voyage is built once and kept.

#include "game/link.hpp"
#include "render/kept_mesh.hpp"
#include "render/mesh_builders.hpp"
#include "render/mesh_cull.hpp"
#include "render/scene.hpp"
#include "song/song.hpp"

#include <glm/glm.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace scene {

// What the scene reads of the program each frame; the App fills it.
struct SceneView {
    const game::Link* link = nullptr;  // null: the title view
    float time = 0;                    // the scene time t (the run time)
    double hostTime = 0;               // the link's song time at the frame's clock
    glm::vec2 screen{0.0f};            // the swapchain's size in pixels
    bool localDiver = false;           // I am the diver of the dive under way
    // The camera orbit; the boat camera turns the yaw by itself outside a
    // dive, the one thing the scene writes (kept here when null).
    float* cameraYaw = nullptr;
    float cameraPitch = 0.35f;
    int ropeSignal = 0;      // the last rope-signal event's tugs
    float ropeSignalAge = 99;
    bool lampSwitch = false;  // the local lamp switch
    bool guideTune = true;
    float voiceLevel = 0;  // the local player's voice, 0..1
};

// The diver as drawn: eased toward the snapshot every frame.
struct DiverShown {
    game::Vec2 pos;
    float height = 0.0f;
    float heading = 0.0f;
};

// Which wreck the cached wreck geometry shows: its seed and story flag, and
// whether it was built at all.
struct WreckMeshKey {
    bool built = false;
    std::int32_t seed = 0;
    std::uint8_t story = 0;
    friend bool operator==(const WreckMeshKey&, const WreckMeshKey&) = default;
};

// Triangles built once in some frame of their own (the boat's fixed parts
// in boat coordinates), in groups with a ball around each, so that a frame
// moves into its streams only the groups it may show.
struct KeptParts {
    struct Group {
        std::uint32_t first = 0, count = 0;
        glm::vec3 centre{0.0f};
        float radius = 0.0f;
    };
    struct Piece {
        std::uint32_t firstGroup = 0, groups = 0;
    };
    render::VertexList vertices;
    std::vector<Group> groups;
    std::vector<Piece> pieces;  // runs of groups, appended one at a time
    bool built = false;
};

// Everything the scene keeps between frames; the App owns one.
struct SceneState {
    // Draw less than the full world where it cannot be seen (far flat sea
    // bands merged, frustum, what the opaque sea hides, far ropes coarser).
    bool culling = true;
    // The five world streams, emptied and refilled every frame.
    std::vector<render::Vertex> streams[render::StreamCount];
    // The wreck as built, which wreck it is and its highest point; the same
    // triangles in chunks for the GPU, and the chunks this frame draws.
    render::VertexList wreckMesh;
    WreckMeshKey wreckMeshKey;
    float wreckMeshTop = 0;
    render::KeptMesh wreckChunks;
    render::KeptDraws keptDraws;
    // The boat's parts that never move on it.
    KeptParts boatParts;
    // The boat's motion this frame (metres, radians, radians).
    float boatHeave = 0, boatRoll = 0, boatPitch = 0;
    DiverShown diverShown;
    // Lent to the frame's scene, so their storage survives it.
    std::vector<render::PointLight> pointLights;
    std::vector<render::SpotLight> spotLights;
    std::vector<song::LineOccurrence> lines;  // kept for the schedule queries
    // The sea grid's corners and the frame each was last worked out for.
    std::vector<render::Vertex> seaCorners;
    std::vector<std::uint32_t> seaCornerStamps;
    std::uint32_t seaStamp = 0;
    // This frame's camera and what the culling leaves out from it: the
    // frustum, what the sea hides from this eye, and what the sheet hides
    // of the boat from under it.
    glm::mat4 viewProj{1.0f};
    glm::vec3 eye{0.0f};
    render::Frustum frustum{glm::mat4(1.0f)};
    float hideBelow = -INFINITY;
    float hideAboveBoat = INFINITY;
    float cameraYaw = 0;  // the yaw when the view lends none
};

// The scene's projection for a framebuffer of that size: 60 degree vertical
// view, near 0.1, far 2500, depth 0 to 1, y down; aspect 1.6 at height 0.
glm::mat4 sceneProjection(float width, float height);
// The sea height at (x, z) at time t.
float waveHeight(float x, float z, float t);
// The clothes colour of a crew slot (clamped to 0..5).
glm::vec3 crewColour(int slot);

// The whole frame: camera, projection, hour, fog, lights and streams.
void buildScene(SceneState& state, const SceneView& view, render::Scene& scene);
// Takes back the light lists the scene borrowed, keeping their storage.
void releaseScene(SceneState& state, render::Scene& scene);

void diverCamera(const SceneState& state, const SceneView& view, render::Scene& scene, float t);
void boatCamera(SceneState& state, const SceneView& view, render::Scene& scene, float t);
// Feet of that slot's figure, boat coordinates.
glm::vec3 postSpot(const SceneView& view, int slot);

// The sea around the eye's (x, z); cells wholly outside `frustum` are left
// out.
void buildSea(SceneState& state, glm::vec2 eye, float t, bool underwater, render::VertexList& out,
              const render::Frustum* frustum = nullptr);
// The boat's heave, roll and pitch of this frame as one move.
glm::mat4 boatSway(const SceneState& state);
// A rope of the boat, its steps coarsened with its distance from the eye.
void sceneRope(const SceneState& state, render::VertexList& list, const glm::vec3& p0, const glm::vec3& c,
               const glm::vec3& p2, float w, const glm::vec3& colour);
// The boat with its crew, line, basket and hose.
void buildBoat(SceneState& state, const SceneView& view, float t, render::VertexList& s0, render::VertexList& s1,
               render::VertexList& s3);
void buildCrew(SceneState& state, const SceneView& view, float t, render::VertexList& s0, render::VertexList& s1);
// Everything below the boat in a dive, and every light of the scene.
void buildUnderwater(SceneState& state, const SceneView& view, float t, render::Scene& scene);
// The wreck's floor, rocks and hull into state.wreckMesh, and its chunks.
void buildWreck(SceneState& state, const game::Wreck& wreck);
void buildDiver(const SceneState& state, const SceneView& view, const glm::vec3& p, float heading, float t,
                render::VertexList& solid, render::VertexList& glow);
// The diver's rope-signal arm: (envelope, pulse).
glm::vec2 tugEnvelope(const SceneView& view);
// The diver's right hand in the world for that envelope and pulse.
glm::vec3 diverHandPoint(const SceneState& state, float envelope, float pulse);

// What the culling of this frame leaves out, with that limit above;
// nothing while the culling is off.
render::Hide sceneHide(const SceneState& state, float above = INFINITY);

}  // namespace scene
