#version 450
// The world shader for light columns.
#define WORLD_STREAM 4
#define WORLD_SHADOWS 0
#include "world_body.glsl"
