#pragma once
// Voice chat: IMA ADPCM blocks (4 bits a sample) and the packets that carry
// one or two of them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice {

constexpr int kCodecSampleRate = 16000;
constexpr std::size_t kBlockSamples = 320;                      // 20 ms
constexpr std::size_t kBlockBytes = 4 + kBlockSamples / 2;      // 164
constexpr std::size_t kPacketHeadBytes = 3;
constexpr int kMaxPacketBlocks = 2;
// Payload: 16 kHz at 4 bits, plus 3 bytes of head per packet.
constexpr int kPayloadBitsPerSecond = kCodecSampleRate * 4;     // 64 kbit/s

// One block for n samples in [-1, 1]: int16 predictor (little-endian), step
// index, 0, then n 4-bit codes, even samples in the low nibble.
void adpcmEncode(const float* samples, std::size_t n, std::vector<std::uint8_t>& out);
// False, with nothing appended, when the block is shorter than n codes need.
bool adpcmDecode(const std::uint8_t* block, std::size_t byteCount, std::size_t n, std::vector<float>& out);
// The standard decoding step; updates predictor and index, returns the predictor.
int adpcmStep(int& predictor, int& index, int code);

// Sequence number (uint16 LE), block count (1 or 2), then the 164-byte blocks.
using Packet = std::vector<std::uint8_t>;

// Makes `packet` an empty packet (block count 0) with this sequence number.
void packetStart(Packet& packet, std::uint16_t sequence);
// Encodes 320 samples as the next block and raises the block count.
void packetAddBlock(Packet& packet, const float* samples);
inline int packetBlocks(const Packet& packet) { return packet.size() > 2 ? packet[2] : 0; }

// Decodes the whole blocks of a received packet into `out` (320 samples
// each); a missing or short block ends it. Returns the blocks decoded;
// packets of 2 bytes or fewer give 0.
int decodePacket(const std::uint8_t* data, std::size_t size, std::vector<float>& out);

}  // namespace voice
