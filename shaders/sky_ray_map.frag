#version 450
// The sky dome of sky.frag from sky_ray.vert's rays.
#define SKY_MAP 1
#define SKY_RAY 1
#include "sky_body.glsl"
