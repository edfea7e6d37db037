#version 450
// World and 2D vertices: the 2D pass hands (u, v, alpha) through the normal.
#include "frame.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inColor;

layout(location = 0) out vec3 vWorld;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec3 vColor;

// The shading pass tests for EQUAL depth against mesh_depth.vert's positions:
// both take them without fused products.
precise gl_Position;

void main() {
    vWorld = inPosition;
    vNormal = inNormal;
    vColor = inColor;
    gl_Position = pc.matrix * vec4(inPosition, 1.0);
}
