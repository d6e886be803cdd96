#!/usr/bin/env python3
"""Whether a picture the demo saved shows something: demo-picture.py KIND FILE

KIND finger: a finger with ridges, that is grey levels that rise and fall within a few pixels
over a part of the picture (not one grey level, not a smooth shading, not noise alone);
KIND image: more than one grey level or colour (a window, a display picture, a raw frame).
Prints the picture's size and what was measured; exits 1 with the reason when the picture is
missing, unreadable or blank.
"""
import sys

from PIL import Image, ImageChops, ImageFilter

# Ridges lie 6 to 12 pixels apart at 500 ppi: a blur over 7 pixels takes them out, so the
# difference to the blur is large where they are. The tile size is a part of a fingertip.
TILE = 32
# Mean difference (grey levels) of a tile with ridges; a blank platen with sensor noise stays
# well below it.
RIDGE_LEVEL = 6.0
# Part of the tiles that must show ridges: a fingertip covers more than this of any capture.
RIDGE_SHARE = 0.02


def ridges(grey):
    detail = ImageChops.difference(grey, grey.filter(ImageFilter.BoxBlur(3)))
    w, h = detail.size
    tiles = detail.crop((0, 0, w - w % TILE, h - h % TILE)).reduce(TILE)
    levels = sorted(tiles.getdata())
    share = sum(1 for v in levels if v >= RIDGE_LEVEL) / len(levels)
    return share, levels[int(len(levels) * 0.9)]


def main(argv):
    if len(argv) != 3 or argv[1] not in ("finger", "image"):
        print("usage: demo-picture.py finger|image FILE", file=sys.stderr)
        return 2
    kind, path = argv[1], argv[2]
    try:
        picture = Image.open(path)
        picture.load()
    except (OSError, ValueError) as e:
        print("no picture: %s" % e)
        return 1
    w, h = picture.size
    colours = picture.getcolors(2)
    if colours is not None and len(colours) < 2:
        print("%d x %d pixels, blank: every pixel is %s" % (w, h, colours[0][1] if colours else "-"))
        return 1
    grey = picture.convert("L")
    low, high = grey.getextrema()
    text = "%d x %d pixels, grey levels %d to %d" % (w, h, low, high)
    if kind == "finger":
        if w < TILE or h < TILE:
            print(text + ", too small to show a finger")
            return 1
        share, level = ridges(grey)
        text += ", ridges in %.0f%% of the picture" % (100 * share)
        if share < RIDGE_SHARE:
            print(text + ": no finger (a part with ridges reaches a contrast of %.0f; nine "
                  "tenths of this picture's parts stay at or below %.1f)" % (RIDGE_LEVEL, level))
            return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
