#!/usr/bin/env python3
"""Draws Vantrel's icon: a radio chip with an antenna sending waves.

Writes the hicolor PNGs (16, 24, 32, 48, 256), a matching SVG and the
Windows icon file next to this script. The icon file holds thirteen images:
48, 32, 24 and 16 px in 16 colours, the same in 256 colours, and 256 (PNG),
48, 32, 24 and 16 px in 32-bit colour with alpha. Plain Python, no extra modules:
the shapes are evaluated per sample and averaged for anti-aliasing.
Run it again only when the artwork changes; its output is committed.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 24, 32, 48, 256)

BACK_TOP = (0x24, 0x7A, 0x96)
BACK_BOTTOM = (0x12, 0x3E, 0x55)
CHIP = (0x26, 0x29, 0x2D)
PIN = (0xD4, 0xD8, 0xDC)
MARK = (0x8A, 0x90, 0x96)
MAST = (0xF4, 0xF6, 0xF8)
WAVE = (0xFF, 0xB0, 0x3B)

# Geometry on a unit square, y pointing down.
BACK_MARGIN, BACK_RADIUS = 0.03, 0.19
CHIP_CX, CHIP_CY, CHIP_HALF, CHIP_RADIUS = 0.5, 0.63, 0.19, 0.035
PIN_LENGTH, PIN_WIDTH = 0.075, 0.055
PIN_OFFSETS = (-0.11, 0.0, 0.11)
MAST_X, MAST_TOP, MAST_WIDTH = 0.5, 0.22, 0.05
TIP_RADIUS = 0.05
WAVE_RADII, WAVE_WIDTH = (0.13, 0.23), 0.045


def rounded_box(x, y, cx, cy, hx, hy, r):
    dx = max(abs(x - cx) - (hx - r), 0.0)
    dy = max(abs(y - cy) - (hy - r), 0.0)
    return abs(x - cx) <= hx and abs(y - cy) <= hy and dx * dx + dy * dy <= r * r


def box(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def pins():
    top_of_pins = CHIP_CY + CHIP_HALF
    for offset in PIN_OFFSETS:
        # left, right and bottom rows
        yield (CHIP_CX - CHIP_HALF - PIN_LENGTH, CHIP_CY + offset - PIN_WIDTH / 2,
               CHIP_CX - CHIP_HALF, CHIP_CY + offset + PIN_WIDTH / 2)
        yield (CHIP_CX + CHIP_HALF, CHIP_CY + offset - PIN_WIDTH / 2,
               CHIP_CX + CHIP_HALF + PIN_LENGTH, CHIP_CY + offset + PIN_WIDTH / 2)
        yield (CHIP_CX + offset - PIN_WIDTH / 2, top_of_pins,
               CHIP_CX + offset + PIN_WIDTH / 2, top_of_pins + PIN_LENGTH)


PINS = list(pins())


def colour_at(x, y):
    """Colour (r, g, b) of the topmost shape at x, y, or None outside the icon."""
    if not rounded_box(x, y, 0.5, 0.5, 0.5 - BACK_MARGIN, 0.5 - BACK_MARGIN, BACK_RADIUS):
        return None
    # waves: two rings round the antenna tip, only sideways of it
    dx, dy = x - MAST_X, y - MAST_TOP
    distance = math.hypot(dx, dy)
    if abs(dy) < abs(dx) * 0.9:
        for radius in WAVE_RADII:
            if abs(distance - radius) <= WAVE_WIDTH / 2:
                return WAVE
    if distance <= TIP_RADIUS:
        return MAST
    if box(x, y, MAST_X - MAST_WIDTH / 2, MAST_TOP, MAST_X + MAST_WIDTH / 2, CHIP_CY - CHIP_HALF):
        return MAST
    if rounded_box(x, y, CHIP_CX, CHIP_CY, CHIP_HALF, CHIP_HALF, CHIP_RADIUS):
        mark_x, mark_y = CHIP_CX - CHIP_HALF * 0.55, CHIP_CY - CHIP_HALF * 0.55
        if math.hypot(x - mark_x, y - mark_y) <= CHIP_HALF * 0.16:
            return MARK
        return CHIP
    for pin in PINS:
        if box(x, y, *pin):
            return PIN
    t = (y - BACK_MARGIN) / (1 - 2 * BACK_MARGIN)
    return tuple(round(a + (b - a) * t) for a, b in zip(BACK_TOP, BACK_BOTTOM))


def render(size):
    """Rows of RGBA bytes, premultiplied averaging over 4 x 4 samples."""
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size,
                                  (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            if a:
                row += bytes((r // a, g // a, b // a, round(255 * a / samples ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows, size):
    """A 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes(v for i in range(0, len(row), 4) for v in (row[i + 2], row[i + 1], row[i], row[i + 3]))
        for row in reversed(rows))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


# The 16 colours of the Windows palette, as (r, g, b).
PALETTE_16 = (
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
)
# 256 colours: those 16, a 6 x 6 x 6 colour cube and 24 greys between.
PALETTE_256 = PALETTE_16 + tuple(
    (r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)) + tuple(
    (v, v, v) for v in (round(255 * (i + 1) / 25) for i in range(24)))


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def and_mask(rows, size, transparent):
    """The 1-bit AND mask, bottom-up: set where the image is transparent."""
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if transparent(row[x * 4 + 3]):
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return bytes(mask)


def dib(rows, size):
    """A 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes(v for i in range(0, len(row), 4) for v in (row[i + 2], row[i + 1], row[i], row[i + 3]))
        for row in reversed(rows))
    return header + pixels + and_mask(rows, size, lambda alpha: alpha == 0)


def indexed_dib(rows, size, bits):
    """A 4- or 8-bit icon image: header, palette, bottom-up indices, AND mask.
    Pixels less than half covered are left to the mask; the rest take the
    nearest palette colour."""
    palette = PALETTE_16 if bits == 4 else PALETTE_256
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    stride = ((size * bits + 31) // 32) * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            index = nearest(palette, (r, g, b)) if a >= 128 else 0
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    return header + quads + bytes(pixels) + and_mask(rows, size, lambda alpha: alpha < 128)


def ico(images):
    """images: (size, bits, data); 256 is stored as PNG, the rest as DIBs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data),
                           offset)
        offset += len(data)
        body += data
    return out + body


def svg():
    def rect(x0, y0, x1, y1, fill, r=0.0):
        return (f'<rect x="{x0 * 256:.2f}" y="{y0 * 256:.2f}" width="{(x1 - x0) * 256:.2f}" '
                f'height="{(y1 - y0) * 256:.2f}" rx="{r * 256:.2f}" fill="{fill}"/>')

    def hexc(c):
        return "#%02x%02x%02x" % c

    m = BACK_MARGIN
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        '<defs><linearGradient id="back" gradientUnits="userSpaceOnUse" '
        f'x1="0" y1="{m * 256:.2f}" x2="0" y2="{(1 - m) * 256:.2f}">'
        f'<stop offset="0" stop-color="{hexc(BACK_TOP)}"/>'
        f'<stop offset="1" stop-color="{hexc(BACK_BOTTOM)}"/></linearGradient></defs>',
        rect(m, m, 1 - m, 1 - m, "url(#back)", BACK_RADIUS),
    ]
    parts += [rect(*pin, hexc(PIN)) for pin in PINS]
    parts.append(rect(CHIP_CX - CHIP_HALF, CHIP_CY - CHIP_HALF, CHIP_CX + CHIP_HALF,
                      CHIP_CY + CHIP_HALF, hexc(CHIP), CHIP_RADIUS))
    parts.append(f'<circle cx="{(CHIP_CX - CHIP_HALF * 0.55) * 256:.2f}" '
                 f'cy="{(CHIP_CY - CHIP_HALF * 0.55) * 256:.2f}" r="{CHIP_HALF * 0.16 * 256:.2f}" '
                 f'fill="{hexc(MARK)}"/>')
    parts.append(rect(MAST_X - MAST_WIDTH / 2, MAST_TOP, MAST_X + MAST_WIDTH / 2,
                      CHIP_CY - CHIP_HALF, hexc(MAST)))
    parts.append(f'<circle cx="{MAST_X * 256:.2f}" cy="{MAST_TOP * 256:.2f}" '
                 f'r="{TIP_RADIUS * 256:.2f}" fill="{hexc(MAST)}"/>')
    half_angle = math.atan(0.9)
    for radius in WAVE_RADII:
        for side in (-1, 1):
            x0 = MAST_X + side * radius * math.cos(half_angle)
            y0 = MAST_TOP - radius * math.sin(half_angle)
            y1 = MAST_TOP + radius * math.sin(half_angle)
            sweep = 1 if side > 0 else 0
            parts.append(
                f'<path d="M {x0 * 256:.2f} {y0 * 256:.2f} A {radius * 256:.2f} {radius * 256:.2f} '
                f'0 0 {sweep} {x0 * 256:.2f} {y1 * 256:.2f}" fill="none" stroke="{hexc(WAVE)}" '
                f'stroke-width="{WAVE_WIDTH * 256:.2f}"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    rendered = {}
    for size in SIZES:
        rows = render(size)
        rendered[size] = rows
        with open(os.path.join(HERE, f"vantrel-{size}.png"), "wb") as f:
            f.write(png(rows, size))
    with open(os.path.join(HERE, "vantrel.svg"), "w") as f:
        f.write(svg())
    # The order of the icon group: 16 colours, 256 colours, then 32-bit,
    # largest first within each.
    small = (48, 32, 24, 16)
    images = [(size, 4, indexed_dib(rendered[size], size, 4)) for size in small]
    images += [(size, 8, indexed_dib(rendered[size], size, 8)) for size in small]
    images.append((256, 32, png(rendered[256], 256)))
    images += [(size, 32, dib(rendered[size], size)) for size in small]
    with open(os.path.join(HERE, "vantrel.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
