// The lit world streams: 0 solid, 1 glowing, 2 sea surface, 3 ghosts, 4 light
// columns. world.frag takes the stream from the push block and reads all
// eight slots of each light kind and the shadow map. The renderer draws with
// variants built for one stream (WORLD_STREAM), without the shadow map
// (WORLD_SHADOWS 0) while nothing renders into it, and looping over only as
// many light slots as the frame fills (specialisation constants): lavapipe
// runs every branch and every loop pass of a shader for every pixel, so what
// a draw cannot use must not be in its shader at all. The variants also take
// roots and powers the cheap way (FAST): a reciprocal square root instead of
// a root and divisions, and whole powers as products, their exponents given
// with the pipeline.
#ifndef WORLD_SHADOWS
#define WORLD_SHADOWS 1
#endif
#ifdef WORLD_STREAM
#define FAST 1
layout(constant_id = 0) const int kPointSlots = 8;
layout(constant_id = 1) const int kSpotSlots = 8;
// 8 x shininess and the sea's gloss as whole numbers; 0 takes them from the
// uniform block instead.
layout(constant_id = 2) const int kSpecularPower = 0;
layout(constant_id = 3) const int kGlossPower = 0;
#else
#define FAST 0
const int kPointSlots = 8;
const int kSpotSlots = 8;
#endif
#include "frame.glsl"

layout(set = 0, binding = 1) uniform sampler2DShadow shadowMap;

layout(location = 0) in vec3 vWorld;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vColor;

layout(location = 0) out vec4 outColor;

#if FAST
// x to a whole power below 256, by squaring: with the power a constant the
// loop folds away into a few products.
float powWhole(float x, int e) {
    float r = 1.0;
    float b = x;
    for (int i = 0; i < 8; ++i) {
        if (((e >> i) & 1) != 0)
            r *= b;
        b *= b;
    }
    return r;
}

float powSpecular(float x, float e) {
    return kSpecularPower > 0 ? powWhole(x, kSpecularPower) : pow(x, e);
}

float powGloss(float x, float e) {
    return kGlossPower > 0 ? powWhole(x, kGlossPower) : pow(x, e);
}
#endif

float shadowAt(vec3 p) {
#if !WORLD_SHADOWS
    return 1.0;
#endif
    if (u.shadowMatrix[3][3] == 0.0)
        return 1.0; // nothing renders into the shadow map: skip the lookup
    vec4 s = u.shadowMatrix * vec4(p, 1.0);
    vec3 c = s.w != 0.0 ? s.xyz / s.w : s.xyz;
    return texture(shadowMap, vec3(c.xy * 0.5 + 0.5, c.z));
}

vec3 pointLights(vec3 p, vec3 n) {
    vec3 sum = vec3(0.0);
    vec3 toBounds = p - u.lightBounds.xyz;
    if (u.lightBounds.w <= 0.0 || dot(toBounds, toBounds) > u.lightBounds.w * u.lightBounds.w)
        return sum;
    for (int i = 0; i < kPointSlots; ++i) {
        float intensity = u.pointPos[i].w;
        float radius = u.pointColor[i].w;
        if (intensity <= 0.0 || radius <= 0.0)
            continue;
        vec3 l = u.pointPos[i].xyz - p;
#if FAST
        float d2 = dot(l, l);
        if (d2 >= radius * radius)
            continue;
        float inv = inversesqrt(d2);
        float d = d2 * inv;
        float fall = 1.0 - d / radius;
        float lambert = d > 1e-4 ? max(dot(n, l) * inv, 0.0) * 0.8 + 0.2 : 1.0;
#else
        float d = length(l);
        if (d >= radius)
            continue;
        float fall = 1.0 - d / radius;
        float lambert = d > 1e-4 ? max(dot(n, l / d), 0.0) * 0.8 + 0.2 : 1.0;
#endif
        sum += u.pointColor[i].rgb * intensity * fall * fall * lambert;
    }
    return sum;
}

vec3 spotLights(vec3 p, vec3 n) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < kSpotSlots; ++i) {
        float range = u.spotPos[i].w;
        if (range <= 0.0)
            continue;
        vec3 l = u.spotPos[i].xyz - p;
#if FAST
        float d2 = dot(l, l);
        if (d2 >= range * range || d2 < 1e-8)
            continue;
        float inv = inversesqrt(d2);
        float d = d2 * inv;
        vec3 ld = l * inv;
#else
        float d = length(l);
        if (d >= range || d < 1e-4)
            continue;
        vec3 ld = l / d;
#endif
        float c = dot(-ld, u.spotDir[i].xyz);
        float cone = u.spotDir[i].w;
        float edge = max(u.spotColor[i].w * (1.0 - cone), 1e-3);
        float inCone = smoothstep(cone, cone + edge, c);
        float fall = 1.0 - d / range;
        sum += u.spotColor[i].rgb * inCone * fall * (max(dot(n, ld), 0.0) * 0.85 + 0.15);
    }
    return sum;
}

vec3 applyFog(vec3 color, float dist) {
    bool under = u.waterFog.w > 0.0;
    float density = under ? u.waterFog.w : u.fog.w;
    vec3 fogColor = under ? u.waterFog.rgb : u.fog.rgb;
    float f = exp(-density * dist);
    return mix(fogColor, color, clamp(f, 0.0, 1.0));
}

void main() {
#ifdef WORLD_STREAM
    const int stream = WORLD_STREAM;
#else
    int stream = int(pc.stream + 0.5);
#endif
    vec3 toEye = u.eye.xyz - vWorld;
#if FAST
    float e2 = dot(toEye, toEye);
    float invDist = inversesqrt(e2);
    float dist = e2 > 1e-10 ? e2 * invDist : 0.0;
    vec3 v = e2 > 1e-10 ? toEye * invDist : vec3(0.0, 1.0, 0.0);
    float nl2 = dot(vNormal, vNormal);
    vec3 n = nl2 > 1e-12 ? vNormal * inversesqrt(nl2) : vec3(0.0, 1.0, 0.0);
#else
    float dist = length(toEye);
    vec3 v = dist > 1e-5 ? toEye / dist : vec3(0.0, 1.0, 0.0);
    float nl = length(vNormal);
    vec3 n = nl > 1e-6 ? vNormal / nl : vec3(0.0, 1.0, 0.0);
#endif
    if (dot(n, v) < 0.0)
        n = -n; // drawn without culling: light the side we see

    float lightA = u.timeLights.y;
    float lightB = u.timeLights.z;
    float depth = u.timeLights.w;
    float time = u.timeLights.x;
    vec3 albedo = vColor;
    vec3 color;

    if (stream == 1) {
        color = albedo; // glowing: may exceed 1
    } else if (stream == 3) {
        float pulse = 0.75 + 0.25 * sin(time * 2.3 + vWorld.y * 1.7 + vWorld.x);
        float rim = pow(1.0 - abs(dot(n, v)), 2.0);
        color = albedo * (pulse + rim);
    } else if (stream == 4) {
        float fade = clamp(1.0 - abs(vWorld.y - u.eye.y) / 60.0, 0.15, 1.0);
        color = albedo * fade;
    } else {
        float wrap = u.keyColor.w;
        float key = max((dot(n, u.keyDir.xyz) + wrap) / (1.0 + wrap), 0.0);
        float sunFade = depth > 0.0 ? exp(-0.04 * depth) : 1.0;
        float shade = shadowAt(vWorld);
        vec3 hemi = u.ambient.rgb * (0.65 + 0.35 * n.y);
        vec3 lit = hemi * (u.minAmbient + (1.0 - u.minAmbient) * sunFade)
                 + u.keyColor.rgb * key * shade * sunFade
                 + pointLights(vWorld, n) + spotLights(vWorld, n);
        color = albedo * lit * lightA + albedo * lightB;
        vec3 h = normalize(u.keyDir.xyz + v);
#if FAST
        float spec = powSpecular(max(dot(n, h), 0.0), 8.0 * u.shininess) * u.ambient.w;
#else
        float spec = pow(max(dot(n, h), 0.0), 8.0 * u.shininess) * u.ambient.w;
#endif
        color += u.keyColor.rgb * spec * 0.25 * shade * sunFade;
        if (stream == 2) {
#if FAST
            float fresnel = powWhole(1.0 - max(dot(n, v), 0.0), 5) * 0.9 + 0.05;
#else
            float fresnel = pow(1.0 - max(dot(n, v), 0.0), 5.0) * 0.9 + 0.05;
#endif
            vec3 r = reflect(-v, n);
            vec3 sky = mix(u.horizon.rgb, u.zenith.rgb, clamp(r.y, 0.0, 1.0));
            color = mix(color, sky, fresnel * u.skyReflect * 2.0);
#if FAST
            float glitter = powGloss(max(dot(r, u.keyDir.xyz), 0.0), u.seaGloss);
#else
            float glitter = pow(max(dot(r, u.keyDir.xyz), 0.0), u.seaGloss);
#endif
            color += u.keyColor.rgb * glitter * 2.0 * sunFade;
        }
    }
#if defined(WORLD_STREAM) && (WORLD_STREAM == 1 || WORLD_STREAM == 4)
    // Unlit: the normal steers nothing, but the stage interface must read it.
    if (isnan(vNormal.x))
        color = vec3(0.0);
#endif
    outColor = vec4(applyFog(color, dist), 1.0);
}
