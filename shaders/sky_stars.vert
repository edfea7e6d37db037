#version 450
// One screen-aligned quad per star (stream 0.0) or per planet (stream 1.0).
#include "frame.glsl"

layout(location = 0) in vec4 inStar; // right ascension, declination, magnitude value, tint

layout(location = 0) out vec2 vCorner;
layout(location = 1) out vec3 vColor;

const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1),
                               vec2(-1, -1), vec2(1, 1), vec2(-1, 1));

void main() {
    vec4 s = pc.stream > 0.5 ? u.planets[gl_InstanceIndex % 6] : inStar;
    float ra = s.x, dec = s.y, mag = s.z, tint = s.w;
    float gain = u.starTone.w;
    if (pc.stream < 0.5 && mag >= 100.0) {
        mag -= 100.0; // generated from the sky map
        gain = u.starSize.w;
    }
    vec3 c = vec3(cos(dec) * cos(ra), cos(dec) * sin(ra), sin(dec));
    vec3 dir = normalize(celestialToWorld(c));
    float limit = u.celY.w;
    float flux = pow(10.0, -0.4 * (mag - limit));
    vCorner = corners[gl_VertexIndex % 6];
    if (dir.y < -0.02 || mag > limit || gain <= 0.0 || mag > 50.0) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0); // outside the view: clipped
        vColor = vec3(0.0);
        return;
    }
    vec4 clip = pc.matrix * vec4(pc.eye.xyz + dir * 1000.0, 1.0);
    float sizePx = max(0.8, u.starSize.x - mag / max(u.starSize.y, 0.1) * 0.35);
    vec2 px = vec2(2.0 / max(pc.width, 1.0), 2.0 / max(pc.height, 1.0));
    clip.xy += vCorner * sizePx * px * clip.w;
    clip.z = min(clip.z, clip.w); // keep it inside the far plane
    gl_Position = clip;
    float twinkle = 1.0 + u.starSize.z * sin(pc.time * 7.0 + ra * 40.0 + dec * 13.0);
    vec3 tone = mix(u.starTone.rgb + vec3(0.0, 0.4, 0.75), vec3(0.75, 0.85, 1.0), clamp(tint, 0.0, 1.0));
    float horizonFade = smoothstep(-0.02, 0.08, dir.y);
    vColor = tone * min(flux, 4.0) * gain * twinkle * horizonFade * u.zenith.w;
}
