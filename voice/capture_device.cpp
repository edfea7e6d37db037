/*
 * Prepares device packets for the resampler: one function mixes the channels to mono, and
 * PacketClock gives each packet a start time. The clock keeps its estimate from call to call, so
 * it must see the packets in order.
 */
#include "voice/capture_device.hpp"

#include <cmath>
#include <cstring>

namespace voice {

void packetToMono(const CapturePacket& packet, const CaptureFormat& format, std::vector<float>& out) {
    // Silent or unreadable packets keep their frame count as zeros, so the audio stays as long as
    // the time it covers.
    out.assign(packet.frames, 0.0f);
    const std::size_t channels = format.channels > 0 ? static_cast<std::size_t>(format.channels) : 0;
    if (packet.silent || !packet.data || channels == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(packet.data);
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < packet.frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t i = f * channels + c;
            switch (format.sample) {
            case SampleFormat::Float32: {
                float v;
                // Copied bytewise because the packet's buffer need not be aligned for the sample
                // type.
                std::memcpy(&v, bytes + i * 4, 4);
                // A NaN or infinity counts as 0, or it would spoil the whole frame's mean.
                if (std::isfinite(v)) sum += v;
                break;
            }
            case SampleFormat::Int16: {
                std::int16_t v;
                std::memcpy(&v, bytes + i * 2, 2);
                sum += static_cast<float>(v) * 0x1p-15f;
                break;
            }
            case SampleFormat::Int32: {
                std::int32_t v;
                std::memcpy(&v, bytes + i * 4, 4);
                sum += static_cast<float>(static_cast<double>(v) * 0x1p-31);
                break;
            }
            case SampleFormat::Other:
                break;  // e.g. packed 24-bit: heard as silence
            }
        }
        out[f] = sum * scale;
    }
}

// With an estimate of 10.000 s, a packet stamped 10.010 moves it by 2% of the error to 10.0002,
// while one stamped 10.100 is over the 50 ms limit and is taken as is.
double PacketClock::onPacket(const CapturePacket& packet, std::int32_t rate, double now) {
    const double length = rate > 0 ? static_cast<double>(packet.frames) / rate : 0.0;
    const bool hasTime = !packet.timeError && packet.time != 0 && std::isfinite(packet.time);
    if (!started_) {
        // Without a device time, the packet is taken to have ended just now, so its first frame
        // lies one length back.
        estimate_ = hasTime ? packet.time : now - length;
        started_ = true;
    } else if (hasTime) {
        const double error = packet.time - estimate_;
        if (std::fabs(error) > 0.05) {
            estimate_ = packet.time;
        } else {
            estimate_ += error * 0.02;
        }
    }
    const double t = estimate_;
    estimate_ += length;
    return t;
}

}  // namespace voice
