#!/usr/bin/env python3
"""The main job as a user sees it: tools/demo.sh publishes its real photographs to the local
service, and the printed album address, opened in headless Chromium, shows every picture, each
stored upright and of the album's size.

    demo_browser_test.py --top SOURCE_DIR --bin BUILD_BIN_DIR --chromium PATH

Exits 77 (skipped) when the photos are not laid out (VANDARO_PHOTOS) or Chromium is missing.
"""
import argparse
import html.parser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def read_pnm(data):
    """A binary PGM/PPM (as djpeg writes it) as a height x width x channels array."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    channels = 3 if magic == b"P6" else 1
    pixels = numpy.frombuffer(data[at:at + width * height * channels], dtype=numpy.uint8)
    return pixels.reshape(height, width, channels).astype(numpy.float64)


def decode_jpeg(path, scale="1/1"):
    return read_pnm(subprocess.run(["djpeg", "-scale", scale, "-pnm", path], check=True,
                                   capture_output=True).stdout)


def exif_orientation(path):
    out = subprocess.run(["exiftool", "-n", "-s3", "-Orientation", path], capture_output=True,
                         text=True).stdout.strip()
    return int(out) if out.isdigit() else 1


def upright(pixels, orientation):
    """The stored pixels turned as EXIF orientation 1..8 says (rows top to bottom)."""
    turns = {1: lambda p: p, 2: lambda p: p[:, ::-1], 3: lambda p: p[::-1, ::-1],
             4: lambda p: p[::-1], 5: lambda p: p.transpose(1, 0, 2),
             6: lambda p: numpy.rot90(p, -1), 7: lambda p: p[::-1, ::-1].transpose(1, 0, 2),
             8: lambda p: numpy.rot90(p, 1)}
    return turns[orientation](pixels)


def thumbnail(pixels, width=32, height=24):
    """Mean grey of a width x height grid of cells."""
    grey = pixels.mean(axis=2)
    h, w = grey.shape
    rows = numpy.linspace(0, h, height + 1).astype(int)
    cols = numpy.linspace(0, w, width + 1).astype(int)
    return numpy.array([[grey[rows[i]:rows[i + 1], cols[j]:cols[j + 1]].mean()
                         for j in range(width)] for i in range(height)])


def fitted(width, height, box_w, box_h):
    scale = min(box_w / width, box_h / height, 1.0)
    return round(width * scale), round(height * scale)


class Images(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.sources = []

    def handle_starttag(self, tag, attrs):
        if tag == "img":
            self.sources += [v for k, v in attrs if k == "src"]


def chromium(binary, profile, *args):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run its sandbox as root
    return subprocess.run([binary, *flags, *args], capture_output=True, text=True, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--chromium", required=True)
    args = parser.parse_args()
    photos = os.environ.get("VANDARO_PHOTOS", "")
    if not os.path.isfile(os.path.join(photos, "MANIFEST.tsv")):
        print("skipped: no photos laid out (VANDARO_PHOTOS)")
        return 77
    if not shutil.which(args.chromium):
        print("skipped: no Chromium")
        return 77

    work = tempfile.mkdtemp(prefix="vandaro-demo-test.")
    env = dict(os.environ, VANDARO_DEMO_BIN=args.bin, TMPDIR=work,
               VANDARO_USER_HIVE=os.path.join(work, "user.db"),
               VANDARO_MACHINE_HIVE=os.path.join(work, "machine.db"))
    demo = subprocess.Popen(["sh", os.path.join(args.top, "tools", "demo.sh"), "--keep"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                            start_new_session=True)
    try:
        output = ""
        for line in demo.stdout:
            output += line
            sys.stdout.write(line)
            if line.startswith("demo: the service keeps running"):
                break
        check(output.rstrip().endswith("Ctrl-C to stop"), "the demo published and kept the service")
        address = re.search(r"^album address: (\S+)$", output, re.M).group(1)
        albums = re.search(r"albums stored in (\S+)$", output, re.M).group(1)
        key = address.rsplit("/", 1)[1]
        folder = os.path.join(albums, key)
        with open(os.path.join(folder, "album.txt"), encoding="utf-8") as f:
            record = [l.split("\t") for l in f.read().splitlines()]
        # Album pictures are stored under their numbers; the description starts with the
        # picture's file name ("name" or "name: text").
        stored = [(r[1], r[4].split(": ", 1)[0]) for r in record if r[0] == "file"]
        check(len(stored) >= 5, "the album holds the demo's photos")

        # The page the address shows references every stored picture, and renders.
        profile = os.path.join(work, "profile")
        page = chromium(args.chromium, profile, "--dump-dom", address)
        check(page.returncode == 0, "Chromium loaded the album page")
        images = Images()
        images.feed(page.stdout)
        # Each picture by its grid thumbnail (thumbs/NNNN-320.jpg), made when it was stored.
        for name, _ in stored:
            thumb = f"/thumbs/{name[:4]}-320.jpg"
            check(any(src.endswith(thumb) for src in images.sources), f"the page shows {name}")
        shot = os.path.join(work, "album.png")
        chromium(args.chromium, os.path.join(work, "profile2"), f"--screenshot={shot}",
                 "--window-size=1280,2000", address)
        check(os.path.getsize(shot) > 10000, "the screenshot shows the page")

        # Each stored picture: a JPEG of the album size, upright like its source.
        box = (1024, 768)
        pictures = os.path.join(os.path.dirname(albums), "pictures")
        compared = []
        for name, original in stored:
            path = os.path.join(folder, "files", name)
            with open(path, "rb") as f:
                check(f.read(2) == b"\xff\xd8", f"{name} is a JPEG")
            album = decode_jpeg(path)
            h, w = album.shape[:2]
            check(max(w / box[0], h / box[1]) > 0.99 and w <= box[0] and h <= box[1],
                  f"{name} ({w}x{h}) fills the album box")
            source = os.path.join(pictures, original)
            if not os.path.isfile(source) or not original.lower().endswith((".jpg", ".jpeg")):
                continue
            turned = upright(decode_jpeg(source), exif_orientation(source))
            sh, sw = turned.shape[:2]
            ew, eh = fitted(sw, sh, *box)
            check(abs(ew - w) <= 2 and abs(eh - h) <= 2, f"{name}: {w}x{h}, expected {ew}x{eh}")
            a, b = thumbnail(album), thumbnail(turned)
            same = numpy.abs(a - b).mean()
            turned_round = numpy.abs(a - b[::-1, ::-1]).mean()
            check(same < 8 and same < turned_round, f"{name} is upright ({same:.1f} vs {turned_round:.1f})")
            compared.append(original)
            print(f"{name} from {original}: {w}x{h}, upright (difference {same:.1f}, turned {turned_round:.1f})")
        check("orient-6.jpg" in compared and len(compared) >= 6,
              "the turned JPEG and the camera photos were compared with their sources")
        print("demo_browser_test: passed")
        return 0
    finally:
        os.killpg(demo.pid, signal.SIGINT)
        try:
            demo.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(demo.pid, signal.SIGKILL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
