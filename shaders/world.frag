#version 450
// Every world stream, chosen at run time, with the lights and the shadow map.
#include "world_body.glsl"
