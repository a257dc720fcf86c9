#!/usr/bin/env python3
"""Album pictures as the client stores them, from the camera photos: each fitted into
1024 x 768 (or 768 x 1024 for every third one, turned to portrait) and written as a JPEG of
quality 85.

    make_pictures.py PHOTOS_DIR OUT_DIR COUNT

Prints one line per picture: its file name, width and height.
"""
import os
import sys

from PIL import Image


def main():
    photos, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sources = sorted(f for f in os.listdir(photos) if f.lower().endswith(".jpg"))
    if not sources:
        return 77
    os.makedirs(out, exist_ok=True)
    cache = {}
    for i in range(count):
        name = sources[i % len(sources)]
        portrait = i % 3 == 1
        key = (name, portrait)
        if key not in cache:
            with Image.open(os.path.join(photos, name)) as image:
                picture = image.convert("RGB")
            if portrait != (picture.height > picture.width):
                picture = picture.transpose(Image.Transpose.ROTATE_90)
            picture.thumbnail((768, 1024) if portrait else (1024, 768), Image.Resampling.LANCZOS)
            cache[key] = picture
        picture = cache[key]
        target = os.path.join(out, f"{i + 1:02d}-{os.path.splitext(name)[0]}.jpg")
        picture.save(target, quality=85)
        print(os.path.basename(target), picture.width, picture.height)
    return 0


if __name__ == "__main__":
    sys.exit(main())
