#version 450
// 2D triangles: the atlas gives coverage in alpha; shapes sample its white texel.
layout(set = 0, binding = 9) uniform sampler2D fontAtlas;

layout(location = 0) in vec3 vPixel; // (x, y, 0): the 2D list lies in the z = 0 plane
layout(location = 1) in vec3 vUvAlpha;
layout(location = 2) in vec3 vColor;

layout(location = 0) out vec4 outColor;

void main() {
    if (vPixel.z > 0.5)
        discard; // not a 2D vertex
    vec4 t = texture(fontAtlas, vUvAlpha.xy);
    outColor = vec4(vColor * t.rgb, vUvAlpha.z * t.a);
}
