#version 450
// The world shader for the sea surface with the lights.
#define WORLD_STREAM 2
#define WORLD_LIGHTS 1
#define WORLD_SHADOWS 0
#include "world_body.glsl"
