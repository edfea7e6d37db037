#version 450
// The world shader for solid geometry.
#define WORLD_STREAM 0
#define WORLD_SHADOWS 0
#include "world_body.glsl"
