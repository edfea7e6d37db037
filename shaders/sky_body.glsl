// The sky dome: horizon-to-zenith gradient, sun and moon discs with their
// glow, and (with SKY_MAP) the sky map's glow at night. With SKY_RAY the
// view ray and the sun and moon directions come from sky_ray.vert, and the
// halo's powers are products: lavapipe runs each of these for every pixel.
#ifndef SKY_RAY
#define SKY_RAY 0
#endif
#include "frame.glsl"

layout(set = 1, binding = 0) uniform sampler2D skyMap;

layout(location = 0) out vec4 outColor;

#if SKY_RAY
layout(location = 0) in vec3 vRay;
layout(location = 1) flat in vec3 vSun;
layout(location = 2) flat in vec3 vMoon;
#endif

const float PI = 3.14159265358979;

void main() {
#if SKY_RAY
    float rl = length(vRay);
    vec3 dir = rl > 1e-8 ? vRay / rl : vec3(0.0, 0.0, 1.0);
    vec3 sunDir = vSun;
    vec3 moonDir = vMoon;
#else
    vec2 size = vec2(max(pc.width, 1.0), max(pc.height, 1.0));
    vec2 ndc = gl_FragCoord.xy / size * 2.0 - 1.0;
    vec4 far = u.invViewProj * vec4(ndc, 1.0, 1.0);
    vec3 p = abs(far.w) > 1e-8 ? far.xyz / far.w : far.xyz;
    vec3 d = p - u.eye.xyz;
    float dl = length(d);
    vec3 dir = dl > 1e-8 ? d / dl : vec3(0.0, 0.0, 1.0);
    vec3 sunDir = normalize(u.sunDir.xyz);
    vec3 moonDir = normalize(u.moonDir.xyz);
#endif

    float up = dir.y;
    float t = pow(clamp(up, 0.0, 1.0), 0.45);
    vec3 sky = mix(u.horizon.rgb, u.zenith.rgb, t);
    if (up < 0.0)
        sky = mix(u.horizon.rgb, u.fog.rgb, clamp(-up * 4.0, 0.0, 1.0));

    // Sun: a disc with a warm halo, hidden once it has set.
    float sunVis = u.sunDir.w;
    float cs = dot(dir, sunDir);
    float disc = smoothstep(0.99985, 0.99992, cs);
#if SKY_RAY
    float c3 = max(cs, 0.0) * max(cs, 0.0) * max(cs, 0.0);
    float c6 = c3 * c3;
    float c12 = c6 * c6;
    float c24 = c12 * c12;
    float halo = c24 * c24 * 0.35 + c6 * 0.08;
#else
    float halo = pow(max(cs, 0.0), 48.0) * 0.35 + pow(max(cs, 0.0), 6.0) * 0.08;
#endif
    sky += (vec3(1.6, 1.4, 1.1) * disc + u.keyColor.rgb * halo) * sunVis;

    // Moon.
    float cm = dot(dir, moonDir);
    float moon = smoothstep(0.99982, 0.99990, cm);
    sky += vec3(0.75, 0.8, 0.9) * moon * u.moonDir.w * (0.3 + 0.7 * u.zenith.w);

#if SKY_MAP
    // Sky map glow (the band of faint stars) in celestial coordinates.
    vec3 c = vec3(dot(dir, u.celX.xyz), dot(dir, u.celY.xyz), dot(dir, u.celPole.xyz));
    float ra = atan(c.y, c.x);
    float dec = asin(clamp(c.z, -1.0, 1.0));
    vec2 uv = vec2(0.5 - ra / (2.0 * PI), 0.5 - dec / PI);
    float glow = texture(skyMap, uv).r;
    sky += vec3(0.55, 0.6, 0.75) * glow * u.celX.w * u.zenith.w * smoothstep(-0.02, 0.1, up);
#endif

    outColor = vec4(sky, 1.0);
}
