/*
 * Turns audio samples into 4-bit codes and back, and strings the coded blocks into packets.
 * Encoder and decoder share adpcmStep: the encoder runs it on each code it picks, so its predictor
 * and index follow what the decoder will compute. A block carries its own starting predictor and
 * index and so decodes without the blocks before it. A packet begins with packetStart, grows by
 * packetAddBlock, and decodePacket walks it in fixed 164-byte strides.
 */
#include "voice/codec.hpp"

#include <cmath>
#include <cstdlib>

namespace voice {

namespace {

const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// A float sample as 16 bits: clamped while still a float (NaN is 0), then
// rounded half away from zero.
int toSample(float x) {
    if (!(x == x)) return 0;
    double v = static_cast<double>(x) * 32767.0;
    // The limits come before the cast because converting an out-of-range double to int is
    // undefined.
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<int>(std::round(v));
}

}  // namespace

// An eighth of the step is added whatever the code, so code 0 still moves the predictor once the
// step is 8 or more. With index 0 (step 7) and code 7 the move is 0 + 7 + 3 + 1 = 11, and the
// index rises by 8 to step 16.
int adpcmStep(int& predictor, int& index, int code) {
    const int step = kStepTable[index < 0 ? 0 : index > 88 ? 88 : index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    index += kIndexTable[code & 15];
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    return predictor;
}

void adpcmEncode(const float* samples, std::size_t n, std::vector<std::uint8_t>& out) {
    int predictor = n > 0 ? toSample(samples[0]) : 0;
    int index = 0;
    if (n >= 2) {
        // Starts at the first step no smaller than the opening jump, so a loud start is not chased
        // from step 7: a jump of 100 gives index 28, step 107.
        const int jump = std::abs(toSample(samples[1]) - predictor);
        while (index < 88 && kStepTable[index] < jump) ++index;
    }
    const std::uint16_t p16 = static_cast<std::uint16_t>(static_cast<std::int16_t>(predictor));
    out.push_back(static_cast<std::uint8_t>(p16 & 0xFF));
    out.push_back(static_cast<std::uint8_t>(p16 >> 8));
    out.push_back(static_cast<std::uint8_t>(index));
    out.push_back(0);

    const std::size_t codes = out.size();
    // Zero-filled because the loop ORs two codes into a byte; an odd n leaves the last high nibble
    // 0.
    out.resize(codes + (n + 1) / 2, 0);
    for (std::size_t i = 0; i < n; ++i) {
        int d = toSample(samples[i]) - predictor;
        // With step 16 and d = -21 the sign gives 8; 16 fits and leaves 5, which misses 8 but
        // covers 4, so the code is 13. adpcmStep then moves by -(2 + 16 + 4) = -22.
        int code = d < 0 ? 8 : 0;
        int a = std::abs(d);
        const int step = kStepTable[index];
        if (a >= step) {
            code |= 4;
            a -= step;
        }
        if (a >= step >> 1) {
            code |= 2;
            a -= step >> 1;
        }
        if (a >= step >> 2) code |= 1;
        adpcmStep(predictor, index, code);
        std::uint8_t& byte = out[codes + i / 2];
        byte = static_cast<std::uint8_t>(byte | (i % 2 ? code << 4 : code));
    }
}

bool adpcmDecode(const std::uint8_t* block, std::size_t byteCount, std::size_t n, std::vector<float>& out) {
    if (!block || byteCount < (n + 1) / 2 + 4) return false;
    int predictor = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[0] | (block[1] << 8)));
    // The index comes from the wire and may exceed the table's last entry.
    int index = block[2] > 88 ? 88 : block[2];
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t byte = block[4 + i / 2];
        const int code = i % 2 ? byte >> 4 : byte & 15;
        out.push_back(static_cast<float>(adpcmStep(predictor, index, code)) * 0x1p-15f);
    }
    return true;
}

void packetStart(Packet& packet, std::uint16_t sequence) {
    packet.assign({static_cast<std::uint8_t>(sequence & 0xFF), static_cast<std::uint8_t>(sequence >> 8), 0});
}

void packetAddBlock(Packet& packet, const float* samples) {
    if (packet.size() < kPacketHeadBytes) packetStart(packet, 0);
    adpcmEncode(samples, kBlockSamples, packet);
    packet[2] = static_cast<std::uint8_t>(packet[2] + 1);
}

int decodePacket(const std::uint8_t* data, std::size_t size, std::vector<float>& out) {
    if (!data || size <= 2) return 0;
    const int count = data[2];
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = kPacketHeadBytes + kBlockBytes * static_cast<std::size_t>(i);
        // 200 bytes with a count of 2 yield one block, since the second would end at byte 331.
        if (size < at + kBlockBytes) break;
        if (!adpcmDecode(data + at, kBlockBytes, kBlockSamples, out)) break;
        ++decoded;
    }
    return decoded;
}

}  // namespace voice
