#version 450
// The sky dome with the sky map's glow.
#define SKY_MAP 1
#include "sky_body.glsl"
