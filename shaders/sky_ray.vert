#version 450
// The screen triangle of sky.vert, handing each pixel its view ray: the
// ray to a point of the far plane is linear across the screen, so the
// corners' rays interpolate to every pixel's. The sun and moon directions
// are normalised here once instead of at every pixel.
#include "frame.glsl"

layout(location = 0) out vec3 vRay;
layout(location = 1) flat out vec3 vSun;
layout(location = 2) flat out vec3 vMoon;

void main() {
    vec2 ndc = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2)) * 2.0 - 1.0;
    gl_Position = vec4(ndc, 1.0, 1.0);
    vec4 far = u.invViewProj * vec4(ndc, 1.0, 1.0);
    // far.xyz / far.w - eye, scaled by |far.w|: the same direction, no divide.
    vRay = (far.xyz - u.eye.xyz * far.w) * (far.w < 0.0 ? -1.0 : 1.0);
    vSun = normalize(u.sunDir.xyz);
    vMoon = normalize(u.moonDir.xyz);
}
