#!/usr/bin/env python3
"""idle: the launcher's CPU use over 10 s on the PLAY tab under Xvfb with
music and video on, and over 10 s while the game runs (a stand-in game that
sleeps). CPU is user + system time of every thread (/proc/PID/stat) over the
wall time, in percent of one core. The peer of each line is its budget:

  idle: ours <p> %, budget 25.0 %, ratio <p/25>
  idle-game: ours <p> %, budget 1.0 %, ratio <p/1>

  idle.py LAUNCHER [SECONDS]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def measure(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def processes_in(folder, launcher_pid):
    """Pids of the processes (other than the launcher) working in folder: the game."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) != launcher_pid:
            try:
                if os.readlink("/proc/%s/cwd" % name) == folder:
                    found.append(int(name))
            except OSError:
                pass
    return found


def main():
    launcher, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="vorlix-idle-")
    xvfb = proc = None
    try:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = ":" + os.read(r, 16).decode().strip()
        os.close(r)
        os.makedirs(os.path.join(work, "launcher"))
        with open(os.path.join(work, "launcher", "launcher.cfg"), "w") as f:
            f.write("installed=1\nversion=1.0.0\nmusic=1\nvideo=1\ncheck_updates=0\n")
        game = os.path.join(work, "Tarvelo Vorlix.exe")
        with open(game, "w") as f:
            f.write("#!/bin/sh\nexec sleep 120\n")
        os.chmod(game, 0o755)
        exe = os.path.join(work, "Vorlix Launcher")
        shutil.copy2(launcher, exe)
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", HOME=work)
        proc = subprocess.Popen([exe], cwd=work, env=env, stderr=subprocess.DEVNULL)
        time.sleep(3)  # past start-up
        idle = measure(proc.pid, seconds)

        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarvelo Vorlix$"], env=env,
                             capture_output=True, text=True).stdout.split()
        if not ids:
            print("the launcher's window did not appear", file=sys.stderr)
            return 1
        geo = dict(l.split("=") for l in subprocess.run(["xdotool", "getwindowgeometry", "--shell", ids[0]], env=env,
                                                        capture_output=True, text=True).stdout.split())
        s = int(geo["WIDTH"]) / 960.0
        x, y = int(int(geo["X"]) + 774 * s), int(int(geo["Y"]) + 279 * s)  # PLAY
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1", "mousemove", "0", "0"], env=env)
        time.sleep(2)
        game_running = bool(processes_in(work, proc.pid))
        playing = measure(proc.pid, seconds)
        if not game_running:
            print("the game did not start", file=sys.stderr)
            return 1
        print("idle: ours %.1f %%, budget 25.0 %%, ratio %.2f" % (idle, idle / 25.0))
        print("idle-game: ours %.2f %%, budget 1.0 %%, ratio %.2f" % (playing, playing / 1.0))
        return 0
    finally:
        if proc:
            proc.terminate()
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
        for pid in processes_in(work, proc.pid if proc else 0):
            os.kill(pid, 15)  # the stand-in game we started
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
