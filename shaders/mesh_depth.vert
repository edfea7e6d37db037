#version 450
// The depth pass: the position as mesh.vert makes it, and nothing else for
// lavapipe to carry to the rasteriser.
#include "frame.glsl"

layout(location = 0) in vec3 inPosition;

precise gl_Position;

void main() {
    gl_Position = pc.matrix * vec4(inPosition, 1.0);
}
