#version 450
// The world shader for glowing geometry.
#define WORLD_STREAM 1
#define WORLD_SHADOWS 0
#include "world_body.glsl"
