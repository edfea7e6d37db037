#version 450
// The sky dome of sky_plain.frag from sky_ray.vert's rays.
#define SKY_MAP 0
#define SKY_RAY 1
#include "sky_body.glsl"
