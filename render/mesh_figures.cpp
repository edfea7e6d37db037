/*
 * Assembles figures and loot items from the primitive builders. appendFigure models its parts
 * around the origin, facing +z, and moves them into place together at the end, whereas appendItem
 * adds p to each part as it goes. Nothing is remembered between calls: movement comes from the
 * arguments, with t driving the shimmer and sparkle of the loot and k setting items of one kind
 * apart.
 */
#include "render/mesh_figures.hpp"

#include <cmath>

namespace render {

void appendFigure(VertexList& list, const glm::vec3& p, float a, const glm::vec3& clothes, float mouth, float lift,
                  bool hat) {
    // Marks where this figure begins, so the final transform leaves earlier shapes in the list
    // alone.
    const size_t first = list.size();
    const glm::vec3 trousers(0.25f, 0.22f, 0.2f), skin(0.86f, 0.64f, 0.48f), hatColour(0.1f, 0.09f, 0.08f);
    for (float side : {-1.0f, 1.0f}) appendBoxAt(list, {0.12f * side, 0.42f, 0.0f}, {0.09f, 0.42f, 0.1f}, trousers);
    appendCylinder(list, {0.0f, 0.82f, 0.0f}, 0.3f, 0.26f, 0.62f, clothes, 8, true);
    for (float side : {-1.0f, 1.0f})
        appendTube(list, {0.3f * side, 1.38f, 0.0f}, {0.42f * side, 0.9f, 0.18f}, 0.07f, clothes, 6);
    appendEllipsoid(list, {0.0f, lift + 1.66f, 0.0f}, {0.19f, 0.21f, 0.19f}, skin, 6);
    // The half height runs from 0.012 when shut, a thin line, to 0.062 at mouth = 1. The box
    // reaches z = 0.2, just proud of the head's 0.19, so it is not buried.
    appendBoxAt(list, {0.0f, lift + 1.58f, 0.18f}, {0.06f, 0.05f * mouth + 0.012f, 0.02f}, {0.25f, 0.05f, 0.05f});
    for (float side : {-1.0f, 1.0f})
        appendBoxAt(list, {0.07f * side, lift + 1.71f, 0.17f}, glm::vec3(0.02f), glm::vec3(0.05f));
    if (hat) {
        // Three segments make a three-cornered brim.
        appendCylinder(list, {0.0f, lift + 1.83f, 0.0f}, 0.32f, 0.3f, 0.05f, hatColour, 3, true);
        appendCylinder(list, {0.0f, lift + 1.86f, 0.0f}, 0.17f, 0.14f, 0.16f, hatColour, 8, true);
    }
    transformVertices(list, first, placeAt(p, a));
}

glm::vec3 lootColour(int kind) {
    switch (kind) {
    case 0: return {1.0f, 0.78f, 0.25f};
    case 1: return {0.8f, 0.82f, 0.86f};
    case 2: return {0.85f, 0.15f, 0.45f};
    case 3: return {0.45f, 0.26f, 0.12f};
    case 4: return {0.4f, 1.0f, 0.45f};
    case 5: return {0.93f, 0.86f, 0.66f};
    case 6: return {0.85f, 0.62f, 0.25f};
    case 7: return {0.7f, 0.48f, 0.22f};
    // Negative kinds land here too, and appendItem then builds its pile of coins in white.
    default: return {1.0f, 1.0f, 1.0f};
    }
}

void appendItem(VertexList& solid, VertexList& glow, int kind, const glm::vec3& p, float t, int k) {
    const glm::vec3 K = lootColour(kind);
    const float x = p.x, y = p.y, z = p.z, fk = float(k);
    switch (kind) {
    case 2:
        appendBoxAt(solid, {x, y + 0.12f, z}, {0.18f, 0.12f, 0.14f}, {0.35f, 0.2f, 0.1f}, fk);
        appendEllipsoid(solid, {x + 0.05f, y + 0.28f, z}, glm::vec3(0.07f), K, 4);
        appendEllipsoid(solid, {x - 0.07f, y + 0.27f, z + 0.05f}, glm::vec3(0.06f), {0.2f, 0.9f, 0.5f}, 4);
        break;
    case 3:
        appendBoxAt(solid, {x, y + 0.25f, z}, {0.45f, 0.25f, 0.3f}, K, fk);
        // The lid is 0.01 wider than the chest on each side and overlaps its top, so no faces
        // coincide and flicker.
        appendBoxAt(solid, {x, y + 0.52f, z}, {0.46f, 0.06f, 0.31f}, {0.85f, 0.62f, 0.25f}, fk);
        break;
    case 4:
        for (int i = 0; i < 4; ++i) {
            // Brightness swings between 0.6 and 1 with t, and i shifts the phase so the coins do
            // not pulse together.
            const float q = 0.2f * std::sin(float(i) + 3.0f * t) + 0.8f;
            const float g = 1.7f * float(i) + 5.0f * fk;
            appendCylinder(solid, {x + 0.16f * std::cos(g), y + 0.03f * float(i), z + 0.16f * std::sin(g)}, 0.1f,
                           0.1f, 0.04f, glm::vec3(0.35f * q, 0.9f * q, 0.35f * q), 8, true);
        }
        break;
    case 5:
        appendTube(solid, {x - 0.25f, y + 0.06f, z}, {x + 0.25f, y + 0.06f, z}, 0.06f, K, 6);
        appendTube(solid, {x - 0.05f, y + 0.06f, z - 0.02f}, {x + 0.05f, y + 0.06f, z - 0.02f}, 0.065f,
                   {0.7f, 0.1f, 0.1f}, 6);
        break;
    case 6:
        appendEllipsoid(solid, {x, y + 0.22f, z}, glm::vec3(0.22f), K, 6);
        appendBoxAt(solid, {x, y + 0.22f, z + 0.2f}, {0.08f, 0.08f, 0.04f}, {0.15f, 0.25f, 0.3f});
        break;
    case 7:
        appendCylinder(solid, {x, y, z}, 0.6f, 0.32f, 0.9f, K, 14, true);
        appendCylinder(solid, {x, y + 0.9f, z}, 0.32f, 0.1f, 0.25f, K, 14, true);
        appendTube(solid, {x, y + 1.15f, z}, {x, y + 1.35f, z}, 0.08f, {0.18f, 0.18f, 0.2f}, 8);
        break;
    default:  // purse, chandelier and any unknown kind: a pile of coins
        for (int i = 0; i < 5; ++i) {
            // Each coin sits 2.4 radians further round and 0.03 higher than the last; being 0.04
            // thick, they overlap slightly and leave no gaps.
            const float g = 2.4f * float(i) + 7.0f * fk;
            appendCylinder(solid, {x + 0.18f * std::cos(g), y + 0.03f * float(i), z + 0.18f * std::sin(g)}, 0.11f,
                           0.11f, 0.04f, K, 8, true);
        }
        break;
    }
    // The sine exceeds 0.92 for about an eighth of its cycle, so the sparkle is a brief flash
    // whose radius grows from 0.05 to 0.07 and shrinks again. The term in k keeps items from
    // flashing in step.
    const float c = std::sin(2.3f * t + 11.0f * fk);
    if (c > 0.92f && kind != 3 && kind != 7)
        appendEllipsoid(glow, {x, y + 0.3f, z}, glm::vec3((c - 0.92f) * 0.25f + 0.05f), {1.6f, 1.5f, 1.2f}, 4);
}

} // namespace render
