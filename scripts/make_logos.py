#!/usr/bin/env python3
"""Draws the two images the program ships: the application logo and the maker's logo.

Pure standard library: shapes are rasterised with 4x4 supersampling into an RGBA buffer and
written as PNG with zlib. Run from anywhere; the images land in src/ui/assets.

    python3 scripts/make_logos.py
"""
import math
import os
import struct
import zlib

SAMPLES = 4  # per axis


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        # Premultiplied RGBA floats, 0..1.
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, inside, colour, bbox=None):
        """Composites `colour(x, y)` (r, g, b, a in 0..1) over the canvas where `inside(x, y)` holds."""
        x0, y0, x1, y1 = bbox if bbox else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        offsets = [(i + 0.5) * step for i in range(SAMPLES)]
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(px + ox, py + oy):
                            hits += 1
                if not hits:
                    continue
                coverage = hits / (SAMPLES * SAMPLES)
                r, g, b, a = colour(px + 0.5, py + 0.5)
                a *= coverage
                dst = self.pixels[py * self.width + px]
                keep = 1.0 - a
                dst[0] = r * a + dst[0] * keep
                dst[1] = g * a + dst[1] * keep
                dst[2] = b * a + dst[2] * keep
                dst[3] = a + dst[3] * keep

    def save_png(self, path):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter: none
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                rows.extend(int(round(max(0.0, min(1.0, c)) * 255)) for c in (r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", header))
            out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
            out.write(chunk(b"IEND", b""))


def hex_colour(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, alpha)


def solid(text, alpha=1.0):
    value = hex_colour(text, alpha)
    return lambda x, y: value


def linear_gradient(start, end, p0, p1):
    (ax, ay), (bx, by) = p0, p1
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    c0, c1 = hex_colour(start), hex_colour(end)

    def colour(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(4))

    return colour


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def triangle(p0, p1, p2):
    def edge(a, b, x, y):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    def inside(x, y):
        e0, e1, e2 = edge(p0, p1, x, y), edge(p1, p2, x, y), edge(p2, p0, x, y)
        return (e0 >= 0 and e1 >= 0 and e2 >= 0) or (e0 <= 0 and e1 <= 0 and e2 <= 0)

    return inside


# A 5 x 7 block font, just the letters the maker's name needs.
GLYPHS = {
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
}


def draw_text(canvas, text, left, top, cell, colour, tracking=1):
    """Draws `text` as one shape, so neighbouring cells join without seams."""
    advance = (5 + tracking) * cell

    def inside(x, y):
        index = int((x - left) // advance)
        if x < left or index >= len(text) or y < top:
            return False
        column = int((x - left - index * advance) // cell)
        row = int((y - top) // cell)
        return column < 5 and row < 7 and GLYPHS[text[index]][row][column] == "#"

    canvas.fill(inside, colour, (left, top, left + text_width(text, cell, tracking), top + 7 * cell))


def text_width(text, cell, tracking=1):
    return len(text) * (5 + tracking) * cell - tracking * cell


def app_logo(path):
    size = 256
    canvas = Canvas(size, size)
    # Tile with a blue diagonal gradient.
    canvas.fill(rounded_rect(8, 8, 248, 248, 56), linear_gradient("#4f88f7", "#1b3f9e", (8, 8), (248, 248)),
                (8, 8, 248, 248))
    # Soft inner highlight along the top.
    canvas.fill(rounded_rect(20, 20, 236, 120, 44), solid("#ffffff", 0.08), (20, 20, 236, 120))
    # Play mark.
    canvas.fill(triangle((100, 70), (100, 170), (186, 120)), solid("#ffffff"), (100, 70, 186, 170))
    # A timeline with one kept clip below it.
    canvas.fill(rounded_rect(56, 192, 200, 202, 5), solid("#ffffff", 0.35), (56, 192, 200, 202))
    canvas.fill(rounded_rect(92, 188, 156, 206, 6), solid("#9fe3b4"), (92, 188, 156, 206))
    canvas.save_png(path)


def maker_logo(path):
    width, height = 480, 160
    canvas = Canvas(width, height)
    # Emblem: a ring around a filled disc holding a "B".
    canvas.fill(circle(80, 80, 66), linear_gradient("#2f6fed", "#173a86", (20, 20), (140, 140)), (14, 14, 146, 146))
    canvas.fill(ring(80, 80, 72, 66), solid("#6aa3ff"), (8, 8, 152, 152))
    cell = 9
    draw_text(canvas, "B", 80 - 5 * cell / 2, 80 - 7 * cell / 2, cell, solid("#ffffff"))
    # The name, vertically centred next to the emblem.
    cell = 6
    name = "BRISOLEN"
    left = 176 + (width - 176 - 8 - text_width(name, cell)) / 2
    draw_text(canvas, name, left, 80 - 7 * cell / 2, cell, solid("#e7ecf3"))
    canvas.fill(rounded_rect(left, 80 + 7 * cell / 2 + 12, left + text_width(name, cell), 80 + 7 * cell / 2 + 16, 2),
                solid("#6aa3ff"), (0, 0, width, height))
    canvas.save_png(path)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    assets = os.path.join(root, "src", "ui", "assets")
    os.makedirs(assets, exist_ok=True)
    app_logo(os.path.join(assets, "tavello_logo.png"))
    maker_logo(os.path.join(assets, "logoBRS.png"))


if __name__ == "__main__":
    main()
