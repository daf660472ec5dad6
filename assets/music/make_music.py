#!/usr/bin/python3
"""Synthesises the launcher's music and encodes it with oggenc.

Writes intro.ogg (4 bars, 7.5 s) and loop.ogg (40 bars, 75 s) beside this
script: 48,000 Hz stereo Ogg Vorbis, A minor at 128 beats a minute over
Am - F - C - G, with a soft pad, a pulsing bass, a plucked arpeggio, drums
and a lead in the middle of the loop.

Everything is rendered on one timeline: the intro, then the loop twice. The
loop file is the first pass, so its opening already holds the tails of its
own last bar (which the intro's last bar repeats), and no note rings longer
than a bar: the loop's end joins its start, and the intro joins the loop,
without a click.

Needs python3-numpy and vorbis-tools (oggenc). Run: assets/music/make_music.py
"""
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 48000
BPM = 128
BEAT = 60.0 / BPM
BAR = 4 * BEAT
INTRO_BARS = 4
LOOP_BARS = 40
HERE = os.path.dirname(os.path.abspath(__file__))

# Chords as MIDI notes (root position triads), one a bar.
CHORDS = [[57, 60, 64], [53, 57, 60], [48, 52, 55], [55, 59, 62]]  # Am F C G
LEAD = [  # (beat in a 4-bar phrase, length in beats, MIDI note)
    (0, 1.5, 76), (1.5, 0.5, 74), (2, 2, 72), (4, 1, 72), (5, 1, 74), (6, 2, 76),
    (8, 1.5, 79), (9.5, 0.5, 76), (10, 2, 74), (12, 1, 72), (13, 1, 71), (14, 2, 74),
]

rng = np.random.default_rng(20261218)


def freq(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def envelope(n, attack, release):
    """Linear attack, flat, linear release, over n samples."""
    env = np.ones(n)
    a = max(1, min(n, int(attack * RATE)))
    r = max(1, min(n - a, int(release * RATE)))
    env[:a] = np.linspace(0, 1, a, endpoint=False)
    env[n - r:] *= np.linspace(1, 0, r)
    return env


def pad(note, dur):
    t = np.arange(int((dur + 0.8) * RATE)) / RATE
    f = freq(note)
    tone = sum(np.sin(2 * np.pi * f * d * t + p) / k ** 1.6
               for k in range(1, 6) for d, p in ((k * 0.997, 0.0), (k * 1.003, 1.0)))
    return 0.05 * tone * envelope(len(t), 0.35, 0.8)


def bass(note, dur):
    t = np.arange(int(dur * RATE)) / RATE
    f = freq(note)
    tone = np.sin(2 * np.pi * f * t) + 0.3 * np.sin(4 * np.pi * f * t) + 0.12 * np.sin(6 * np.pi * f * t)
    return 0.22 * tone * envelope(len(t), 0.005, 0.04) * np.exp(-t * 3.0)


def pluck(note, dur):
    t = np.arange(int((dur + 0.35) * RATE)) / RATE
    f = freq(note)
    tone = np.sin(2 * np.pi * f * t + 0.6 * np.sin(2 * np.pi * 2 * f * t) * np.exp(-t * 8))
    return 0.09 * tone * np.exp(-t * 9.0) * envelope(len(t), 0.002, 0.05)


def lead(note, dur):
    t = np.arange(int((dur + 0.3) * RATE)) / RATE
    f = freq(note) * (1 + 0.004 * np.sin(2 * np.pi * 5.5 * t) * np.minimum(t / 0.4, 1))
    phase = 2 * np.pi * np.cumsum(f) / RATE
    tone = np.sin(phase) + 0.35 * np.sin(2 * phase) + 0.15 * np.sin(3 * phase)
    return 0.07 * tone * envelope(len(t), 0.03, 0.3)


def kick(_note, _dur):
    t = np.arange(int(0.35 * RATE)) / RATE
    phase = 2 * np.pi * (45 * t + 90 * (1 - np.exp(-t * 30)) / 30)
    return 0.45 * np.sin(phase) * np.exp(-t * 9) * envelope(len(t), 0.001, 0.02)


def hat(_note, dur):
    n = int(dur * RATE)
    noise = rng.standard_normal(n)
    noise = np.diff(noise, prepend=0.0)  # a crude high-pass
    t = np.arange(n) / RATE
    return 0.025 * noise * np.exp(-t * 40) * envelope(n, 0.001, 0.01)


def riser(_note, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    noise = np.convolve(rng.standard_normal(n), np.ones(6) / 6, mode="same")
    return 0.05 * noise * (t / dur) ** 2 * envelope(n, 0.01, 0.4)


def loop_bar_events(bar):
    """Events (start in beats within the bar, length in beats, instrument, note, pan) of loop bar `bar`."""
    chord = CHORDS[bar % 4]
    ev = [(0, 4, pad, n, p) for n, p in zip(chord, (-0.4, 0.0, 0.4))]
    drums = 8 <= bar < 32
    for e in range(8):
        ev.append((e * 0.5, 0.45, bass, chord[0] - 24 + (12 if e % 2 else 0), 0.0))
    if bar >= 4:
        arp = chord + [chord[0] + 12, chord[1] + 12, chord[2] + 12, chord[0] + 12, chord[2]]
        for s in range(16):
            pan = -0.5 if s % 2 else 0.5
            ev.append((s * 0.25, 0.25, pluck, arp[s % len(arp)] + 12, pan))
            if s % 4 == 1:  # an echo three sixteenths later, softer
                ev.append((s * 0.25 + 0.75, 0.25, pluck, arp[s % len(arp)] + 12, -pan * 0.6))
    if drums:
        for b in range(4):
            ev.append((b, 1, kick, 0, 0.0))
            ev.append((b + 0.5, 0.2, hat, 0, 0.3))
    if 16 <= bar < 32:
        phrase_beat = (bar % 4) * 4
        for beat, length, note in LEAD:
            if phrase_beat <= beat < phrase_beat + 4:
                ev.append((beat - phrase_beat, length, lead, note, -0.15))
    return ev


def intro_bar_events(bar):
    if bar == INTRO_BARS - 1:
        return loop_bar_events(LOOP_BARS - 1)  # the same tails cross the join as cross the loop's wrap
    chord = CHORDS[bar % 4]
    ev = [(0, 4, pad, n, p) for n, p in zip(chord, (-0.4, 0.0, 0.4))]
    if bar >= 1:
        ev += [(b, 0.9, bass, chord[0] - 24, 0.0) for b in range(4)]
    if bar == 0:
        ev.append((0, 8, riser, 0, 0.0))
    return ev


def render():
    intro_len = int(round(INTRO_BARS * BAR * RATE))
    loop_len = int(round(LOOP_BARS * BAR * RATE))
    total = intro_len + 2 * loop_len + RATE * 2
    out = np.zeros((total, 2))

    def place(start_sec, events):
        for beat, length, inst, note, pan in events:
            sig = inst(note, length * BEAT)
            at = int(round((start_sec + beat * BEAT) * RATE))
            left, right = math.cos((pan + 1) * math.pi / 4), math.sin((pan + 1) * math.pi / 4)
            out[at:at + len(sig), 0] += sig[:total - at] * left * 1.41
            out[at:at + len(sig), 1] += sig[:total - at] * right * 1.41

    for bar in range(INTRO_BARS):
        place(bar * BAR, intro_bar_events(bar))
    for rep in range(2):
        for bar in range(LOOP_BARS):
            place(INTRO_BARS * BAR + (rep * LOOP_BARS + bar) * BAR, loop_bar_events(bar))
    peak = np.max(np.abs(out))
    out *= 0.85 / peak
    return out[:intro_len], out[intro_len:intro_len + loop_len]


def encode(samples, name):
    pcm = np.clip(np.round(samples * 32767), -32768, 32767).astype("<i2")
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, name + ".wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        subprocess.run(["oggenc", "-Q", "-q", "4", "-o", os.path.join(HERE, name + ".ogg"), wav], check=True)


def main():
    intro, loop = render()
    encode(intro, "intro")
    encode(loop, "loop")
    for name in ("intro", "loop"):
        print(name + ".ogg", os.path.getsize(os.path.join(HERE, name + ".ogg")), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
