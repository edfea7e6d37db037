#version 450
// The world shader for the sea surface.
#define WORLD_STREAM 2
#define WORLD_SHADOWS 0
#include "world_body.glsl"
