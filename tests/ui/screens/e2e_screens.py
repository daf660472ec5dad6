#!/usr/bin/env python3
"""The whole interface end to end: the built launcher in a real X server
(Xvfb), started as scripts/run starts it (a fresh folder, the demo release
server, the test ROM beside it as "baserom.gba"), driven only by real input
events (xdotool clicks and keys at design positions mapped into the window).

  e2e_screens.py --launcher EXE --releases DIR --rom ROM --out DIR [--wine [--dpi N]] [--short] [--keys]

Stages: INSTALL and the progress screen to its end, the PLAY tab, PLAY
starting the demo game and the launcher coming back when it exits, UPDATES
installing the newer release, one option changed and found in
port_settings.cfg, the installed launcher started from the game folder
updating to a release that carries a new launcher (the new one starts once,
the old one quits), UNINSTALL with "Keep my save and settings". A screenshot
of each stage is written to --out. --short stops after PLAY (the Windows
build under Wine). --dpi N starts Wine with LogPixels N (the prefix's own value
is put back afterwards) on a screen large enough for the window it must then
open: 960 x 540 design units times N / 96 physical pixels. --keys does the same stages with the keyboard alone
(xdotool key; the pointer never moves): Tab shows the focus ring, the arrows
move it, Return presses, and each screen starts on its main action.
Exit code 0 when every stage passed.
Standard library only; xdotool, Xvfb and ffmpeg (x11grab) from Debian.
"""
import argparse
import glob
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1280, 800
GOLD = (0xFF, 0xC2, 0x1A)
LIGHT_GOLD = (0xFF, 0xD6, 0x5C)  # a hovered call to action
RED = (0xE0, 0x26, 0x3A)


def log(msg):
    print("e2e: " + msg, flush=True)


class Display:
    """An Xvfb server of our own on a free display number."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                                      "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Session:
    def __init__(self, args, display, work):
        self.args = args
        self.display = display
        self.work = work
        self.env = dict(os.environ, DISPLAY=display.name, SDL_AUDIODRIVER="dummy", VORLIX_DEMO_FRAMES="240")
        if args.wine:  # a prefix that shows windows; natively a fresh home
            # Wine's menu builder would turn the launcher's shortcuts into this machine's menu entries.
            self.env.update(WINEPREFIX=wine_x11_prefix(), WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d")
        else:
            self.env.update(HOME=work, XDG_CACHE_HOME=os.path.join(work, "cache"),
                            XDG_DATA_HOME=os.path.join(work, "data"), XDG_DESKTOP_DIR=os.path.join(work, "Desktop"))
        self.env.pop("VORLIX_TEST_ENTRY_TAG", None)  # the entries under their real names
        self.window = None
        self.geometry = (0, 0, 960, 540)
        self.shots = 0

    # ---- the window ----------------------------------------------------------------
    def xdotool(self, *words, check=True):
        out = subprocess.run(["xdotool"] + [str(w) for w in words], env=self.env, capture_output=True, text=True)
        if check and out.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, words)), out.stderr.strip()))
        return out.stdout

    def find_window(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            ids = self.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix$", check=False).split()
            if ids:
                self.window = ids[0]
                self.read_geometry()
                return
            time.sleep(0.2)
        raise RuntimeError("the launcher's window did not appear")

    def read_geometry(self):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", self.window).splitlines():
            k, _, v = line.partition("=")
            values[k] = int(v)
        self.geometry = (values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])

    def to_screen(self, x, y):
        wx, wy, w, h = self.geometry
        scale = min(w / 960.0, h / 540.0)
        ox, oy = (w - 960 * scale) / 2, (h - 540 * scale) / 2
        return int(wx + ox + x * scale), int(wy + oy + y * scale)

    def click(self, x, y, pause=0.6):
        sx, sy = self.to_screen(x, y)
        self.xdotool("mousemove", sx, sy)
        time.sleep(0.15)
        self.xdotool("click", "1")
        self.xdotool("mousemove", 0, 0)  # off the window, so nothing stays hovered
        time.sleep(pause)

    def key(self, name, pause=0.4):
        """A real key press (XTEST) into the launcher's window, which takes the keyboard focus first."""
        self.xdotool("windowfocus", "--sync", self.window, check=False)
        self.xdotool("key", "--delay", "60", name)
        time.sleep(pause)

    def keys(self, *names):
        for name in names:
            self.key(name)

    # ---- pixels --------------------------------------------------------------------
    def grab(self):
        raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                              "%dx%d" % (SCREEN_W, SCREEN_H), "-i", self.display.name, "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], env=self.env, capture_output=True).stdout
        if len(raw) != SCREEN_W * SCREEN_H * 3:
            raise RuntimeError("screen grab failed")
        return raw

    def pixel(self, raw, x, y):
        sx, sy = self.to_screen(x, y)
        i = (sy * SCREEN_W + sx) * 3
        return tuple(raw[i:i + 3])

    def find_color(self, colors, xs, ys):
        """First design point (scanning ys, then xs) that shows one of colors, or None."""
        colors = colors if isinstance(colors, list) else [colors]
        raw = self.grab()
        for y in ys:
            for x in xs:
                if self.pixel(raw, x, y) in colors:
                    return x, y
        return None

    def shows_play(self):
        # Under Wine the pointer that left the window may still count as over PLAY.
        return self.find_color([GOLD, LIGHT_GOLD], [700], [262]) is not None

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(self.args.out, "%02d_%s.png" % (self.shots, name))
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        "%dx%d" % (SCREEN_W, SCREEN_H), "-i", self.display.name, "-frames:v", "1", path],
                       env=self.env, check=True)
        log("screenshot " + path)


def quit_by_close_button(s, launcher):
    """Clicks the header's close button and waits for the window to go and the
    process to end (with exit code 0); logs how long each took."""
    def window_gone():
        return s.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix$", check=False).strip() == ""

    # On a loaded machine a window just back from the game may miss a click
    # (under Wine most of all): a click that did nothing in 8 s is made again.
    for attempt in range(3):
        used = s.geometry
        s.read_geometry()  # a window restored after the game may have been placed anew
        if s.geometry != used:
            log("the window moved from %s to %s" % (used, s.geometry))
        s.click(915, 35, pause=0)
        clicked = time.time()
        try:
            wait_for("the window to go", window_gone, 8 if attempt < 2 else 20)
            break
        except RuntimeError:
            s.screenshot("close_missed")
            log("the close button's click did nothing after 8 s (the process %s); %s" %
                ("still runs" if launcher.poll() is None else "ended with %d" % launcher.returncode,
                 "giving up" if attempt == 2 else "clicking again"))
            if attempt == 2:
                raise
    hidden = time.time()
    wait_for("the launcher to quit", lambda: launcher.poll() is not None, 60)
    log("quit: window gone after %.2f s, process ended after %.2f s" % (hidden - clicked, time.time() - clicked))
    if launcher.returncode != 0:
        raise RuntimeError("the launcher exited with %d" % launcher.returncode)


def launcher_pids(exe):
    """Process ids whose program is exe (natively: /proc/PID/exe)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == exe:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


# What the launcher logs of its renderer under Xvfb, where OpenGL is Mesa's
# llvmpipe (native or under Wine, and whether Wine scales the window for its DPI).
RENDERER_WANTED = {
    (False, False): "renderer software: opengl draws on llvmpipe",
    (True, False): "renderer software: OpenGL draws on llvmpipe",  # asked before Direct3D is tried
    (True, True): "a software rasterizer, kept: the window is DPI-scaled",
}


def wait_for(what, test, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if test():
            return
        time.sleep(0.25)
    raise RuntimeError("timed out waiting for " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wine_x11_prefix():
    """A copy of the test prefix (WINEPREFIX) whose graphics driver is x11, so that
    the launcher's window shows on the X server; made once in the dependency cache."""
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache"), "vorlix-deps")
    prefix = os.path.join(cache, "wine-x11")
    if os.path.isdir(prefix):
        mend_user_folders(prefix)
        return prefix
    source = os.environ.get("WINEPREFIX") or os.path.join(os.environ["HOME"], ".wine")
    tmp = tempfile.mkdtemp(prefix="wine-x11.", dir=cache)
    subprocess.run(["cp", "-a", source + "/.", tmp], check=True)
    env = dict(os.environ, WINEPREFIX=tmp, WINEDEBUG="-all")
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "x11", "/f"],
                   env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env)
    try:
        os.rename(tmp, prefix)
    except OSError:  # another run made it first
        shutil.rmtree(tmp, ignore_errors=True)
    return prefix


def mend_user_folders(prefix):
    """Wine points a prefix's Desktop, Documents and the like at the folders of the
    HOME it was first run with; a run elsewhere with a HOME of its own that is gone
    since leaves them dangling, and the launcher's desktop shortcut then fails.
    Such links are pointed at this HOME, as Wine does for a new prefix."""
    for link in glob.glob(os.path.join(prefix, "drive_c", "users", "*", "*")):
        if os.path.islink(link) and not os.path.exists(link):
            os.remove(link)
            os.symlink(os.environ["HOME"], link)


WINE_DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def wine_set_dpi(env, dpi):
    """Sets LogPixels in the prefix of env; returns the value it had (None: none)."""
    out = subprocess.run(["wine", "reg", "query", WINE_DESKTOP_KEY, "/v", "LogPixels"], env=env,
                         capture_output=True, text=True).stdout
    old = None
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 3 and words[0] == "LogPixels":
            old = int(words[2], 0)
    wine_put_dpi(env, dpi)
    return old


def wine_put_dpi(env, dpi):
    if dpi is None:
        subprocess.run(["wine", "reg", "delete", WINE_DESKTOP_KEY, "/v", "LogPixels", "/f"], env=env,
                       capture_output=True)
    else:
        subprocess.run(["wine", "reg", "add", WINE_DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                        str(dpi), "/f"], env=env, capture_output=True)
    # A process reads the DPI when it starts: the next one started sees the new value.


def wine_game_dir(env):
    prefix = env.get("WINEPREFIX") or os.path.join(env.get("HOME", "/root"), ".wine")
    return os.path.join(prefix, "drive_c", "Games", "Tarvelo Vorlix")


def menu_shortcut(env, wine):
    """The Start-menu shortcut (Wine: in the prefix) or the desktop entry of the install."""
    if wine:
        found = glob.glob(os.path.join(env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Roaming", "Microsoft",
                                       "Windows", "Start Menu", "Programs", "Tarvelo Vorlix.lnk"))
        return found[0] if found else ""
    return os.path.join(env["XDG_DATA_HOME"], "applications", "Tarvelo-Vorlix.desktop")


def entry_version(env, wine):
    """DisplayVersion of the Apps & features entry under Wine ("" when the key is missing); natively None."""
    if not wine:
        return None
    out = subprocess.run(["wine", "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                          "TarveloVorlix", "/v", "DisplayVersion"], env=env, capture_output=True, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "DisplayVersion":
            return words[2]
    return ""


def launcher_assets(launcher):
    """The assets that carry a new launcher in a release: the executable itself
    (the server lists its SHA-256 digest). Signatures would join it here."""
    return [{"name": "Vorlix-Launcher.exe", "file": os.path.abspath(launcher)}]


def serve(releases_dir, all_releases, upto, launcher=None):
    """Writes the demo repository's description with the releases up to version upto (oldest first);
    with launcher, the newest of them carries it as its launcher asset."""
    with open(os.path.join(all_releases, "releases.json")) as f:
        desc = json.load(f)

    def absolute(p):
        return p if os.path.isabs(p) else os.path.join(all_releases, p)

    keep = [r for r in desc["releases"] if tuple(map(int, r["tag"].lstrip("v").split("."))) <= upto]
    for r in keep:
        if "source" in r:
            r["source"] = absolute(r["source"])
        for a in r.get("assets", []):
            if "file" in a:
                a["file"] = absolute(a["file"])
    desc["releases"] = keep
    if launcher and keep:
        newest = max(keep, key=lambda r: tuple(map(int, r["tag"].lstrip("v").split("."))))
        newest["assets"] = [a for a in newest.get("assets", []) if "launcher" not in a["name"].lower()]
        newest["assets"] += launcher_assets(launcher)
    desc["files"] = {k: absolute(v) for k, v in desc.get("files", {}).items()}
    with open(os.path.join(releases_dir, desc.get("repo", "tarvelo-vorlix") + ".json"), "w") as f:
        json.dump(desc, f)


def run(args):
    work = tempfile.mkdtemp(prefix="vorlix-e2e-")
    shutil.rmtree(args.out, ignore_errors=True)  # this run's screenshots only
    os.makedirs(args.out)
    display = Display()
    server = launcher = s = new_launcher = None
    restore_dpi = None
    shown = []  # logs written to files, shown at the end
    try:
        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        exe = os.path.join(run_dir, os.path.basename(args.launcher))
        shutil.copy2(args.launcher, exe)
        shutil.copy2(args.rom, os.path.join(run_dir, "baserom.gba"))
        releases_dir = os.path.join(work, "releases")
        os.makedirs(releases_dir)
        serve(releases_dir, args.releases, (1, 0, 0))
        port_file = os.path.join(work, "port")
        # Launcher assets are signed with the build's test key (fixtures/update_key.key beside the releases).
        sign_key = os.path.join(os.path.dirname(args.releases), "update_key.key")
        server = subprocess.Popen([sys.executable, args.server, "--port", "0", "--releases-dir", releases_dir,
                                   "--port-file", port_file] + (["--sign-key", sign_key] if os.path.exists(sign_key) else []),
                                  stdout=subprocess.DEVNULL)
        wait_for("the release server", lambda: read(port_file).strip() != "", 60)
        port = read(port_file).split()[1]

        s = Session(args, display, work)
        s.env["VORLIX_TEST_SERVER"] = "http://127.0.0.1:" + port  # the demo build's addresses move there
        command = (["wine", exe] if args.wine else [exe])
        if args.wine:
            shutil.rmtree(wine_game_dir(s.env), ignore_errors=True)  # the default folder, C:\Games\Tarvelo Vorlix
        if args.wine and args.dpi:
            old_dpi = wine_set_dpi(s.env, args.dpi)
            restore_dpi = lambda: wine_put_dpi(s.env, old_dpi)
        # The launcher's log in a file (shown in full at the end), read for the renderer it chose.
        log_path = os.path.join(args.out, "launcher-log.txt")
        with open(log_path, "w") as log_file:  # the launcher holds its own
            launcher = subprocess.Popen(command, cwd=run_dir, env=s.env, stderr=log_file)
        shown.append(log_path)
        s.find_window()
        wait_for("the renderer's choice in the log (%s)" % RENDERER_WANTED[(args.wine, bool(args.dpi))],
                 lambda: RENDERER_WANTED[(args.wine, bool(args.dpi))] in read(log_path), 30)
        if args.dpi:  # the window is the design size times the DPI scale
            want = (960 * args.dpi // 96, 540 * args.dpi // 96)
            if s.geometry[2:] != want:
                raise RuntimeError("at %d DPI the window is %dx%d, not %dx%d" % ((args.dpi,) + s.geometry[2:] + want))
            log("at %d DPI the window is %dx%d" % ((args.dpi,) + s.geometry[2:]))
        game_dir = wine_game_dir(s.env) if args.wine else os.path.join(work, "Games", "Tarvelo Vorlix")
        cfg = os.path.join(game_dir, "launcher", "launcher.cfg")

        if args.keys:
            return run_keys(args, s, releases_dir, game_dir, cfg, launcher)

        # Setup: the ROM beside the launcher is taken, the release list arrives, INSTALL lights up.
        try:
            wait_for("INSTALL to light up", lambda: s.find_color(GOLD, [700], [470]) is not None, 60)
        finally:
            s.screenshot("setup")
        s.click(803, 484)
        wait_for("the progress screen", lambda: s.find_color(GOLD, [700], [470]) is None, 60)
        s.screenshot("progress")
        wait_for("the install to finish", lambda: "installed=1" in read(cfg), args.install_timeout)
        wait_for("the PLAY tab", lambda: s.shows_play(), 60)  # the PLAY button
        s.screenshot("play")
        log("installed: " + read(cfg).replace("\n", " "))
        wait_for("the Start-menu shortcut", lambda: os.path.exists(menu_shortcut(s.env, args.wine)), 60)
        if entry_version(s.env, args.wine) not in (None, "1.0.0"):
            raise RuntimeError("the Apps & features entry does not name 1.0.0")
        if "Couldn't make the shortcuts" in read(os.path.join(run_dir, "Vorlix Launcher.log")):
            raise RuntimeError("the install couldn't make the shortcuts")

        # PLAY: the demo game runs (240 frames, about 4 s) and the launcher comes back.
        s.click(774, 279, pause=0.1)
        wait_for("the game's window", lambda: s.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix [0-9]",
                                                          check=False).strip() != "", 30)
        s.screenshot("game")
        wait_for("the game to end", lambda: s.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix [0-9]",
                                                        check=False).strip() == "", 60)
        try:
            wait_for("the launcher to come back", lambda: s.shows_play(), 60)
        finally:
            s.screenshot("back_from_game")
        if args.short:
            quit_by_close_button(s, launcher)
            return 0

        # UPDATES: a newer release is published; UPDATE NOW installs it, after backing up the save.
        save = b"a save from release 1.0.0\0\xff"
        with open(os.path.join(game_dir, "tr2.sav"), "wb") as f:
            f.write(save)
        serve(releases_dir, args.releases, (1, 1, 0))
        s.click(768, 353)  # UPDATES (checks again)
        found = None
        end = time.time() + 20
        while found is None and time.time() < end:
            found = s.find_color(GOLD, [100], range(300, 530, 2))  # UPDATE NOW, below the card's texts
            time.sleep(0.3)
        if found is None:
            raise RuntimeError("no UPDATE NOW button")
        s.screenshot("updates")
        s.click(found[0], found[1] + 10)
        wait_for("the update to finish", lambda: "version=1.1.0" in read(cfg), args.install_timeout)
        wait_for("the PLAY tab after the update", lambda: s.shows_play(), 60)
        s.screenshot("updated")
        if entry_version(s.env, args.wine) not in (None, "1.1.0"):
            raise RuntimeError("the Apps & features entry does not name 1.1.0 after the update")
        backups = sorted(glob.glob(os.path.join(game_dir, "save backups", "* 1.0.0", "tr2.sav")))
        if not backups or open(backups[-1], "rb").read() != save:
            raise RuntimeError("no backup of the save from before the update")

        # OPTIONS: Window size one step right (3X -> 4X) lands in port_settings.cfg at once.
        s.click(746, 417)
        s.click(883, 207)
        port = os.path.join(game_dir, "port_settings.cfg")
        wait_for("window_scale=4 in port_settings.cfg", lambda: "window_scale=4" in read(port), 60)
        s.screenshot("options")

        # The launcher swap: quit, start the installed launcher from the game folder (as a player
        # does), publish 1.2.0 with a new launcher, update: the new launcher starts, the old one quits.
        quit_by_close_button(s, launcher)
        installed = os.path.join(game_dir, "Vorlix Launcher.exe")
        serve(releases_dir, args.releases, (1, 2, 0), launcher=args.launcher)
        launcher = subprocess.Popen(["wine", installed] if args.wine else [installed], cwd=game_dir, env=s.env)
        s.find_window()
        found = None
        end = time.time() + 30
        while found is None and time.time() < end:  # the update prompt opens the UPDATES tab by itself
            found = s.find_color(GOLD, [100], range(300, 530, 2))
            time.sleep(0.3)
        if found is None:
            raise RuntimeError("no UPDATE NOW button for 1.2.0")
        s.screenshot("swap_updates")
        s.click(found[0], found[1] + 10)
        wait_for("the old launcher to quit after the swap", lambda: launcher.poll() is not None, args.install_timeout)
        if launcher.returncode != 0:
            raise RuntimeError("the old launcher exited with %d after the swap" % launcher.returncode)
        if "version=1.2.0" not in read(cfg):
            raise RuntimeError("the swap's update did not record 1.2.0: " + read(cfg))
        s.find_window()
        wait_for("the new launcher's PLAY tab", lambda: s.shows_play(), 60)
        time.sleep(2)  # a second start would have shown by now
        windows = s.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix$", check=False).split()
        running = launcher_pids(installed)
        if len(windows) != 1 or len(running) != 1:
            raise RuntimeError("after the swap: %d windows, launcher processes %s" % (len(windows), running))
        new_launcher = running[0]
        s.screenshot("swapped")
        log("swap: the new launcher runs as process %d" % new_launcher)

        # UNINSTALL (in the new launcher), keeping the save and the settings.
        s.click(746, 417)  # OPTIONS
        s.click(130, 401)  # LAUNCHER page
        found = s.find_color(RED, range(287, 900, 2), [413])
        if found is None:
            raise RuntimeError("no UNINSTALL button")
        s.click(found[0] + 30, 413)
        s.screenshot("uninstall_dialog")
        s.click(641, 349)  # UNINSTALL in the dialog ("Keep my save and settings" is ticked)
        wait_for("the uninstall to finish", lambda: not os.path.exists(os.path.join(game_dir, "launcher")), 60)
        time.sleep(1)
        s.screenshot("uninstalled")
        if not os.path.exists(port):
            raise RuntimeError("port_settings.cfg was not kept")
        if os.path.exists(menu_shortcut(s.env, args.wine)) or entry_version(s.env, args.wine):
            raise RuntimeError("the shortcut or the Apps & features entry outlived the uninstall")
        s.click(863, 494)  # CLOSE
        wait_for("the launcher to quit", lambda: not os.path.exists("/proc/%d" % new_launcher) or
                 read("/proc/%d/stat" % new_launcher).split(") ")[-1].startswith("Z"), 30)
        new_launcher = None
        return 0
    except RuntimeError:
        job_log = read(os.path.join(work, "run", "Vorlix Launcher.log"))
        if job_log:
            log("the job's log ends:\n" + "\n".join(job_log.splitlines()[-15:]))
        raise
    finally:
        if new_launcher:
            try:
                os.kill(new_launcher, signal.SIGTERM)
            except OSError:
                pass
        if launcher and launcher.poll() is None:
            launcher.send_signal(signal.SIGTERM)
            try:
                launcher.wait(20)
            except subprocess.TimeoutExpired:
                launcher.kill()
        if server:
            server.terminate()
            server.wait()
        if args.wine and s:
            shutil.rmtree(wine_game_dir(s.env), ignore_errors=True)
            users = os.path.join(s.env["WINEPREFIX"], "drive_c", "users", "*")
            for made in glob.glob(os.path.join(users, "Desktop", "Tarvelo Vorlix.lnk")) + \
                    glob.glob(os.path.join(users, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                           "Programs", "Tarvelo Vorlix.lnk")):
                os.remove(made)  # the shortcuts of a run that did not uninstall (Desktop may be HOME's)
            if restore_dpi:
                subprocess.run(["wineserver", "-k"], env=s.env, capture_output=True)
                restore_dpi()
            subprocess.run(["wineserver", "-k"], env=s.env, capture_output=True)  # our own prefix's programs
        display.close()
        for path in shown:
            sys.stderr.write(read(path))
        shutil.rmtree(work, ignore_errors=True)


def shows_ring(s, x, y):
    """The focus ring over a gold widget whose top edge is at design row y: down
    the column x (through the widget's face, away from its label), a thin gold
    band (the ring), something else (the gap and the outline), then the face."""
    raw = s.grab()
    text = "".join("g" if s.pixel(raw, x, yy) in (GOLD, LIGHT_GOLD) else "." for yy in range(y - 9, y + 12))
    return re.match(r"^\.*g{1,3}\.+g{5}", text) is not None


def run_keys(args, s, releases_dir, game_dir, cfg, launcher):
    """The stages of run() by the keyboard alone: no pointer moves, no clicks."""
    # Setup: INSTALL is the main action; Tab shows the ring on it, Return installs.
    try:
        wait_for("INSTALL to light up", lambda: s.find_color(GOLD, [700], [470]) is not None, 60)
        s.key("Tab")
        wait_for("the ring on INSTALL", lambda: shows_ring(s, 910, 452), 60)
    finally:
        s.screenshot("keys_setup")
    s.key("Return")
    wait_for("the progress screen", lambda: s.find_color(GOLD, [700], [470]) is None, 60)
    s.screenshot("keys_progress")
    wait_for("the install to finish", lambda: "installed=1" in read(cfg), args.install_timeout)
    wait_for("the PLAY tab", lambda: s.shows_play(), 60)
    wait_for("the ring on PLAY", lambda: shows_ring(s, 700, 244), 60)  # a new screen: its main action
    s.screenshot("keys_play")

    # PLAY: Return starts the demo game; the launcher comes back when it ends.
    s.key("Return", pause=0.1)
    game = lambda: s.xdotool("search", "--onlyvisible", "--name", "^Tarvelo Vorlix [0-9]", check=False).strip()
    wait_for("the game's window", lambda: game() != "", 60)
    s.screenshot("keys_game")
    wait_for("the game to end", lambda: game() == "", 60)
    try:
        wait_for("the launcher to come back", lambda: s.shows_play(), 60)
    finally:
        s.screenshot("keys_back_from_game")
    if args.short:
        return 0

    # UPDATES: Down to UPDATES, Return; UPDATE NOW takes the focus once the check is done.
    serve(releases_dir, args.releases, (1, 1, 0))
    s.keys("Down", "Return")
    found = None
    end = time.time() + 20
    while found is None and time.time() < end:
        found = s.find_color(GOLD, [100], range(300, 530, 2))  # UPDATE NOW (or its ring), below the card's texts
        time.sleep(0.3)
    if found is None:
        raise RuntimeError("no UPDATE NOW button")
    try:
        wait_for("the ring on UPDATE NOW", lambda: shows_ring(s, 100, found[1] + 5), 60)
    finally:
        s.screenshot("keys_updates")
    s.key("Return")
    wait_for("the update to finish", lambda: "version=1.1.0" in read(cfg), args.install_timeout)
    wait_for("the PLAY tab after the update", lambda: s.shows_play(), 60)
    s.screenshot("keys_updated")

    # OPTIONS: Down twice and Return; the DISPLAY tab, Right to its first row,
    # Down to Window size, Right steps it (3X -> 4X) into port_settings.cfg.
    wait_for("the ring on PLAY", lambda: shows_ring(s, 700, 244), 60)
    s.keys("Down", "Down", "Return", "Right", "Down", "Right")
    port = os.path.join(game_dir, "port_settings.cfg")
    wait_for("window_scale=4 in port_settings.cfg", lambda: "window_scale=4" in read(port), 60)
    s.screenshot("keys_options")

    # UNINSTALL: back through the order (Left and Right step a row) past the
    # first row to the last tab, Up to LAUNCHER, Return; Right to its buttons,
    # on to UNINSTALL, Return; in the dialog CANCEL has the focus, Right to
    # UNINSTALL ("Keep my save and settings" is ticked), Return.
    s.keys("shift+Tab", "shift+Tab", "Up", "Return", "Right", "Right", "Right", "Return")
    try:
        wait_for("the uninstall dialog", lambda: s.find_color(RED, range(566, 716, 4), [349]) is not None, 60)
    finally:
        s.screenshot("keys_uninstall_dialog")
    s.keys("Right", "Return")
    wait_for("the uninstall to finish", lambda: not os.path.exists(os.path.join(game_dir, "launcher")), 60)
    time.sleep(1)
    s.screenshot("keys_uninstalled")
    if not os.path.exists(port):
        raise RuntimeError("port_settings.cfg was not kept")
    s.key("Return")  # CLOSE, the main action of a finished uninstall
    wait_for("the launcher to quit", lambda: launcher.poll() is not None, 60)
    if launcher.returncode != 0:
        raise RuntimeError("the launcher exited with %d" % launcher.returncode)
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", required=True)
    ap.add_argument("--releases", required=True, help="the release fixtures (releases.json and files/)")
    ap.add_argument("--server", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                     "support", "release_server.py"))
    ap.add_argument("--rom", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--dpi", type=int, default=0, help="Wine only: the DPI to start at (LogPixels)")
    ap.add_argument("--keys", action="store_true", help="the keyboard alone")
    ap.add_argument("--install-timeout", type=float, default=300)
    args = ap.parse_args()
    global SCREEN_W, SCREEN_H
    if args.dpi > 96:  # room for the scaled window
        SCREEN_W, SCREEN_H = 960 * args.dpi // 96 + 320, 540 * args.dpi // 96 + 260
    for name in ("launcher", "releases", "server", "rom", "out"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    try:
        return run(args)
    except RuntimeError as e:
        log("FAILED: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
