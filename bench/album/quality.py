"""quality.py [--offsets] ORIGINAL OUTPUT... - how far album-sized pictures are from a reference.
quality.py --reference ORIGINAL WIDTHxHEIGHT PNG - writes the reference of that size as a PNG
(the floor: the reference itself through an encoder).

The reference is ORIGINAL fully decoded (no DCT scaling) and reduced to each OUTPUT's own size
by an exact Lanczos-3 in double precision: separable, the kernel stretched by the reduction
factor so that it filters as well as interpolates, weights normalised per output sample, the
picture's edge handled by leaving out the taps beyond it. Printed per OUTPUT:
    NAME WIDTHxHEIGHT mad M ssim S
mad: the mean absolute difference per 8-bit sample (R, G and B); ssim: the structural
similarity of the luma (BT.601 weights) with the usual 11-tap Gaussian window (sigma 1.5) and
constants (0.01 x 255)^2, (0.03 x 255)^2, averaged over every full window.
With --offsets, each OUTPUT is also compared with references whose sample positions are moved
by -1/2 .. +1/2 of an output pixel in quarters, across and down as displayed, and the closest is
printed as "offset DX DY mad M ssim S": a picture that is sharp but displaced shows up there.
Needs python3-numpy and python3-pil (Debian's python3, /usr/bin/python3).
"""
import math
import os
import sys

import numpy as np
from PIL import Image


def lanczos3(x):
    x = np.abs(x)
    out = np.zeros_like(x)
    inside = x < 3.0
    xi = x[inside]
    with np.errstate(invalid="ignore", divide="ignore"):
        px = np.pi * xi
        v = np.where(xi == 0.0, 1.0, 3.0 * np.sin(px) * np.sin(px / 3.0) / (px * px))
    out[inside] = v
    return out


def taps(n_in, n_out, offset=0.0):
    """For each output sample of one axis: the input indices and normalised weights. offset
    moves the sample positions by that many output pixels."""
    scale = n_in / n_out
    stretch = max(scale, 1.0)
    support = 3.0 * stretch
    count = int(math.ceil(2 * support)) + 2
    centre = (np.arange(n_out) + 0.5 + offset) * scale
    first = np.floor(centre - support).astype(np.int64)
    index = first[:, None] + np.arange(count)[None, :]
    w = lanczos3((index + 0.5 - centre[:, None]) / stretch)
    w[(index < 0) | (index >= n_in)] = 0.0
    w /= w.sum(axis=1, keepdims=True)
    return np.clip(index, 0, n_in - 1), w


def reduce_axis0(img, n_out, offset=0.0):
    index, w = taps(img.shape[0], n_out, offset)
    out = np.zeros((n_out,) + img.shape[1:])
    for t in range(index.shape[1]):
        out += w[:, t].reshape((n_out,) + (1,) * (img.ndim - 1)) * img[index[:, t]]
    return out


def reference(original, width, height, dx=0.0, dy=0.0):
    rows = reduce_axis0(original, height, dy)
    out = reduce_axis0(rows.transpose(1, 0, 2), width, dx).transpose(1, 0, 2)
    return np.clip(np.rint(out), 0, 255)


def distance(out, ref, margin=0):
    """Mean absolute difference per sample and luma SSIM, leaving `margin` pixels out at the
    edges (where moved references reach beyond the picture)."""
    if margin:
        out, ref = out[margin:-margin, margin:-margin], ref[margin:-margin, margin:-margin]
    return float(np.abs(out - ref).mean()), ssim(luma(out), luma(ref))


def gaussian_filter(img, kernel):
    """The full windows only (valid convolution), separably."""
    k = len(kernel)
    h, w = img.shape
    rows = sum(kernel[i] * img[i:h - k + 1 + i] for i in range(k))
    return sum(kernel[i] * rows[:, i:w - k + 1 + i] for i in range(k))


def ssim(a, b):
    x = np.arange(11) - 5
    kernel = np.exp(-(x * x) / (2 * 1.5 * 1.5))
    kernel /= kernel.sum()
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mu_a, mu_b = gaussian_filter(a, kernel), gaussian_filter(b, kernel)
    aa = gaussian_filter(a * a, kernel) - mu_a * mu_a
    bb = gaussian_filter(b * b, kernel) - mu_b * mu_b
    ab = gaussian_filter(a * b, kernel) - mu_a * mu_b
    s = ((2 * mu_a * mu_b + c1) * (2 * ab + c2)) / ((mu_a ** 2 + mu_b ** 2 + c1) * (aa + bb + c2))
    return float(s.mean())


def luma(rgb):
    return rgb[:, :, 0] * 0.299 + rgb[:, :, 1] * 0.587 + rgb[:, :, 2] * 0.114


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "--reference":
        with Image.open(args[1]) as im:
            original = np.asarray(im.convert("RGB"), dtype=np.float64)
        width, height = (int(v) for v in args[2].split("x"))
        Image.fromarray(reference(original, width, height).astype(np.uint8)).save(args[3])
        return
    offsets = bool(args) and args[0] == "--offsets"
    if offsets:
        args = args[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    with Image.open(args[0]) as im:
        original = np.asarray(im.convert("RGB"), dtype=np.float64)
    cache = {}
    for path in args[1:]:
        with Image.open(path) as im:
            out = np.asarray(im.convert("RGB"), dtype=np.float64)
        size = (out.shape[1], out.shape[0])
        if size not in cache:
            cache[size] = reference(original, *size)
        ref = cache[size]
        mad = float(np.abs(out - ref).mean())
        line = (f"{os.path.basename(path)} {size[0]}x{size[1]} mad {mad:.3f} "
                f"ssim {ssim(luma(out), luma(ref)):.4f}")
        if offsets:
            steps = (-0.5, -0.25, 0.0, 0.25, 0.5)
            rows = {dy: reduce_axis0(original, size[1], dy) for dy in steps}
            best = None
            for dy in steps:
                for dx in steps:
                    moved = reduce_axis0(rows[dy].transpose(1, 0, 2), size[0], dx).transpose(1, 0, 2)
                    m, q = distance(out, np.clip(np.rint(moved), 0, 255), 4)
                    if best is None or m < best[0]:
                        best = (m, q, dx, dy)
            line += f" offset {best[2]:+.2f} {best[3]:+.2f} mad {best[0]:.3f} ssim {best[1]:.4f}"
        print(line)


if __name__ == "__main__":
    main()
