#version 450
// The world shader for ghosts.
#define WORLD_STREAM 3
#define WORLD_SHADOWS 0
#include "world_body.glsl"
