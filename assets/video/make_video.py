#!/usr/bin/python3
"""Renders the launcher's background video and encodes it with ffmpeg (libx264).

Writes background.mp4 beside this script: one H.264 High-profile track,
960 x 540 at 30 frames a second, 20 s (600 frames), no sound. The picture is
a navy field crossed by slanted gold and red bands and a few small chevrons,
drifting slowly sideways. Every layer repeats in space with a period that its
speed covers a whole number of times in 20 s, so frame 600 would equal
frame 0 and the clip loops without a jump.

Needs python3-numpy and ffmpeg. Run: assets/video/make_video.py
"""
import math
import os
import subprocess
import sys

import numpy as np

W, H, FPS, SECONDS = 960, 540, 30, 20
FRAMES = FPS * SECONDS
HERE = os.path.dirname(os.path.abspath(__file__))

NAVY_TOP = np.array([11, 22, 64], float)
NAVY_BOTTOM = np.array([5, 10, 31], float)
GOLD = np.array([255, 194, 26], float)
RED = np.array([224, 38, 58], float)

# Slanted stripes: (period px, width px, slant dx/dy, laps in the clip (signed), colour, alpha, phase px)
LAYERS = [
    (1400, 260, 0.45, 1, NAVY_TOP * 1.6, 0.55, 0),
    (900, 36, 0.45, 2, GOLD, 0.20, 200),
    (1100, 90, 0.45, -1, RED, 0.16, 640),
    (700, 6, 0.45, 3, GOLD, 0.35, 90),
    (1300, 14, 0.45, -2, RED, 0.30, 1000),
]

ys, xs = np.mgrid[0:H, 0:W].astype(float)
BACKGROUND = NAVY_TOP + (NAVY_BOTTOM - NAVY_TOP) * (ys / (H - 1))[..., None]


def stripe_coverage(period, width, slant, offset):
    """Antialiased coverage (0..1) of stripes |u mod period| < width along slanted u."""
    u = np.mod(xs - slant * (H - ys) - offset, period)
    inside = np.minimum(u, width - u)  # distance into the stripe, negative outside
    return np.clip(inside + 0.5, 0, 1)


def chevrons(t):
    """Small slanted gold dashes rising along the right third, periodic in the clip."""
    cov = np.zeros((H, W))
    for k in range(6):
        cx = 640 + 50 * k + 30 * math.sin(2 * math.pi * (t + k / 6))
        cy = (H + 80) - ((t + k / 6) % 1.0) * (H + 160)
        u = (xs - cx) - 0.45 * (cy - ys)
        v = ys - cy
        inside = np.minimum(np.minimum(u + 14, 14 - u), np.minimum(v + 4, 4 - v))
        cov = np.maximum(cov, np.clip(inside + 0.5, 0, 1))
    return cov


def frame(i):
    t = i / FRAMES  # 0..1 over the clip
    img = BACKGROUND.copy()
    for period, width, slant, laps, colour, alpha, phase in LAYERS:
        offset = phase + laps * period * t
        a = alpha * (0.8 + 0.2 * math.sin(2 * math.pi * (t + phase / 1000)))
        cov = stripe_coverage(period, width, slant, offset)[..., None] * a
        img = img * (1 - cov) + colour * cov
    cov = chevrons(t)[..., None] * 0.5
    img = img * (1 - cov) + GOLD * cov
    vignette = 1 - 0.35 * (((xs - W / 2) / W) ** 2 + ((ys - H / 2) / H) ** 2)[..., None]
    return np.clip(img * vignette, 0, 255).astype(np.uint8)


def main():
    out = os.path.join(HERE, "background.mp4")
    enc = subprocess.Popen([
        "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}", "-r", str(FPS),
        "-i", "-", "-an", "-c:v", "libx264", "-profile:v", "high", "-preset", "slow", "-crf", "20",
        "-pix_fmt", "yuv420p", "-g", "60", "-movflags", "+faststart", out], stdin=subprocess.PIPE)
    for i in range(FRAMES):
        enc.stdin.write(frame(i).tobytes())
    enc.stdin.close()
    if enc.wait() != 0:
        return 1
    print("background.mp4", os.path.getsize(out), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
