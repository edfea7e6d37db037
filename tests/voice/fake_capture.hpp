#pragma once
// A scripted microphone behind the capture-device interface: a format, a
// name, a failure at a chosen open step or an open that never answers, and
// packets handed out as fast as the capture thread asks.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "voice/capture_device.hpp"

namespace fake {

struct Packet {
    std::vector<unsigned char> bytes;
    std::size_t frames = 0;
    bool silent = false;
    bool timeError = false;
    double time = 0;
};

struct Script {
    voice::CaptureFormat format{16000, 1, voice::SampleFormat::Float32, 4};
    std::string name = "Fake Microphone";
    std::string failStep;  // open fails at this step when set
    long failCode = 0;
    bool hang = false;     // open waits until `release` is set
    long lostCode = 0;     // when set, the device is lost once its packets are out
    std::vector<Packet> packets;
};

// What the test sees of the device while the capture thread owns it.
struct Observer {
    std::atomic<bool> release{false};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<std::size_t> delivered{0};
    std::atomic<bool> unplugged{false};  // set: the device is lost from now on
    std::atomic<std::size_t> asked{0};  // calls for a packet, answered or not
};

class Device final : public voice::CaptureDevice {
public:
    Device(Script script, std::shared_ptr<Observer> observer)
        : script_(std::move(script)), observer_(std::move(observer)) {}
    ~Device() override { close(); }

    bool open(voice::CaptureFailure& failure) override {
        ++observer_->opened;
        while (script_.hang && !observer_->release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!script_.failStep.empty()) {
            failure.step = script_.failStep;
            failure.code = script_.failCode;
            return false;
        }
        return true;
    }
    std::string name() override { return script_.name; }
    voice::CaptureFormat format() override { return script_.format; }
    bool wait(int) override {
        if (next_ < script_.packets.size()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    }
    bool next(voice::CapturePacket& p) override {
        ++observer_->asked;
        if (next_ >= script_.packets.size()) return false;
        const Packet& s = script_.packets[next_++];
        p.data = s.bytes.empty() ? nullptr : s.bytes.data();
        p.frames = s.frames;
        p.silent = s.silent;
        p.timeError = s.timeError;
        p.time = s.time;
        observer_->delivered = next_;
        return true;
    }
    bool lost(voice::CaptureFailure& failure) override {
        const bool scripted = script_.lostCode != 0 && next_ >= script_.packets.size();
        if (!scripted && !observer_->unplugged) return false;
        failure.step = "the microphone's capture";
        failure.code = script_.lostCode;
        return true;
    }
    void close() override {
        if (!closed_) ++observer_->closed;
        closed_ = true;
    }

private:
    Script script_;
    std::shared_ptr<Observer> observer_;
    std::size_t next_ = 0;
    bool closed_ = false;
};

inline voice::CaptureDeviceFactory factory(const Script& script, std::shared_ptr<Observer> observer) {
    return [script, observer] { return std::make_unique<Device>(script, observer); };
}

// Interleaved frames of one value per channel sample, in the script's format.
template <class T>
Packet packetOf(const std::vector<T>& samples, std::size_t channels, double time) {
    Packet p;
    p.bytes.resize(samples.size() * sizeof(T));
    std::memcpy(p.bytes.data(), samples.data(), p.bytes.size());
    p.frames = samples.size() / channels;
    p.time = time;
    return p;
}

}  // namespace fake
