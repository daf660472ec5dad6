#!/usr/bin/python3
"""Makes the media tests' inputs with real encoders: oggenc for the music
streams, ffmpeg with libx264 for the clips.

Usage: make_fixtures.py OUT_DIR

  intro.ogg       0.3 s, 440 Hz, 48,000 Hz stereo (left and right differ)
  loop.ogg        1.0 s, 660 Hz, 48,000 Hz stereo
  loop_cut.ogg    loop.ogg cut off in its second half (ends early)
  loop_headers.ogg only the header pages of loop.ogg (opens, decodes nothing)
  loop_many_comments.ogg, loop_long_vendor.ogg
                  loop.ogg with a comment count, or a vendor length, far beyond its comment header
  loop_commented.ogg, loop_long_comment.ogg
                  loop.ogg encoded with two comments; then its second comment's length far beyond the header
  count.mp4       960 x 540, 30 fps, 48 frames; frame i is grey 8 + 5 * i
  large.mp4       1280 x 720, 10 frames: green in the top-left 960 x 540, red elsewhere
  small.mp4       320 x 180, 10 frames, white
  one.mp4         320 x 180, a single white frame
  garbage.mp4     random bytes
  header_only.mp4 the first 1 KiB of count.mp4
  seeds/          inputs for the music fuzz target: a cut byte, then two streams
"""
import math
import os
import random
import struct
import subprocess
import sys


def ogg(out, seconds, freq, comments=()):
    rate = 48000
    frames = []
    for i in range(int(seconds * rate)):
        s = math.sin(2 * math.pi * freq * i / rate)
        frames.append(struct.pack("<hh", int(12000 * s), int(-8000 * s)))
    extra = [arg for c in comments for arg in ("-c", c)]
    subprocess.run(["oggenc", "-Q", "-r", "-B", "16", "-C", "2", "-R", str(rate), "-q", "5"] + extra + ["-o", out, "-"],
                   input=b"".join(frames), check=True)


def header_pages(data):
    """The leading Ogg pages whose granule position is 0: the Vorbis headers."""
    pos = 0
    while data[pos:pos + 4] == b"OggS":
        granule = struct.unpack("<q", data[pos + 6:pos + 14])[0]
        segments = data[pos + 27:pos + 27 + data[pos + 26]]
        if granule != 0:
            break
        pos += 27 + len(segments) + sum(segments)
    return data[:pos]


def comment_header_at(data):
    """Offset of the comment header: the body of the second page."""
    first = 27 + data[26] + sum(data[27:27 + data[26]])
    return first + 27 + data[first + 26]


def clip(out, w, h, frames, pixel_of):
    """pixel_of(i) gives the frame's bytes (RGB rows)."""
    enc = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{w}x{h}",
                            "-r", "30", "-i", "-", "-an", "-c:v", "libx264", "-profile:v", "high", "-crf", "4",
                            "-pix_fmt", "yuv420p", "-g", "30", out], stdin=subprocess.PIPE)
    for i in range(frames):
        enc.stdin.write(pixel_of(i))
    enc.stdin.close()
    if enc.wait() != 0:
        sys.exit("ffmpeg failed for " + out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    ogg(os.path.join(out, "intro.ogg"), 0.3, 440)
    ogg(os.path.join(out, "loop.ogg"), 1.0, 660)
    loop = open(os.path.join(out, "loop.ogg"), "rb").read()
    open(os.path.join(out, "loop_cut.ogg"), "wb").write(loop[:len(loop) * 3 // 4])
    open(os.path.join(out, "loop_headers.ogg"), "wb").write(header_pages(loop))
    vendor_at = comment_header_at(loop) + 7
    vendor_len = struct.unpack("<I", loop[vendor_at:vendor_at + 4])[0]
    count_at = vendor_at + 4 + vendor_len
    for name, at, value in (("loop_many_comments.ogg", count_at, 0x7FFFFFF0), ("loop_long_vendor.ogg", vendor_at, 0xFFFFFFFF)):
        bad = bytearray(loop)
        bad[at:at + 4] = struct.pack("<I", value)
        open(os.path.join(out, name), "wb").write(bytes(bad))
    ogg(os.path.join(out, "loop_commented.ogg"), 1.0, 660, ("title=loop", "artist=vorlix"))
    commented = open(os.path.join(out, "loop_commented.ogg"), "rb").read()
    at = comment_header_at(commented) + 7
    at += 4 + struct.unpack("<I", commented[at:at + 4])[0]  # past the vendor
    assert struct.unpack("<I", commented[at:at + 4])[0] >= 2
    at += 4
    at += 4 + struct.unpack("<I", commented[at:at + 4])[0]  # past the first comment
    bad = bytearray(commented)
    bad[at:at + 4] = struct.pack("<I", 0xFFFFFF00)
    open(os.path.join(out, "loop_long_comment.ogg"), "wb").write(bytes(bad))

    clip(os.path.join(out, "count.mp4"), 960, 540, 48, lambda i: bytes([8 + 5 * i]) * (960 * 540 * 3))
    green_row = b"\x00\xc0\x00" * 960 + b"\xc0\x00\x00" * 320
    large = green_row * 540 + b"\xc0\x00\x00" * (1280 * 180)
    clip(os.path.join(out, "large.mp4"), 1280, 720, 10, lambda i: large)
    clip(os.path.join(out, "small.mp4"), 320, 180, 10, lambda i: b"\xff" * (320 * 180 * 3))
    clip(os.path.join(out, "one.mp4"), 320, 180, 1, lambda i: b"\xff" * (320 * 180 * 3))

    seeds = os.path.join(out, "seeds")
    os.makedirs(seeds, exist_ok=True)
    intro = open(os.path.join(out, "intro.ogg"), "rb").read()
    cut = len(intro) * 255 // (len(intro) + len(loop))
    open(os.path.join(seeds, "both.bin"), "wb").write(bytes([cut]) + intro + loop)
    open(os.path.join(seeds, "loop_only.bin"), "wb").write(b"\x00" + loop[:len(loop) // 2])

    rnd = random.Random(7)
    open(os.path.join(out, "garbage.mp4"), "wb").write(bytes(rnd.randrange(256) for _ in range(4096)))
    count = open(os.path.join(out, "count.mp4"), "rb").read()
    open(os.path.join(out, "header_only.mp4"), "wb").write(count[:1024])


if __name__ == "__main__":
    main()
