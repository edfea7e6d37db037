#version 450
// A soft round dot, added onto the sky.
layout(location = 0) in vec2 vCorner;
layout(location = 1) in vec3 vColor;

layout(location = 0) out vec4 outColor;

void main() {
    float a = exp(-dot(vCorner, vCorner) * 3.0);
    outColor = vec4(vColor * a, 0.0);
}
