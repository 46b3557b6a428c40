#!/usr/bin/env python3
"""Times how fast a click on Cancel stops the count of a damaged archive in the destination window.

  bench/count_stop_check.py [TARVO] [--kind zeros|records] [--mib N] [--trials N] [--after S] [--dir DIR] [--display :N]

The archive (--mib, default 64) has no central directory, so counting it
walks its local headers. "zeros" (the default): one streamed entry, a
deflate stream of N GiB of zeros whose descriptor names a size just short
of 4 GiB, so only decoding 4 GiB tells it wrong and the count is long on any
machine. "records": the recovery bench's file (bench/walk_time.py), a
descriptor-shaped record every 20 bytes.

Under a private Xvfb with openbox (or the display given): Tarvo opens a small
sound archive given on its command line, "Unzip the file?" is answered Yes,
so the destination window shows; then the main window opens the damaged
archive and Escape stops that count (the status box keeps its path). The
destination window's "Unzip to the chosen directory" starts the run, whose
count Cancel is clicked S seconds into (default 1); the time from the click
to the error box is printed a trial a line, then the median and worst.
Needs what drawing_check.py needs.
"""

import argparse
import os
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drawing_check as dc  # noqa: E402
import stop_check as sc  # noqa: E402
import walk_time  # noqa: E402


def zeros_archive(path, mib):
    zeros = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = packer.compress(zeros) + packer.flush(zlib.Z_SYNC_FLUSH)
    again = packer.compress(zeros) + packer.flush(zlib.Z_SYNC_FLUSH)
    # About 1 KiB a mebibyte of zeros: enough of them to fill `mib` MiB.
    count = max(2, (mib << 20) // len(again))
    data = first + again * count + packer.compress(zeros) + packer.flush()
    name = b"zeros.bin"
    header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0, 0x21, 0, 0, 0, len(name), 0) + name
    with open(path, "wb") as f:
        f.write(header + data + struct.pack("<IIII", 0x08074B50, 0, len(data), 0xFFFFFF00))


def trial(tarvo, small, damaged, work, after, shot=None):
    out = os.path.join(work, "out")
    subprocess.run(["rm", "-rf", out], check=True)
    os.makedirs(os.path.join(out, "d"))
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    app = subprocess.Popen([tarvo, small], cwd=os.path.join(out, "d"), env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        dc.wait_window("^Proceed")
        time.sleep(0.3)
        dc.sh("xdotool", "key", "Return")
        form1 = dc.wait_window("Choose a directory to UNZIP to")
        time.sleep(0.5)
        main = dc.wait_window("^Tarvo")
        dc.sh("xdotool", "windowactivate", "--sync", main)
        dc.sh("xdotool", "key", "--window", main, "alt+o")
        dc.wait_window("Choose a .ZIP file to open")
        time.sleep(0.5)
        dc.sh("xdotool", "type", "--delay", "5", sc.windows_path(damaged))
        dc.sh("xdotool", "key", "Return")
        time.sleep(1.0)
        dc.sh("xdotool", "windowactivate", "--sync", main)
        dc.sh("xdotool", "key", "--window", main, "Escape")
        time.sleep(1.0)
        if dc.sh("xdotool", "search", "--onlyvisible", "--name", "^Attention", check=False):
            raise SystemExit("count_stop_check: the main window's count was not stopped")
        sc.start_unzip(form1)
        time.sleep(after)
        clicked = time.time()
        dc.sh("xdotool", "click", "1")
        box = sc.wait_box(clicked)
        said = dc.sh("xdotool", "search", "--onlyvisible", "--name", "^Attention", check=False) != ""
        if shot:
            time.sleep(0.3)
            dc.sh("import", "-window", "root", shot)
    finally:
        time.sleep(0.3)
        app.kill()
        app.wait()
    if box is None:
        raise SystemExit("count_stop_check: no box came")
    return box - clicked, said


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tarvo", nargs="?", default=os.path.join(dc.ROOT, "build", "app", "tarvo"))
    parser.add_argument("--kind", choices=("zeros", "records"), default="zeros")
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--trials", type=int, default=5)
    parser.add_argument("--after", type=float, default=1.0, help="seconds into the run of the click")
    parser.add_argument("--dir", default=os.path.join(os.path.expanduser("~"), ".cache", "tarvo-drawing"))
    parser.add_argument("--display", help="use this display rather than a private Xvfb")
    parser.add_argument("--shot", help="a screenshot of the first trial's box, to this PNG")
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    damaged = os.path.join(args.dir, "count-%s-%d.zip" % (args.kind, args.mib))
    if not os.path.exists(damaged):
        if args.kind == "zeros":
            zeros_archive(damaged, args.mib)
        else:
            walk_time.crafted(damaged, args.mib, "stored")
    small = os.path.join(args.dir, "count-small.zip")
    if not os.path.exists(small):
        with open(os.path.join(args.dir, "count-small.txt"), "w") as f:
            f.write("small\n")
        subprocess.run(["zip", "-q", "-j", small, os.path.join(args.dir, "count-small.txt")], check=True)
    with dc.virtual_display(args.display):
        times = []
        for k in range(args.trials):
            load = open("/proc/loadavg").read().split()[0]
            took, said = trial(os.path.abspath(args.tarvo), small, damaged, args.dir, args.after,
                               args.shot if k == 0 else None)
            times.append(took)
            print("trial %d: %.3f s from the click to the box%s; load %s"
                  % (k + 1, took, "" if said else " (NO BOX)", load), flush=True)
        times.sort()
        print("click to box: median %.3f s, worst %.3f s" % (times[len(times) // 2], times[-1]))


if __name__ == "__main__":
    main()
