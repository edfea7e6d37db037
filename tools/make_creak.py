#!/usr/bin/env python3
"""Synthesizes the creak of timber the sound bank loads into its slot 2.

A creak is stick-slip friction: a train of small impulses whose rate rises
as the beam gives and falls as it settles, each one ringing the wood's few
resonant modes. The pulse train drives a bank of damped resonators, with a
little rubbing noise. Fixed seed: the same file on every run.

Usage: make_creak.py [output.wav]   (default: data/sfx/creak.wav)
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 48000
SECONDS = 1.35
# Modes of a plank: (Hz, decay time in seconds, gain)
MODES = [(180.0, 0.030, 0.6), (415.0, 0.020, 1.0), (730.0, 0.012, 0.55),
         (1270.0, 0.008, 0.35), (2150.0, 0.005, 0.18)]


def pulse_rate(t):
    """Stick-slip rate in Hz: two strains, the second higher and longer."""
    first = 38 + 55 * math.sin(math.pi * min(t / 0.45, 1.0))
    second = 0.0
    if t > 0.5:
        u = (t - 0.5) / 0.8
        second = 30 + 85 * math.sin(math.pi * min(u, 1.0)) ** 0.7
    return first if t < 0.5 else second


def envelope(t):
    if t < 0.45:
        return math.sin(math.pi * t / 0.45) ** 0.5 * 0.7
    if t < 0.5:
        return 0.05
    u = (t - 0.5) / (SECONDS - 0.5)
    return math.sin(math.pi * min(u, 1.0)) ** 0.6


def synthesize():
    rng = random.Random(2)
    n = int(SECONDS * RATE)
    drive = [0.0] * n
    phase = 0.0
    for i in range(n):
        t = i / RATE
        rate = pulse_rate(t) * (1 + 0.18 * (rng.random() - 0.5))
        phase += rate / RATE
        if phase >= 1.0:
            phase -= 1.0
            drive[i] += envelope(t) * (0.6 + 0.4 * rng.random())
        # Rubbing noise, only while the wood moves.
        drive[i] += envelope(t) * 0.015 * (rng.random() * 2 - 1)

    out = [0.0] * n
    for hz, decay, gain in MODES:
        r = math.exp(-1.0 / (decay * RATE))
        w = 2 * math.pi * hz / RATE
        a1, a2 = 2 * r * math.cos(w), -r * r
        y1 = y2 = 0.0
        for i in range(n):
            y = drive[i] + a1 * y1 + a2 * y2
            y2, y1 = y1, y
            out[i] += gain * y * (1 - r)

    # A gentle fade at both ends, then peak at 0.85 of full scale.
    fade = int(0.005 * RATE)
    for i in range(fade):
        out[i] *= i / fade
        out[n - 1 - i] *= i / fade
    peak = max(abs(v) for v in out) or 1.0
    return [int(max(-1.0, min(1.0, v * 0.85 / peak)) * 32767) for v in out]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data", "sfx", "creak.wav")
    path = os.path.normpath(path)
    samples = synthesize()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    print("%s: %d samples" % (path, len(samples)))


if __name__ == "__main__":
    main()
