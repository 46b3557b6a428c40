#!/usr/bin/env python3
"""Checks that Tarvo's windows keep drawing while it extracts about 2 GB.

  bench/drawing_check.py [TARVO] [--trials N] [--still] [--settle S] [--dir DIR] [--display :N] [--verbose]

Under a private Xvfb with openbox (or the display given), it opens DIR/big2g.zip
(made once: 1 GiB of noise, stored, and 1 GiB of text, deflated) in the main
window, answers "Unzip the file?", picks DIR/out in the destination window and
starts the extraction. Every 0.2 s during the run it moves the destination
window between two places over the main window (unless --still), takes a
screenshot 0.1 s later (--settle), and sends the window a _NET_WM_PING as a window
manager does. A shot counts as drawn when the client areas of both windows
match what they showed before the run, the uncovered part of the main window
and the moved window alike. It prints, a trial a line, how many shots were
drawn and how fast the pings were answered.

Needs: xvfb openbox xdotool x11-utils imagemagick python3-xlib
(scripts/install-deps --drawing). TARVO defaults to build/app/tarvo.
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20


def make_archive(path):
    import zipfile
    line = b"".join(b"%08d the quick brown fox jumps over the lazy dog, records %d and %d\n" % (k, k * 7, k % 97)
                    for k in range(20000))
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", allowZip64=True) as z:
        with z.open(zipfile.ZipInfo("noise.bin"), "w", force_zip64=True) as f:
            for _ in range(1024):
                f.write(os.urandom(MIB))
        info = zipfile.ZipInfo("text.txt")
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=True) as f:
            written = 0
            while written < 1024 * MIB:
                chunk = line[:min(len(line), 1024 * MIB - written)]
                f.write(chunk)
                written += len(chunk)
    os.rename(partial, path)


class Screen:
    """The X display, through python-xlib: shots, moves and pings cost milliseconds."""

    def __init__(self):
        from Xlib import X, display
        self.X = X
        self.d = display.Display()
        self.root = self.d.screen().root
        self.width = self.d.screen().width_in_pixels
        self.height = self.d.screen().height_in_pixels
        self.area = [0, 0, self.width, self.height]
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping = self.d.intern_atom("_NET_WM_PING")
        self.answered = {}

    def window(self, wid):
        return self.d.create_resource_object("window", int(wid))

    def shot(self, path):
        x, y, w, h = self.area
        image = self.root.get_image(x, y, w, h, self.X.ZPixmap, 0xFFFFFFFF)
        with open(path, "wb") as f:
            f.write(image.data)

    def mapped(self, wid):
        return self.window(wid).get_attributes().map_state == self.X.IsViewable

    def move(self, wid, x, y):
        self.window(wid).configure(x=x, y=y)
        self.d.flush()

    def title(self, wid):
        return self.window(wid).get_wm_name() or ""

    def send_ping(self, wid, stamp):
        from Xlib.protocol import event
        w = self.window(wid)
        w.send_event(event.ClientMessage(window=w, client_type=self.protocols,
                                         data=(32, [self.ping, stamp, int(wid), 0, 0])), event_mask=0)
        self.d.flush()

    def listen_for_pings(self):
        """Answers come to the root window; a thread of its own times each as it comes."""
        from Xlib import display
        listener = display.Display()
        listener.screen().root.change_attributes(event_mask=self.X.StructureNotifyMask)
        listener.sync()

        def loop():
            try:
                while True:
                    e = listener.next_event()
                    if e.type == self.X.ClientMessage and e.client_type == self.protocols and e.data[1][0] == self.ping:
                        self.answered.setdefault(e.data[1][1], time.time())
            except Exception:
                pass  # the server went away at the end
        threading.Thread(target=loop, daemon=True).start()


@contextlib.contextmanager
def virtual_display(display=None):
    """Runs what it holds on DISPLAY, or on a new Xvfb with openbox (title
    bars, as a desktop has them) that it ends afterwards."""
    if display:
        os.environ["DISPLAY"] = display
        yield
        return
    number = next(n for n in range(50, 100) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    os.environ["DISPLAY"] = ":%d" % number
    servers = []
    try:
        servers.append(subprocess.Popen(["Xvfb", os.environ["DISPLAY"], "-screen", "0", "1280x1024x24"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        servers.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        yield
    finally:
        for server in reversed(servers):
            server.terminate()
            server.wait()


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout.strip()


def wait_window(name, timeout=120):
    end = time.time() + timeout
    while time.time() < end:
        found = sh("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        if found:
            return found.split()[-1]
        time.sleep(0.05)
    raise SystemExit("drawing_check: no window named " + name)


def geometry(wid):
    g = {}
    for line in sh("xwininfo", "-id", wid).splitlines():
        line = line.strip()
        for key, tag in (("x", "Absolute upper-left X:"), ("y", "Absolute upper-left Y:"),
                         ("w", "Width:"), ("h", "Height:")):
            if line.startswith(tag):
                g[key] = int(line.split(":")[1])
    return g


def differing(screen, shots, a, b, rect, masks):
    """Pixels of `rect` that differ between raw shots `a` and `b`, `masks` blacked out in both."""
    ax, ay, aw, ah = screen.area
    x, y, w, h = rect
    draws = []
    for mx, my, mw, mh in masks:
        draws += ["-draw", "rectangle %d,%d,%d,%d" % (mx - ax, my - ay, mx - ax + mw - 1, my - ay + mh - 1)]
    crops = []
    for src, name in ((a, "a"), (b, "b")):
        out = os.path.join(shots, "_%s.png" % name)
        subprocess.run(["convert", "-size", "%dx%d" % (aw, ah), "-depth", "8", "bgra:" + src, "-alpha", "off",
                        "-fill", "black"] + draws + ["-crop", "%dx%d+%d+%d" % (w, h, x - ax, y - ay), "+repage", out],
                       check=True)
        crops.append(out)
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "8%", crops[0], crops[1], "null:"],
                       capture_output=True, text=True)
    return int(float(r.stderr.split()[0]))


def trial(tarvo, archive, work, move, settle, verbose):
    out = os.path.join(work, "out")
    shots = os.path.join(work, "shots")
    for path in (out, shots):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(os.path.join(out, "d"))
    os.makedirs(shots)
    screen = Screen()
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # Started in OUT/d, inside the home directory (drive C:), so the destination
    # window's list stands on d, one below OUT.
    app = subprocess.Popen([tarvo], cwd=os.path.join(out, "d"), env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = wait_window("^Tarvo")
        sh("xdotool", "windowactivate", "--sync", main)
        sh("xdotool", "key", "--window", main, "Return")          # Open a .ZIP file.
        wait_window("Choose a .ZIP file to open")
        time.sleep(0.5)
        sh("xdotool", "type", "--delay", "5", archive)
        sh("xdotool", "key", "Return")
        wait_window("^Proceed")
        time.sleep(0.3)
        sh("xdotool", "key", "Return")                            # Yes
        form1 = wait_window("Choose a directory to UNZIP to")
        time.sleep(0.5)
        sh("xdotool", "windowactivate", "--sync", form1)
        # Drive list, Tab to the directory list, up to OUT, open it: the destination.
        for key in ("Tab", "Up", "Return"):
            sh("xdotool", "key", key)
            time.sleep(0.2)
        for _ in range(2):                                        # to "Unzip to the chosen directory"
            sh("xdotool", "key", "Tab")
        sh("xdotool", "mousemove", "0", "0")
        gm = geometry(main)
        places = [(gm["x"] + 40, gm["y"] + 60), (gm["x"] + 280, gm["y"] + 140)]
        screen.area = [max(0, gm["x"] - 10), max(0, gm["y"] - 40), 0, 0]
        screen.area[2] = min(screen.width - screen.area[0], gm["w"] + 320)
        screen.area[3] = min(screen.height - screen.area[1], gm["h"] + 250)
        refs = []
        for i, (px, py) in enumerate(places):
            sh("xdotool", "windowmove", "--sync", form1, str(px), str(py))
            time.sleep(0.6)
            ref = os.path.join(shots, "ref%d.raw" % i)
            screen.shot(ref)
            refs.append((ref, geometry(form1)))
        place = 0
        sh("xdotool", "windowmove", "--sync", form1, str(places[0][0]), str(places[0][1]))
        time.sleep(0.6)
        screen.listen_for_pings()

        sh("xdotool", "key", "space")                             # Unzip
        start = time.time()
        taken, pings = [], {}
        tick = start
        while screen.mapped(form1) and time.time() - start < 600:
            if move:
                place = 1 - place
                screen.move(form1, *places[place])
            time.sleep(max(0, tick + settle - time.time()))
            path = os.path.join(shots, "s%04d.raw" % len(taken))
            t = time.time() - start
            screen.shot(path)
            # The run ends by hiding the window: a shot after that is not part of it.
            if not screen.mapped(form1):
                break
            taken.append((path, place, t, screen.title(form1)))
            pings[len(taken)] = time.time()
            screen.send_ping(form1, len(taken))
            tick += 0.2
            time.sleep(max(0, tick - time.time()))
        elapsed = time.time() - start
        until = time.time() + 5
        while time.time() < until and any(s not in screen.answered for s in pings):
            time.sleep(0.05)
        extracted = sorted(n for n in os.listdir(out) if n != "d")
        if extracted != ["noise.bin", "text.txt"]:
            raise SystemExit("drawing_check: the extraction went elsewhere: %s holds %s" % (out, extracted))
        sh("xdotool", "key", "Return", check=False)               # Extraction complete
    finally:
        time.sleep(0.5)
        app.kill()
        app.wait()

    drawn = 0
    for path, p, t, title in taken:
        ref, g = refs[p]
        title_bar = (g["x"] - 8, g["y"] - 40, g["w"] + 16, 40)  # the percentage changes there
        main_diff = differing(screen, shots, path, ref, (gm["x"], gm["y"], gm["w"], gm["h"]), [title_bar])
        form_diff = differing(screen, shots, path, ref, (g["x"], g["y"], g["w"], g["h"]), [])
        ok = main_diff < 0.02 * gm["w"] * gm["h"] and form_diff < 0.02 * g["w"] * g["h"]
        drawn += ok
        if verbose:
            print("  %6.2f s  %-9s  main %6d px off, destination %6d px off  %s" %
                  (t, "drawn" if ok else "NOT DRAWN", main_diff, form_diff, title))
    waits = sorted(screen.answered[s] - sent if s in screen.answered else float("inf") for s, sent in pings.items())
    shutil.rmtree(out, ignore_errors=True)
    return drawn, len(taken), elapsed, waits


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tarvo", nargs="?", default=os.path.join(ROOT, "build", "app", "tarvo"))
    parser.add_argument("--trials", type=int, default=3)
    parser.add_argument("--still", action="store_true", help="leave the windows where they are")
    # Inside the home directory: the destination window starts on drive C:, the home directory.
    parser.add_argument("--dir", default=os.path.join(os.path.expanduser("~"), ".cache", "tarvo-drawing"))
    parser.add_argument("--display", help="use this display rather than a private Xvfb")
    parser.add_argument("--verbose", action="store_true", help="a line for every shot")
    parser.add_argument("--settle", type=float, default=0.1, help="seconds from a move to its shot (below 0.2)")
    args = parser.parse_args()

    missing = [t for t in ("Xvfb", "openbox", "xdotool", "xwininfo", "convert", "compare") if not shutil.which(t)]
    try:
        import Xlib  # noqa: F401
    except ImportError:
        missing.append("python3-xlib")
    if missing:
        raise SystemExit("drawing_check: missing %s (scripts/install-deps --drawing)" % ", ".join(missing))

    os.makedirs(args.dir, exist_ok=True)
    archive = os.path.join(args.dir, "big2g.zip")
    if not os.path.exists(archive):
        print("making %s" % archive, file=sys.stderr)
        make_archive(archive)

    with virtual_display(args.display):
        for k in range(args.trials):
            load = open("/proc/loadavg").read().split()[0]
            drawn, shots, elapsed, waits = trial(os.path.abspath(args.tarvo), archive, args.dir, not args.still,
                                                  args.settle, args.verbose)
            median = waits[len(waits) // 2] if waits else float("nan")
            print("trial %d: %d of %d shots drawn; pings answered in %.3f s median, %.3f s worst; "
                  "run %.1f s; load %s" % (k + 1, drawn, shots, median, waits[-1] if waits else float("nan"),
                                           elapsed, load), flush=True)


if __name__ == "__main__":
    main()
