#!/usr/bin/env python3
"""Whether a picture the demo saved shows something: demo-picture.py KIND FILE

KIND finger: a finger with ridges, that is a connected part of the picture, with an outline, in
which the grey levels run in parallel ridges 0.2 to 0.65 mm apart whose direction turns from
place to place (not one grey level, not a smooth shading, not noise, not stripes all over), in one
whole frame: no contrast without ridges beside the finger (a frame partly noise), no jump between
adjacent rows or columns across a finger far above that finger's own (a frame torn and shifted,
two frames spliced, a frame cut off, a part read with another gain, dead columns), no finger
running through both the top and the bottom edge or the left and the right (a wrapped frame);
KIND image: more than one grey level or colour (a window, a display picture, a raw frame).
Prints the picture's size and what was measured; exits 1 with the reason when the picture is
missing, unreadable or blank, or shows no finger.
"""
import cmath
import math
import sys

from PIL import Image, ImageFilter, ImageMath

# The scene draws a fingertip's ridges 0.46 mm apart (9 pixels at 500 ppi); a channel whose
# steps rescale the frame shows them closer (the HALVIK's, about 0.27 mm). Noise crosses its
# mean about every other pixel: as ridges it would lie 0.06 mm apart.
PERIOD_MM = (0.20, 0.65)
# Resolution of a picture that does not say its own.
DEFAULT_PPI = 500
# Blocks of about 0.8 mm: one or two ridges each, small enough that a ridge is straight in it.
BLOCK_MM = 0.81
# A block shows ridges when its grey levels vary by this much (standard deviation)...
RIDGE_CONTRAST = 8.0
# ...and its gradients share one direction (1: all parallel; noise stays below 0.3).
RIDGE_COHERENCE = 0.5
# The connected part with ridges is at least a small fingertip...
FINGER_AREA_MM2 = 20.0
# ...has an outline (parts of the picture around it without ridges)...
FINGER_COVER = 0.9
# ...and its ridges turn (1: one direction everywhere, as stripes have).
FINGER_ALIGNMENT = 0.85
# Contrast without ridges, as noise leaves it, in blocks whose four neighbours have it too (so
# that neither the finger's outline nor a narrow strip at an edge, such as a raw frame's info
# line, counts), over this much of the picture.
STRAY_CONTRAST_MM2 = 10.0
# The mean change between two adjacent rows (or columns) over a finger and a block around it,
# against the finger's own: the 90th percentile of that change there. A whole frame changes
# smoothly from line to line (in the demo's pictures the largest jump is at most 1.24 times the
# finger's own); a tear, a splice or a cut across the finger jumps higher, and so does a part
# read with a gain a quarter or more away from the rest's.
LINE_JUMP_RATIO = 1.6


def ppi_of(picture):
    dpi = picture.info.get("dpi")
    try:
        ppi = float(dpi[0])
    except (TypeError, ValueError, IndexError):
        return DEFAULT_PPI
    return ppi if 50 <= ppi <= 5000 else DEFAULT_PPI


def ridge_blocks(grey, ppi):
    """Per block of the picture: (has ridges, doubled ridge angle, has contrast), with the block
    size in pixels and the number of block columns and rows."""
    mm = ppi / 25.4
    block = max(4, round(BLOCK_MM * mm))
    w, h = grey.size
    # Gradients reach all but the last column and row; the last blocks may be narrower.
    area = (0, 0, w - 1, h - 1)
    cols, rows = -(-area[2] // block), -(-area[3] // block)
    if area[2] < block or area[3] < block:
        return [], block, 0, 0
    f = grey.convert("F")
    # Shading and the finger's outline taken out: what is left varies within about a ridge.
    base = grey.filter(ImageFilter.BoxBlur(max(1, round(0.46 * mm)))).convert("F")
    s = ImageMath.eval("a - b", a=f, b=base)

    def shifted(image, dx, dy):
        return image.crop((dx, dy, area[2] + dx, area[3] + dy))

    here, right, below = shifted(f, 0, 0), shifted(f, 1, 0), shifted(f, 0, 1)
    gx = ImageMath.eval("a - b", a=right, b=here)
    gy = ImageMath.eval("a - b", a=below, b=here)
    # Where the grey level crosses its surroundings' from one pixel to the next: twice per ridge
    # along the ridges' normal, however sharp the ridges are; about every other pixel in noise.
    sx = ImageMath.eval("a * b < 0", a=shifted(s, 0, 0), b=shifted(s, 1, 0))
    sy = ImageMath.eval("a * b < 0", a=shifted(s, 0, 0), b=shifted(s, 0, 1))

    def mean(expression, **images):
        return list(ImageMath.eval(expression, **images).reduce(block).getdata())

    sxx, syy, sxy = mean("a * a", a=gx), mean("b * b", b=gy), mean("a * b", a=gx, b=gy)
    ss, sm = mean("a * a", a=shifted(s, 0, 0)), mean("a", a=shifted(s, 0, 0))
    cx, cy = mean("a", a=sx), mean("a", a=sy)
    low, high = (p * mm for p in PERIOD_MM)
    blocks = []
    for xx, yy, xy, s2, s1, crossx, crossy in zip(sxx, syy, sxy, ss, sm, cx, cy):
        variance = s2 - s1 * s1
        energy = xx + yy
        crossings = math.hypot(crossx, crossy)
        ridged, angle = False, 0.0
        contrast = variance >= RIDGE_CONTRAST**2
        if contrast and energy > 0 and crossings > 0:
            coherence = math.hypot(xx - yy, 2 * xy) / energy
            # Straight ridges of period p cross 2 |cos a| / p times a pixel along x and
            # 2 |sin a| / p along y.
            period = 2 / crossings
            ridged = coherence >= RIDGE_COHERENCE and low <= period <= high
            angle = math.atan2(2 * xy, xx - yy)
        blocks.append((ridged, angle, contrast))
    return blocks, block, cols, rows


def parts(blocks, cols, rows):
    """The parts of blocks with ridges that touch each other side by side, largest first."""
    seen = [False] * len(blocks)
    found = []
    for start, (ridged, _, _) in enumerate(blocks):
        if not ridged or seen[start]:
            continue
        seen[start] = True
        part, todo = [], [start]
        while todo:
            i = todo.pop()
            part.append(i)
            x, y = i % cols, i // cols
            for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                j = ny * cols + nx
                if 0 <= nx < cols and 0 <= ny < rows and blocks[j][0] and not seen[j]:
                    seen[j] = True
                    todo.append(j)
        found.append(part)
    return sorted(found, key=len, reverse=True)


def stray_contrast(blocks, cols, rows):
    """How many blocks have contrast without ridges, as all four of their neighbours do."""
    def stray(x, y):
        if not (0 <= x < cols and 0 <= y < rows):
            return False
        ridged, _, contrast = blocks[y * cols + x]
        return contrast and not ridged

    around = ((0, 0), (-1, 0), (1, 0), (0, -1), (0, 1))
    return sum(1 for y in range(rows) for x in range(cols)
               if all(stray(x + dx, y + dy) for dx, dy in around))


def through_opposite_edges(blocks, cols, rows):
    """Which two opposite edges ridges reach at the same place (within a block): a finger that a
    frame wrapped down or sideways shows in two pieces, one at each edge; or None."""
    def ridged(x, y):
        return blocks[y * cols + x][0]

    for edges, n, across, first, last in (
            ("top and bottom", rows, cols, lambda x: ridged(x, 0), lambda x: ridged(x, rows - 1)),
            ("left and right", cols, rows, lambda y: ridged(0, y), lambda y: ridged(cols - 1, y))):
        if n < 2:
            continue
        one = {i for i in range(across) if first(i)}
        other = {i for i in range(across) if last(i)}
        if any(i + d in other for i in one for d in (-1, 0, 1)):
            return edges
    return None


def line_jumps(f, box, along_rows):
    """Per pair of adjacent rows (or columns) of the box: the mean absolute difference of their
    grey levels over the box."""
    x0, y0, x1, y1 = box
    if along_rows:
        one, other, line = (x0, y0, x1, y1 - 1), (x0, y0 + 1, x1, y1), (x1 - x0, 1)
    else:
        one, other, line = (x0, y0, x1 - 1, y1), (x0 + 1, y0, x1, y1), (1, y1 - y0)
    change = ImageMath.eval("abs(a - b)", a=f.crop(other), b=f.crop(one))
    return list(change.reduce(line).getdata())


def largest_jump(f, part, block, cols):
    """Over the part and a block around it: the largest change between adjacent rows or columns
    against the part's own (the 90th percentile of those changes), whether it lies between rows,
    and the first of the two."""
    w, h = f.size
    xs, ys = [i % cols for i in part], [i // cols for i in part]
    box = (max(0, (min(xs) - 1) * block), max(0, (min(ys) - 1) * block),
           min(w, (max(xs) + 2) * block), min(h, (max(ys) + 2) * block))
    best = (0.0, True, 0)
    for along_rows, first in ((True, box[1]), (False, box[0])):
        jumps = line_jumps(f, box, along_rows)
        if len(jumps) < 2:
            continue
        own = sorted(jumps)
        own = max(1.0, own[int(0.9 * (len(own) - 1))])
        at = max(range(len(jumps)), key=jumps.__getitem__)
        best = max(best, (jumps[at] / own, along_rows, first + at))
    return best


def finger(grey, ppi):
    """None when the picture shows a finger, else why not; and what was measured."""
    blocks, block, cols, rows = ridge_blocks(grey, ppi)
    if not blocks:
        return "too small to show a finger", ""
    found = parts(blocks, cols, rows)
    part = found[0] if found else []
    block_mm2 = (block * 25.4 / ppi) ** 2
    area = len(part) * block_mm2
    cover = len(part) / len(blocks)
    text = "ridges over %.0f mm2 (%.0f%% of the picture) at %.0f ppi" % (area, 100 * cover, ppi)
    if area < FINGER_AREA_MM2:
        return ("no finger: the largest connected part with ridges %.2f to %.2f mm apart covers "
                "%.1f mm2, less than %.0f" % (PERIOD_MM[0], PERIOD_MM[1], area, FINGER_AREA_MM2)), text
    # How much the ridges keep one direction over the part (doubled angles, so that a direction
    # and its opposite count alike).
    alignment = abs(sum(cmath.exp(1j * blocks[i][1]) for i in part)) / len(part)
    text += ", alignment %.2f" % alignment
    if cover > FINGER_COVER:
        return "no finger: ridges cover the whole picture, with no outline (stripes?)", text
    if alignment > FINGER_ALIGNMENT:
        return "no finger: the ridges run in one direction everywhere (stripes?)", text
    stray = stray_contrast(blocks, cols, rows) * block_mm2
    if stray >= STRAY_CONTRAST_MM2:
        return ("not one whole frame: contrast without ridges over %.0f mm2 beside the finger "
                "(noise?)" % stray), text
    edges = through_opposite_edges(blocks, cols, rows)
    if edges:
        return ("not one whole frame: the finger runs through both the %s edge (a wrapped frame?)"
                % edges), text
    # Each finger on its own: a line cut across one finger of several is lost in the others' rows.
    fingers = [p for p in found if len(p) * block_mm2 >= FINGER_AREA_MM2]
    f = grey.convert("F")
    jump, along_rows, at = max(largest_jump(f, p, block, cols) for p in fingers)
    lines = "rows" if along_rows else "columns"
    text += ", largest jump %.2f times the finger's own (%s %d and %d)" % (jump, lines, at, at + 1)
    if jump > LINE_JUMP_RATIO:
        return ("not one whole frame: %s %d and %d differ %.1f times as much as the finger's %s "
                "do (torn, spliced or cut off?)" % (lines, at, at + 1, jump, lines)), text
    return None, text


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
        refusal, measured = finger(grey, ppi_of(picture))
        if measured:
            text += ", " + measured
        if refusal:
            print(text + ": " + refusal)
            return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
