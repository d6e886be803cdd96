#!/usr/bin/python3
"""Outside view of image files for the codec tests.

check FILE RAW   exit 0 when PIL reads FILE with exactly the pixels in RAW (mode-native bytes)
make DIR         writes files made by PIL and libtiff tools, each with NAME.raw beside it
                 holding the pixels a loader should yield (one byte per pixel, or R,G,B), and
                 for palette files NAME.pal with the 256 colours (R,G,B) PIL reads from them
"""
import struct
import subprocess
import sys
import zlib

from PIL import Image

W, H = 7, 5


def pattern(x, y, seed=0):
    return (x * 7 + y * 13 + seed) & 0xFF


def grey():
    im = Image.new('L', (W, H))
    im.putdata([pattern(x, y) for y in range(H) for x in range(W)])
    return im


def save_raw(path, data):
    with open(path, 'wb') as f:
        f.write(bytes(data))


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def png_by_hand(path, bit_depth, color_type, palette_entries, rows):
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    ihdr = struct.pack('>IIBBBBB', len(rows[0]), len(rows), bit_depth, color_type, 0, 0, 0)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
    if palette_entries:
        data += chunk(b'PLTE', bytes(i % 256 for i in range(3 * palette_entries)))
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def bmp_top_down(path):
    row = (W + 3) // 4 * 4
    pixels = b''.join(bytes(pattern(x, y) for x in range(W)) + b'\0' * (row - W) for y in range(H))
    table = b''.join(bytes((i, i, i, 0)) for i in range(256))
    info = struct.pack('<IiiHHIIiiII', 40, W, -H, 1, 8, 0, len(pixels), 3780, 3780, 256, 0)
    head = struct.pack('<HIHHI', 0x4D42, 14 + 40 + 1024 + len(pixels), 0, 0, 14 + 40 + 1024)
    with open(path, 'wb') as f:
        f.write(head + info + table + pixels)


def directory_first(src, dst):
    """Copies a little-endian TIFF with its one directory moved to offset 8, where the codec
    looks for it; everything that lay before the directory moves behind it."""
    with open(src, 'rb') as f:
        data = f.read()
    ifd = struct.unpack_from('<I', data, 4)[0]
    n = struct.unpack_from('<H', data, ifd)[0]
    size = 2 + 12 * n + 4
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}

    def moved(offset):
        return offset + size if offset < ifd else offset

    body = bytearray(data[8:ifd] + data[ifd + size:])
    entries = []
    for i in range(n):
        tag, kind, count, value = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
        inline = sizes[kind] * count <= 4
        if not inline:
            value = moved(value)
        if tag == 273 and inline and kind == 4:
            value = moved(value)
        elif tag == 273 and not inline:
            at = value - 8 - size
            for k in range(count):
                struct.pack_into('<I', body, at + 4 * k, moved(struct.unpack_from('<I', body, at + 4 * k)[0]))
        entries.append(struct.pack('<HHII', tag, kind, count, value))
    head = struct.pack('<2sHIH', b'II', 42, 8, n) + b''.join(entries) + struct.pack('<I', 0)
    with open(dst, 'wb') as f:
        f.write(head + bytes(body))


def save_palette(path):
    """The colour table PIL itself reads from the file it wrote: 256 R, G, B triples."""
    table = Image.open(path).getpalette()
    save_raw(path + '.pal', table[:768] + [0] * (768 - len(table[:768])))


def make(d):
    g = grey()
    expected = [pattern(x, y) for y in range(H) for x in range(W)]
    g.save(d + '/grey.bmp')
    save_raw(d + '/grey.bmp.raw', expected)
    bmp_top_down(d + '/topdown.bmp')
    save_raw(d + '/topdown.bmp.raw', expected)
    pal = g.convert('P')
    pal.putpalette([(i * 3 + c * 85) % 256 for i in range(256) for c in range(3)])
    pal.save(d + '/palette.bmp')
    save_raw(d + '/palette.bmp.raw', list(pal.tobytes()))
    save_palette(d + '/palette.bmp')
    small = Image.new('P', (W, H))
    small.putpalette([c for i in range(16) for c in (i * 16, 0, 255 - i * 16)])
    small.putdata([v % 16 for v in expected])
    small.save(d + '/palette16.bmp')
    rgb = Image.new('RGB', (W, H))
    rgb.putdata([(pattern(x, y), pattern(x, y, 50), pattern(x, y, 100)) for y in range(H) for x in range(W)])
    rgb.save(d + '/rgb.bmp')
    save_raw(d + '/rgb.bmp.raw', list(rgb.tobytes()))

    g.save(d + '/le.tif', dpi=(500, 500))
    save_raw(d + '/le.tif.raw', expected)
    subprocess.check_call(['tiffcp', '-B', d + '/le.tif', d + '/be.tif'])
    g.save(d + '/lzw_end.tif', compression='tiff_lzw')
    directory_first(d + '/lzw_end.tif', d + '/lzw.tif')
    moved = Image.open(d + '/lzw.tif')
    if moved.info.get('compression') != 'tiff_lzw' or moved.tobytes() != bytes(expected):
        raise SystemExit('lzw.tif does not read back as an LZW file of the grey picture')
    Image.new('I;16', (W, H), 300).save(d + '/sixteen.tif')
    rgb.save(d + '/rgb.tif')

    g.save(d + '/grey.png', dpi=(500, 500))
    save_raw(d + '/grey.png.raw', expected)
    pal.save(d + '/palette.png', bits=8)
    save_raw(d + '/palette.png.raw', list(pal.tobytes()))
    save_palette(d + '/palette.png')
    small.save(d + '/palette4bit.png')
    png_by_hand(d + '/palette16.png', 8, 3, 16, [[v % 16 for v in expected[y * W:(y + 1) * W]] for y in range(H)])
    Image.new('I;16', (W, H), 300).save(d + '/sixteen.png')
    rgb.save(d + '/rgb.png')
    save_raw(d + '/rgb.png.raw', list(rgb.tobytes()))
    g.convert('LA').save(d + '/greyalpha.png')


def check(path, raw_path):
    im = Image.open(path)
    im.load()
    with open(raw_path, 'rb') as f:
        want = f.read()
    got = im.tobytes()
    if got != want:
        print('mismatch: mode %s size %s, %d bytes vs %d' % (im.mode, im.size, len(got), len(want)))
        return 1
    print('equal: mode %s size %dx%d' % (im.mode, im.size[0], im.size[1]))
    return 0


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2], sys.argv[3]))
