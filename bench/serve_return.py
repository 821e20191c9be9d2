#!/usr/bin/env python3
"""Benchmark of `varnel serve` finding the instrument again, against the virtual instrument
(unplug-after=N,replug-after-ms=M), on loopback only: the time from the instrument's return to
the first tone set again on it (the restored tone's last frame in the instrument's log), with a
saved image (floor: a few frames) and with the calibration read again (floor: the read, 5.12 s).

The return is M ms after the write that found the instrument gone, taken as the moment the
client's *OPC? for that tone was answered (the write failed before it). The server looks once a
second, so the time also holds the wait for the next look; the work of the return alone is given
beside it, from the first frame after the loss (the read's first or the tone's) to the tone's
last.

    bench/serve_return.py [BUILD_DIR] [CYCLES]   (default build/release, 10)
"""
import os
import pathlib
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()
CYCLES = int(sys.argv[2]) if len(sys.argv) > 2 else 10
AWAY_MS = 1500  # half a look period before the second look after the loss
CALIBRATION_READS = 1024
WAIT_S = 30


class Server:
    def __init__(self, folder, image):
        self.frame_log = folder / "frames.log"
        self.log = folder / "serve.log"
        frames = 4 + (0 if image else CALIBRATION_READS)  # after each return: two tones
        env = dict(os.environ, VARNEL_D2XX=str(BUILD / "bin" / "libvarnel_sim.so"),
                   VARNEL_SIM_LOG=str(self.frame_log),
                   VARNEL_SIM_FAULT=f"unplug-after={frames},replug-after-ms={AWAY_MS}")
        saved = ["--image", str(ROOT / "drivers/sim/calibration_image.bin")] if image else []
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [str(BUILD / "bin" / "varnel"), "serve", "--listen", "127.0.0.1:0", *saved],
                stderr=log, env=env)
        found = self.wait_for(lambda text: re.search(r"listening on 127\.0\.0\.1:(\d+)", text))
        self.port = int(found.group(1))

    def wait_for(self, test):
        deadline = time.monotonic() + WAIT_S
        while not (found := test(self.log.read_text())):
            if time.monotonic() > deadline or self.process.poll() is not None:
                sys.exit("varnel serve did not get there: " + self.log.read_text())
            time.sleep(0.005)
        return found

    def frames(self):
        """(seconds on CLOCK_MONOTONIC, kind) of every frame the instrument took."""
        lines = self.frame_log.read_text().splitlines() if self.frame_log.exists() else []
        return [(int(line.split("\t")[0]) / 1e6, line.split("\t")[2].split()[0]) for line in lines]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


class Client:
    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        self.reader = self.socket.makefile("rb")

    def query(self, text):
        self.socket.sendall(text.encode() + b"\n")
        return self.reader.readline().decode().rstrip("\n")


def one_cycle(server, client, cycle):
    """Sets tones until one finds the instrument gone, waits for its return. \\returns the
    seconds from the return to the restored tone, and from the return's first frame to it."""
    hz = 100_000_000
    while True:
        hz += 10_000
        client.query(f"FREQ {hz};*OPC?")
        lost_at = time.monotonic()  # the clock the instrument's log uses
        if client.query("SYST:ERR?").startswith("-241"):
            break
    server.wait_for(lambda text: text.count(" is back (") > cycle)
    after = [(at, kind) for at, kind in server.frames() if at > lost_at]
    restored = next(at for at, kind in after if kind == "ATTN")
    returned = lost_at + AWAY_MS / 1000
    return restored - returned, restored - after[0][0]


def measure(image):
    with tempfile.TemporaryDirectory() as folder:
        server = Server(pathlib.Path(folder), image)
        client = Client(server.port)
        cycles = CYCLES if image else max(1, CYCLES // 3)
        times = [one_cycle(server, client, cycle) for cycle in range(cycles)]
        server.stop()
    what = "saved image kept" if image else "calibration read again"
    totals = [total * 1000 for total, _ in times]
    works = [work * 1000 for _, work in times]
    print(f"{what}, {cycles} returns: return to tone set again median "
          f"{statistics.median(totals):.1f} ms (min {min(totals):.1f}, max {max(totals):.1f}); "
          f"the return's own frames median {statistics.median(works):.1f} ms "
          f"(min {min(works):.1f}, max {max(works):.1f})")


def main():
    print(f"looks once a second; the instrument back {AWAY_MS} ms after the loss")
    measure(image=True)
    measure(image=False)


if __name__ == "__main__":
    main()
