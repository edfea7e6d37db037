#version 450
// The sky dome without a sky map: the blank map's glow is zero everywhere,
// so its per-pixel lookup is left out.
#define SKY_MAP 0
#include "sky_body.glsl"
