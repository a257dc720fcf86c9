"""pillow.py OUTDIR PHOTO... - the twelve photos the way a Pillow thumbnailer makes them: the
JPEG draft mode (a DCT-scaled decode at 1/2, 1/4 or 1/8 that still covers the box), then a
Lanczos reduction into the 1024 x 768 box, saved at quality 85 as OUTDIR/NAME.jpg. One process
for all, as the benchmark times it."""
import os
import sys

from PIL import Image


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    for path in sys.argv[2:]:
        with Image.open(path) as im:
            im.draft("RGB", (1024, 768))
            picture = im.convert("RGB")
        picture.thumbnail((1024, 768), Image.LANCZOS)
        picture.save(os.path.join(out, os.path.basename(path)), quality=85)


if __name__ == "__main__":
    main()
