// The per-frame uniform block (binding 0) and the push block of every draw.

layout(set = 0, binding = 0, std140) uniform FrameUniforms {
    mat4 shadowMatrix;   // 0: zero while nothing renders into the shadow map
    mat4 invViewProj;    // 64
    vec4 eye;            // 128
    vec4 keyDir;         // 144
    vec4 keyColor;       // 160: w = wrap of the key light (0 sun, 0.4 moon)
    vec4 ambient;        // 176: w = strength of the key light's highlights
    vec4 fog;            // 192: rgb, density
    vec4 zenith;         // 208: w = night factor
    vec4 horizon;        // 224
    vec4 sunDir;         // 240: w = sun visibility
    vec4 moonDir;        // 256: w = moon visibility
    float shininess;     // 272: highlight exponent scale
    float skyReflect;    // 276: sky reflected by the sea (0 under water)
    float seaGloss;      // 280: exponent of the sun's glitter on the sea
    float minAmbient;    // 284: share of the ambient that never fades
    vec4 spotPos[8];     // 288: position, range
    vec4 spotDir[8];     // 416: direction, cosine of the half-angle
    vec4 waterFog;       // 544: rgb, density under water (0 above)
    vec4 timeLights;     // 560: time, light A, light B, depth below the surface
    vec4 reserved[15];   // 576
    vec4 spotColor[8];   // 816: colour, edge softness
    vec4 pointPos[8];    // 944: position, intensity
    vec4 pointColor[8];  // 1072: colour, radius
    vec4 lightBounds;    // 1200: centre, radius of all point lights
    vec4 celX;           // 1216: celestial x axis, sky-map glow
    vec4 celY;           // 1232: celestial y axis, faintest magnitude shown
    vec4 celPole;        // 1248: celestial pole, 1
    vec4 starSize;       // 1264: size at magnitude 0, size falloff, twinkle, generated-star gain
    vec4 starTone;       // 1280: warm tint rgb, catalogue-star gain
    vec4 planets[6];     // 1296: ra, dec (radians), magnitude, tint
} u;

layout(push_constant, std430) uniform PushConstants {
    mat4 matrix;
    vec4 eye;
    float time;
    float stream;
    float width;
    float height;
    vec4 extra;
} pc;

vec3 celestialToWorld(vec3 c) {
    return u.celX.xyz * c.x + u.celY.xyz * c.y + u.celPole.xyz * c.z;
}
