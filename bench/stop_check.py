#!/usr/bin/env python3
"""Times how fast a click on Cancel stops Tarvo's extraction of about 2 GB, or its add of 2 GiB.

  bench/stop_check.py [TARVO] [--add] [--trials N] [--after S] [--dir DIR] [--display :N]

Under a private Xvfb with openbox (or the display given), it goes through the
same steps as drawing_check.py up to "Unzip to the chosen directory", clicks
the destination window's Cancel S seconds into the run (default 0.6: an idle
machine writes the 2 GB in under two seconds) and times the click to the
box that ends the stopped run. It prints, a trial a
line, that time and how much of the 2 GB had been written, then the median
and worst. Needs what drawing_check.py needs; the archive is the same one.

With --add it creates an archive of one 2 GiB file of random bytes instead,
clicks the add window's "Finish/Cancel" S seconds in, and checks that no
archive was left behind.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drawing_check as dc  # noqa: E402

# "Cancel" on the destination window, as a share of its client area (twips:
# 120 + 3015 / 2 across 6390, 4560 + 495 / 2 down 5295).
CANCEL_AT = ((120 + 3015 / 2) / 6390, (4560 + 495 / 2) / 5295)


# On the add window (8040 x 5835 twips): "Add specified file or wildcard"
# and "Finish/Cancel".
ADD_AT = ((2640 + 2535 / 2) / 8040, (5280 + 495 / 2) / 5835)
FINISH_AT = ((5400 + 2415 / 2) / 8040, (5280 + 495 / 2) / 5835)


def windows_path(native):
    """The program's name for a file under the home directory (drive C:)."""
    rel = os.path.relpath(native, os.path.expanduser("~"))
    return "C:\\" + rel.replace("/", "\\")


def wait_box(clicked):
    while time.time() - clicked < 120:
        if dc.sh("xdotool", "search", "--onlyvisible", "--name", "^Attention", check=False):
            return time.time()
        time.sleep(0.005)
    return None


def add_trial(tarvo, big, work, after):
    out = os.path.join(work, "add-out")
    subprocess.run(["rm", "-rf", out], check=True)
    os.makedirs(out)
    target = os.path.join(out, "a.zip")
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    app = subprocess.Popen([tarvo], cwd=out, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = dc.wait_window("^Tarvo")
        dc.sh("xdotool", "windowactivate", "--sync", main)
        dc.sh("xdotool", "key", "--window", main, "alt+c")
        dc.wait_window("^Type in the name")
        time.sleep(0.3)
        dc.sh("xdotool", "type", "--delay", "5", windows_path(target))
        dc.sh("xdotool", "key", "Return")
        form2 = dc.wait_window("^Choose a file, directory")
        time.sleep(0.5)
        dc.sh("xdotool", "windowactivate", "--sync", form2)
        dc.sh("xdotool", "type", "--delay", "5", windows_path(big))
        g = dc.geometry(form2)
        dc.sh("xdotool", "mousemove", "--window", form2, str(int(g["w"] * ADD_AT[0])), str(int(g["h"] * ADD_AT[1])))
        dc.sh("xdotool", "click", "1")
        dc.sh("xdotool", "mousemove", "--window", form2, str(int(g["w"] * FINISH_AT[0])),
              str(int(g["h"] * FINISH_AT[1])))
        time.sleep(after)
        clicked = time.time()
        dc.sh("xdotool", "click", "1")
        box = wait_box(clicked)
        stopped = dc.sh("xdotool", "search", "--onlyvisible", "--name", "could not be completed", check=False) != "" \
            or not os.path.exists(target)
        left = os.path.exists(target) or any(name != "a.zip" for name in os.listdir(out))
    finally:
        time.sleep(0.3)
        app.kill()
        app.wait()
    if box is None:
        raise SystemExit("stop_check: no box came")
    return box - clicked, stopped and not left, 0, sum(os.path.getsize(os.path.join(out, n)) for n in os.listdir(out))


def written(out):
    total = 0
    for base, _, files in os.walk(out):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(base, name))
            except OSError:
                pass
    return total


def start_unzip(form1):
    """Opens the destination list's first directory and starts the run with
    the keyboard, the pointer left over Cancel for the click to come."""
    dc.sh("xdotool", "windowactivate", "--sync", form1)
    for key in ("Tab", "Up", "Return"):
        dc.sh("xdotool", "key", key)
        time.sleep(0.2)
    for _ in range(2):
        dc.sh("xdotool", "key", "Tab")
    g = dc.geometry(form1)
    x, y = int(g["w"] * CANCEL_AT[0]), int(g["h"] * CANCEL_AT[1])
    dc.sh("xdotool", "mousemove", "--window", form1, str(x), str(y))
    dc.sh("xdotool", "key", "space")


def trial(tarvo, archive, work, after):
    out = os.path.join(work, "out")
    subprocess.run(["rm", "-rf", out], check=True)
    os.makedirs(os.path.join(out, "d"))
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    app = subprocess.Popen([tarvo], cwd=os.path.join(out, "d"), env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = dc.wait_window("^Tarvo")
        dc.sh("xdotool", "windowactivate", "--sync", main)
        dc.sh("xdotool", "key", "--window", main, "Return")
        dc.wait_window("Choose a .ZIP file to open")
        time.sleep(0.5)
        dc.sh("xdotool", "type", "--delay", "5", archive)
        dc.sh("xdotool", "key", "Return")
        dc.wait_window("^Proceed")
        time.sleep(0.3)
        dc.sh("xdotool", "key", "Return")
        form1 = dc.wait_window("Choose a directory to UNZIP to")
        time.sleep(0.5)
        start_unzip(form1)
        time.sleep(after)
        before = written(out)
        clicked = time.time()
        dc.sh("xdotool", "click", "1")
        box = wait_box(clicked)
        stopped = dc.sh("xdotool", "search", "--onlyvisible", "--name", "Choose a directory to UNZIP to",
                        check=False) != ""
        done = written(out)
    finally:
        time.sleep(0.3)
        app.kill()
        app.wait()
    if box is None:
        raise SystemExit("stop_check: no box came")
    return box - clicked, stopped, before, done


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tarvo", nargs="?", default=os.path.join(dc.ROOT, "build", "app", "tarvo"))
    parser.add_argument("--add", action="store_true", help="stop an add of 2 GiB rather than an extraction")
    parser.add_argument("--trials", type=int, default=5)
    parser.add_argument("--after", type=float, default=0.6, help="seconds into the run of the click")
    parser.add_argument("--dir", default=os.path.join(os.path.expanduser("~"), ".cache", "tarvo-drawing"))
    parser.add_argument("--display", help="use this display rather than a private Xvfb")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    if args.add:
        archive = os.path.join(args.dir, "big2g.bin")
        if not os.path.exists(archive):
            print("making %s" % archive, file=sys.stderr)
            subprocess.run("head -c 2G /dev/urandom > '%s'" % archive, shell=True, check=True)
    else:
        archive = os.path.join(args.dir, "big2g.zip")
        if not os.path.exists(archive):
            print("making %s" % archive, file=sys.stderr)
            dc.make_archive(archive)
    with dc.virtual_display(args.display):
        times = []
        for k in range(args.trials):
            load = open("/proc/loadavg").read().split()[0]
            run = add_trial if args.add else trial
            took, stopped, before, done = run(os.path.abspath(args.tarvo), archive, args.dir, args.after)
            times.append(took)
            print("trial %d: %s %.3f s after the click; %.0f MB written at the click, %.0f MB at the end; load %s"
                  % (k + 1, "stopped" if stopped else "NOT STOPPED (the run completed)", took, before / 1e6,
                     done / 1e6, load), flush=True)
        times.sort()
        print("click to stop: median %.3f s, worst %.3f s" % (times[len(times) // 2], times[-1]))


if __name__ == "__main__":
    main()
