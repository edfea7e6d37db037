#version 450
// The world shader for solid geometry without lights.
#define WORLD_STREAM 0
#define WORLD_LIGHTS 0
#define WORLD_SHADOWS 0
#include "world_body.glsl"
