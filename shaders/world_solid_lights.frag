#version 450
// The world shader for solid geometry with the lights.
#define WORLD_STREAM 0
#define WORLD_LIGHTS 1
#define WORLD_SHADOWS 0
#include "world_body.glsl"
