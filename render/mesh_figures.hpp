#pragma once
// Composite shapes built from the primitive builders: a standing figure and
// the items of loot with their sparkle.
#include "render/mesh_builders.hpp"

#include <cstdint>

namespace render {

// A figure about 1.9 high, feet at p, facing (sin a, 0, cos a). mouth 0..1
// opens the mouth; lift raises the head, mouth, eyes and hat.
void appendFigure(VertexList& list, const glm::vec3& p, float a, const glm::vec3& clothes, float mouth, float lift,
                  bool hat);
// One item of loot at p (its base) into `solid`, its sparkle into `glow`; k
// is the item's index, which varies the coins and the sparkle's moment.
void appendItem(VertexList& solid, VertexList& glow, int kind, const glm::vec3& p, float t, int k);
// The colour of a kind of loot; white for an unknown kind.
glm::vec3 lootColour(int kind);

} // namespace render
