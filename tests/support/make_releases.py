#!/usr/bin/env python3
"""The release fixtures of the install tests and the offline demo: what the
fake release server serves in place of GitHub and the two download sites.

  make_releases.py OUT --platform linux|windows --make PATH --sdl2-dll PATH
                   --stub-source sfx_stub.c [--sdl2-mingw PREFIX --sdl2-implib PATH]
                   [--launcher PATH]
                   [--pad-mb N]

writes into OUT:
  files/w64devkit-x64-2.12.0.7z.exe    a toolchain self-extractor: a MinGW stub program with a 7z
                                        archive behind it, in the real archive's layout (every entry
                                        of the launcher's skip list included) holding a real GNU make
                                        as w64devkit/bin/make (Linux: the host's) or make.exe (Windows)
  files/SDL2-devel-2.30.3-mingw.zip     the SDL2 development zip's layout with the cross-built SDL2.dll
  files/source-<version>.zip            the demo port of each release in GitHub's zipball form (one
                                        top folder "vorlix-tarvelo-vorlix-<sha>/")
  files/Vorlix-Launcher.exe             release 1.2.0's launcher asset (a copy of --launcher)
  files/bad/*                           broken releases for the tests: a toolchain without make, one
                                        whose archive is damaged, an SDL2 zip without the DLL, ports
                                        without extractor data, with a failing makefile, with a noisy
                                        one (100,000 lines and lines of 1 MB), with a silent one (five
                                        minutes without output), a truncated source zip
  releases.json                         the releases in the fake server's description format
                                        (repository vorlix/tarvelo-vorlix, the two downloads under /assets/)
  digests.txt                           "<sha256>  <file>" of every file

Three releases: 1.0.0 without a launcher asset; 1.1.0 changing two files of the
port and adding one; 1.2.0 with the launcher asset. The demo port is a small C
program on SDL2 that shows the palette and the graphics the extractor cut out
of the test ROM. Its makefile takes PLATFORM, CPU_ARCH, PREFIX,
VORLIX_PREBUILT_TOOLS, -k and -j, and prints one line per compiled file. On
Linux it compiles with the host's compiler. Under Wine no compiler runs: its
Windows branch copies prebuilt/tr2.sdl_win32.exe, a game that this generator
cross-compiles beforehand with MinGW against the SDL2.dll (headers from
--sdl2-mingw, import library --sdl2-implib): the stand-in for the compiler. --pad-mb adds real binaries of this machine to the toolchain (for the
benchmark). Deterministic: the same inputs give the same bytes. Standard library
and 7zz only.
"""
import argparse
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import extract_testdata as td  # noqa: E402

FIXED_TIME = (2024, 5, 1, 12, 0, 0)
SOURCE_TOP = "vorlix-tarvelo-vorlix-%s/"

# Entries of the real toolchain archive that the launcher leaves out (its skip list), with a few
# that it keeps, so the filter is tested on the real names.
TOOLCHAIN_SKIPPED = [
    "w64devkit/share/man/man1/gcc.1", "w64devkit/share/vim/vimrc", "w64devkit/lib32/libgcc.a",
    "w64devkit/src/README.md", "w64devkit/Dockerfile", "w64devkit/bin/cmake.exe", "w64devkit/bin/ccmake.exe",
    "w64devkit/bin/cpack.exe", "w64devkit/bin/ctest.exe", "w64devkit/bin/gdb.exe", "w64devkit/bin/gfortran.exe",
    "w64devkit/bin/dcmake.exe", "w64devkit/bin/cmcldeps.exe", "w64devkit/bin/vim.exe", "w64devkit/bin/ctags.exe",
    "w64devkit/bin/cppcheck.exe", "w64devkit/bin/x86_64-w64-mingw32-gfortran.exe",
    "w64devkit/libexec/gcc/x86_64-w64-mingw32/14.2.0/f951.exe",
]
TOOLCHAIN_KEPT = ["w64devkit/README.md", "w64devkit/COPYING.MinGW-w64-runtime.txt", "w64devkit/bin/busybox.exe",
                  "w64devkit/include/stdio.h", "w64devkit/lib/libmingw32.a"]

MAKEFILE = r"""# Demo port of Tarvelo Vorlix. The launcher runs:
#   make PLATFORM=sdl_win32 CPU_ARCH=i386 PREFIX= VORLIX_PREBUILT_TOOLS=1 -k -jN
PLATFORM ?= sdl_win32
CPU_ARCH ?= i386
PREFIX ?=
VORLIX_PREBUILT_TOOLS ?= 0
TARGET := tr2.$(PLATFORM).exe
ASSETS := graphics/palettes/sixteen.pal graphics/raw/features.bin include/fields.h

ifeq ($(OS),Windows_NT)
# No compiler runs here: the game was built beforehand (see prebuilt/README).
$(TARGET): prebuilt/$(TARGET) $(ASSETS)
	@echo COPY prebuilt/$(TARGET)
	@if not exist build mkdir build
	@copy /Y prebuilt\$(TARGET) build\$(TARGET) >NUL
	@copy /Y build\$(TARGET) $(TARGET) >NUL
else
CC ?= cc
SDL_CFLAGS := $(shell pkg-config --cflags sdl2 2>/dev/null || sdl2-config --cflags)
SDL_LIBS := $(shell pkg-config --libs sdl2 2>/dev/null || sdl2-config --libs)
SRCS := $(sort $(wildcard src/*.c))
OBJS := $(patsubst src/%.c,build/%.o,$(SRCS)) build/assets.o

$(TARGET): $(OBJS)
	@echo "LINK $@"
	@$(PREFIX)$(CC) -o $@ $(OBJS) $(SDL_LIBS)

build/bin2c: tools/bin2c.c
	@mkdir -p build
	@echo "CC $<"
	@$(CC) -O1 -o $@ $<

build/assets.c: build/bin2c $(ASSETS)
	@echo "GEN $@"
	@build/bin2c demo_palette graphics/palettes/sixteen.pal demo_features graphics/raw/features.bin > $@

build/assets.o: build/assets.c
	@echo "CC $<"
	@$(PREFIX)$(CC) -O1 -c -o $@ $<

build/%.o: src/%.c $(wildcard src/*.h) include/fields.h
	@mkdir -p build
	@echo "CC $<"
	@$(PREFIX)$(CC) -O1 -Iinclude -Isrc $(SDL_CFLAGS) -c -o $@ $<
endif
"""

BIN2C = r"""/* Writes files as C arrays: bin2c NAME FILE [NAME FILE]... */
#include <stdio.h>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        FILE* f = fopen(argv[i + 1], "rb");
        if (!f) { fprintf(stderr, "bin2c: can't open %s\n", argv[i + 1]); return 1; }
        printf("const unsigned char %s[] = {", argv[i]);
        long n = 0;
        int c;
        while ((c = fgetc(f)) != EOF) printf("%s%d", n++ ? "," : "", c);
        printf("%s0};\nconst unsigned long %s_size = %ld;\n", n ? "," : "", argv[i], n);
        fclose(f);
    }
    return 0;
}
"""

MAIN_C = r"""/* Tarvelo Vorlix demo: shows the palette and the graphics cut out of the ROM.
   VORLIX_DEMO_FRAMES=n ends after n frames (default: until the window closes). */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "demo.h"
#include "fields.h"

int main(int argc, char** argv) {
    (void)argc; (void)argv;
    const char* env = getenv("VORLIX_DEMO_FRAMES");
    int frames = env ? atoi(env) : -1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) { fprintf(stderr, "SDL: %s\n", SDL_GetError()); return 1; }
    SDL_Window* w = SDL_CreateWindow(DEMO_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 480, 320, 0);
    if (!w) { fprintf(stderr, "SDL: %s\n", SDL_GetError()); SDL_Quit(); return 1; }
    SDL_Renderer* r = SDL_CreateRenderer(w, -1, 0);
    if (!r) { fprintf(stderr, "SDL: %s\n", SDL_GetError()); SDL_Quit(); return 1; }
    int colours[16][3];
    int count = demo_read_palette(colours);
    for (int frame = 0; frames < 0 || frame < frames; frame++) {
        SDL_Event e;
        int quit = 0;
        while (SDL_PollEvent(&e)) if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN) quit = 1;
        if (quit) break;
        demo_draw(r, colours, count, frame);
        SDL_RenderPresent(r);
        SDL_Delay(16);
    }
    printf("%s: %d colours, fields %d %d\n", DEMO_TITLE, count, A, B);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
"""

DRAW_C = r"""/* Palette bars and the feature bytes as a strip of pixels. */
#include <stdio.h>
#include <string.h>

#include "demo.h"

#ifndef VORLIX_PREBUILT_GAME
extern const unsigned char demo_palette[];
extern const unsigned long demo_palette_size;
extern const unsigned char demo_features[];
extern const unsigned long demo_features_size;
#else
static const unsigned char demo_palette[] = "JASC-PAL\r\n0100\r\n2\r\n248 248 248\r\n248 0 0\r\n";
static const unsigned long demo_palette_size = sizeof demo_palette - 1;
static const unsigned char demo_features[] = {1, 2, 3, 4};
static const unsigned long demo_features_size = 4;
#endif

int demo_read_palette(int colours[16][3]) {
    char text[1024];
    unsigned long n = demo_palette_size < sizeof text - 1 ? demo_palette_size : sizeof text - 1;
    memcpy(text, demo_palette, n);
    text[n] = 0;
    int count = 0, at = 0, used = 0;
    if (sscanf(text, "JASC-PAL %*s %d%n", &count, &at) != 1) return 0;
    if (count > 16) count = 16;
    for (int i = 0; i < count; i++, at += used)
        if (sscanf(text + at, "%d %d %d%n", &colours[i][0], &colours[i][1], &colours[i][2], &used) != 3) return i;
    return count;
}

void demo_draw(SDL_Renderer* r, int colours[16][3], int count, int frame) {
    SDL_SetRenderDrawColor(r, DEMO_BACKGROUND, 255);
    SDL_RenderClear(r);
    for (int i = 0; i < count; i++) {
        SDL_Rect bar = {20 + i * 28, 40, 24, 200};
        SDL_SetRenderDrawColor(r, colours[i][0], colours[i][1], colours[i][2], 255);
        SDL_RenderFillRect(r, &bar);
    }
    for (unsigned long i = 0; i < demo_features_size && i < 440; i++) {
        unsigned char v = demo_features[(i + frame) % demo_features_size];
        SDL_SetRenderDrawColor(r, v, v, v, 255);
        SDL_RenderDrawLine(r, 20 + (int)i, 260, 20 + (int)i, 300);
    }
}
"""

DEMO_H = r"""#pragma once
#include <SDL.h>

#define DEMO_TITLE "Tarvelo Vorlix %s"
#define DEMO_BACKGROUND %s

int demo_read_palette(int colours[16][3]);
void demo_draw(SDL_Renderer* r, int colours[16][3], int count, int frame);
"""

CREDITS_C = r"""/* Added in 1.1.0: the credits line. */
const char* demo_credits(void) { return "Tarvelo Vorlix demo port"; }
"""


def data_folder() -> dict:
    """The extractor data the port carries: lines over the test ROM's known content."""
    o = td.offsets()
    lz = o["LZ_FEATURES"][0]
    manifest = "\n".join([
        "# Demo port: the palette, a block of graphics and the fields header.",
        "P graphics/palettes/sixteen.pal %d 16" % o["PAL_16"][0],
        "R graphics/raw/features.bin %d 0 %d" % (lz, len(td.features_data())),
        "T fields.h.tmpl include/fields.h 4",
        "Z sound/silence.bin 64",
    ]) + "\n"
    return {
        "tools/vorlix_extract/data/manifest.txt": manifest.encode(),
        "tools/vorlix_extract/data/fields.bin": td.fixture_fields(),
        "tools/vorlix_extract/data/fields.h.tmpl": td.FIELDS_TEMPLATE.encode(),
    }


def port_files(version: str, prebuilt: bytes) -> dict:
    """path -> (bytes, executable) of the demo port at a release."""
    background = "5, 10, 31" if version == "1.0.0" else "12, 20, 48"
    files = {
        "Makefile": MAKEFILE.encode(),
        "README.md": b"Tarvelo Vorlix demo port. Build with make.\n",
        "tools/bin2c.c": BIN2C.encode(),
        "src/main.c": MAIN_C.encode(),
        "src/draw.c": DRAW_C.encode(),
        "src/demo.h": (DEMO_H % (version, background)).encode(),
        "docs/notes.txt": b"Unchanged between releases.\n",
    }
    if version != "1.0.0":  # 1.1.0: demo.h and draw.c change, credits.c is new
        files["src/draw.c"] = DRAW_C.replace("Palette bars", "Palette bars (wider)").replace("24, 200", "26, 200").encode()
        files["src/credits.c"] = CREDITS_C.encode()
    files.update(data_folder())
    out = {k: (v, False) for k, v in files.items()}
    if prebuilt is not None:
        out["prebuilt/tr2.sdl_win32.exe"] = (prebuilt, True)
        out["prebuilt/README"] = (b"A game built beforehand with MinGW: it stands in for the compiler.\n", False)
    return out


def zip_bytes(entries: dict, top: str = "") -> bytes:
    """A zip with fixed times and Unix modes, folders listed, in sorted order."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        folders = set()
        for name in entries:
            parts = (top + name).split("/")[:-1]
            for i in range(1, len(parts) + 1):
                folders.add("/".join(parts[:i]) + "/")
        for name in sorted(folders):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.create_system = 3
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
        for name in sorted(entries):
            data, executable = entries[name]
            info = zipfile.ZipInfo(top + name, FIXED_TIME)
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buf.getvalue()


def write_if_changed(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def toolchain(args, work: str, with_make: bool = True) -> bytes:
    root = os.path.join(work, "tc" if with_make else "tc-nomake")
    make_name = "w64devkit/bin/make.exe" if args.platform == "windows" else "w64devkit/bin/make"
    items = {name: b"stand-in for a toolchain file that the launcher skips\n" for name in TOOLCHAIN_SKIPPED}
    items.update({name: b"stand-in for a toolchain file\n" for name in TOOLCHAIN_KEPT})
    for name, data in items.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if with_make:
        make_path = os.path.join(root, make_name)
        shutil.copyfile(args.make, make_path)
        os.chmod(make_path, 0o755)
    if args.pad_mb and with_make:
        pad = os.path.join(root, "w64devkit/lib/gcc/x86_64-w64-mingw32/14.2.0")
        os.makedirs(pad, exist_ok=True)
        total, limit = 0, args.pad_mb * 1024 * 1024
        for d in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
            for name in sorted(os.listdir(d)):
                p = os.path.join(d, name)
                if total >= limit or not os.path.isfile(p) or os.path.islink(p):
                    continue
                size = os.path.getsize(p)
                if size < 4096 or total + size > limit:
                    continue
                shutil.copyfile(p, os.path.join(pad, name.replace(".", "_") + ".bin"))
                total += size
    for dirpath, _, names in os.walk(root):
        for n in names:
            os.utime(os.path.join(dirpath, n), (0, 0))
    archive = os.path.join(work, os.path.basename(root) + ".7z")
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-mtm=off", "-mtc=off", "-mta=off", "-mx=5", archive, "w64devkit"],
                   cwd=root, check=True)
    stub = os.path.join(work, "stub.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-Os", "-s", "-Wl,--no-insert-timestamp", "-o", stub, args.stub_source], check=True)
    with open(stub, "rb") as f, open(archive, "rb") as g:
        return f.read() + g.read()


def compiler_stand_in(args, work: str) -> bytes:
    """The Windows game, compiled here with MinGW because no compiler runs under Wine."""
    src = os.path.join(work, "game")
    for name, (data, _) in port_files("1.0.0", None).items():
        if name.startswith("src/"):
            write_if_changed(os.path.join(src, name), data)
    write_if_changed(os.path.join(src, "include", "fields.h"), b"#define A 0\n#define B 0\n")
    exe = os.path.join(work, "tr2.sdl_win32.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-s", "-Wl,--no-insert-timestamp", "-mconsole", "-DSDL_MAIN_HANDLED", "-DVORLIX_PREBUILT_GAME",
                    "-I" + os.path.join(src, "include"), "-I" + os.path.join(src, "src"),
                    "-I" + os.path.join(args.sdl2_mingw, "include", "SDL2"), "-o", exe,
                    os.path.join(src, "src", "main.c"), os.path.join(src, "src", "draw.c"), args.sdl2_implib], check=True)
    with open(exe, "rb") as f:
        return f.read()


def sdl2_zip(args, with_dll: bool = True) -> bytes:
    with open(args.sdl2_dll, "rb") as f:
        dll = f.read()
    base = "SDL2-2.30.3/"
    entries = {
        "x86_64-w64-mingw32/bin/SDL2.dll" if with_dll else "x86_64-w64-mingw32/bin/README.txt": (dll, True),
        "x86_64-w64-mingw32/include/SDL2/SDL_version.h": (b"#define SDL_MAJOR_VERSION 2\n", False),
        "i686-w64-mingw32/bin/README.txt": (b"The 32-bit files are not part of this fixture.\n", False),
        "README-SDL.txt": (b"SDL2 development package (test fixture).\n", False),
    }
    return zip_bytes({base + k: v for k, v in entries.items()})


NOISY_MAKEFILE_TAIL = r"""
# Prints 100,000 lines and three lines of 1 MB before the game is linked.
.PHONY: noise
noise:
	@awk 'BEGIN { for (i = 0; i < 100000; i++) print "noise line " i }'
	@awk 'BEGIN { s = "x"; while (length(s) < 1048576) s = s s; for (i = 0; i < 3; i++) print s }'
"""


# A build that prints nothing for five minutes (a long link, a stuck compiler).
SILENT_MAKEFILE = r"""silent:
ifeq ($(OS),Windows_NT)
	@ping -n 300 127.0.0.1 >NUL
else
	@sleep 300
endif
"""


def bad_sources(args, files: str, prebuilt) -> None:
    bad = os.path.join(files, "bad")
    top = SOURCE_TOP % "badbad0"
    with tempfile.TemporaryDirectory() as work:
        write_if_changed(os.path.join(bad, "w64devkit-nomake.7z.exe"), toolchain(args, work, with_make=False))
        good = toolchain(args, work)
    damaged = bytearray(good)
    for i in range(len(damaged) // 2, len(damaged) // 2 + 64):
        damaged[i] ^= 0x5A
    write_if_changed(os.path.join(bad, "w64devkit-damaged.7z.exe"), bytes(damaged))
    write_if_changed(os.path.join(bad, "SDL2-nodll.zip"), sdl2_zip(args, with_dll=False))
    port = port_files("1.0.0", prebuilt)
    nodata = {k: v for k, v in port.items() if not k.startswith("tools/vorlix_extract/")}
    write_if_changed(os.path.join(bad, "source-nodata.zip"), zip_bytes(nodata, top))
    failing = dict(port)
    failing["src/main.c"] = (b"#error this port does not compile\n", False)
    failing["prebuilt/tr2.sdl_win32.exe"] = (b"", False)
    if prebuilt is None:
        del failing["prebuilt/tr2.sdl_win32.exe"]
    failing["Makefile"] = (MAKEFILE.replace("$(TARGET): prebuilt/$(TARGET) $(ASSETS)",
                                            "$(TARGET): prebuilt/missing.exe $(ASSETS)").encode(), False)
    write_if_changed(os.path.join(bad, "source-fails.zip"), zip_bytes(failing, top))
    noisy = dict(port)
    real = MAKEFILE.replace("$(TARGET): $(OBJS)", "$(TARGET): noise $(OBJS)")
    noisy["Makefile"] = (real + NOISY_MAKEFILE_TAIL).encode(), False
    write_if_changed(os.path.join(bad, "source-noisy.zip"), zip_bytes(noisy, top))
    whole = zip_bytes(port, top)
    write_if_changed(os.path.join(bad, "source-truncated.zip"), whole[:len(whole) // 2])
    silent = dict(port)
    silent["Makefile"] = SILENT_MAKEFILE.encode(), False
    write_if_changed(os.path.join(bad, "source-silent.zip"), zip_bytes(silent, top))


# Release notes of the three demo releases, written as the port's own would be: the play and
# updates screens show the "Highlights" (or "Fixes") items, the changelog the whole text.
DEMO_NOTES = {
    "1.0.0": "## Tarvelo Vorlix 1.0.0\n\nThe first public build of the port.\n\n"
             "### Highlights\n- The whole game, from the first stage to the credits\n"
             "- Saves that carry over from the cartridge's format\n- Keyboard and gamepad controls\n",
    "1.1.0": "## Tarvelo Vorlix 1.1.0\n\n### Highlights\n- Widescreen camera that follows the action\n"
             "- Scanlines and an LCD grid\n\n### Fixes\n- Music no longer stops after the pause menu\n"
             "- The **boss** of stage 3 can't be skipped by a wall clip\n",
    "1.2.0": "## Tarvelo Vorlix 1.2.0\n\n### Highlights\n- Add-on music: drop tracks into the *addon music* folder\n"
             "- A speedrun timer on the HUD\n- Faster loading between stages\n\n### Fixes\n"
             "- Key bindings survive a reset of the display options\n- Fewer stutters on slow disks\n",
}


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--platform", choices=["linux", "windows"], required=True)
    ap.add_argument("--make", required=True)
    ap.add_argument("--sdl2-dll", required=True)
    ap.add_argument("--stub-source", required=True)
    ap.add_argument("--sdl2-mingw")
    ap.add_argument("--sdl2-implib")
    ap.add_argument("--launcher")
    ap.add_argument("--pad-mb", type=int, default=0)
    args = ap.parse_args()

    files = os.path.join(args.out, "files")
    prebuilt = None
    with tempfile.TemporaryDirectory() as work:
        write_if_changed(os.path.join(files, "w64devkit-x64-2.12.0.7z.exe"), toolchain(args, work))
        if args.platform == "windows":
            prebuilt = compiler_stand_in(args, work)
    write_if_changed(os.path.join(files, "SDL2-devel-2.30.3-mingw.zip"), sdl2_zip(args))

    releases = []
    for version, date in (("1.0.0", "2024-05-01"), ("1.1.0", "2024-06-01"), ("1.2.0", "2024-07-01")):
        sha = hashlib.sha1(version.encode()).hexdigest()[:7]
        name = "source-%s.zip" % version
        write_if_changed(os.path.join(files, name), zip_bytes(port_files(version, prebuilt), SOURCE_TOP % sha))
        release = {"tag": "v" + version, "name": "Tarvelo Vorlix " + version, "published": date + "T12:00:00Z",
                   "notes": DEMO_NOTES[version], "source": "files/" + name,
                   "assets": []}
        if version == "1.2.0" and args.launcher:
            launcher = os.path.join(files, "Vorlix-Launcher.exe")
            with open(args.launcher, "rb") as f:
                write_if_changed(launcher, f.read())
            os.chmod(launcher, 0o755)
            release["assets"].append({"name": "Vorlix-Launcher.exe", "file": "files/Vorlix-Launcher.exe"})
        releases.insert(0, release)  # newest first, as GitHub lists them

    bad_sources(args, files, prebuilt)

    digests = []
    for name in sorted(os.listdir(files)):
        if os.path.isdir(os.path.join(files, name)):
            continue
        with open(os.path.join(files, name), "rb") as f:
            digests.append("%s  %s" % (hashlib.sha256(f.read()).hexdigest(), name))
    write_if_changed(os.path.join(args.out, "digests.txt"), ("\n".join(digests) + "\n").encode())
    description = {
        "owner": "vorlix", "repo": "tarvelo-vorlix", "releases": releases,
        "files": {"/assets/w64devkit-x64-2.12.0.7z.exe": "files/w64devkit-x64-2.12.0.7z.exe",
                  "/assets/SDL2-devel-2.30.3-mingw.zip": "files/SDL2-devel-2.30.3-mingw.zip"},
    }
    write_if_changed(os.path.join(args.out, "releases.json"), (json.dumps(description, indent=1) + "\n").encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
