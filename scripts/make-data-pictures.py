#!/usr/bin/env python3
"""Draws the pictures shipped in data/: the skin's faces, the rating stars,
the pictures of the tips of the day, the library views' flags, stars,
buttons and album frame, the main window's catalogue pictures
and play buttons, and the icons of kavo, Melvane and HitwallAX, also in the
sizes of the desktop's launchers (desktop/icons/). Only the standard library is used,
and the output is the same on every run, so the PNGs in the tree can be
made again at any time:

    scripts/make-data-pictures.py [data folder]
"""

import math
import os
import random
import struct
import sys
import zlib


class Picture:
    """An RGBA picture with a few drawing operations; colours are (r, g, b, a)."""

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(fill) for _ in range(width * height)]

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def put(self, x, y, colour, coverage=1.0):
        """Blends colour over the pixel with coverage (0..1) times its alpha."""
        if not (0 <= x < self.width and 0 <= y < self.height) or coverage <= 0:
            return
        r, g, b, a = colour
        a = a / 255.0 * min(1.0, coverage)
        d = self.pixels[y * self.width + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            self.pixels[y * self.width + x] = [0, 0, 0, 0]
            return
        out = [
            round((c * a + dc * da * (1 - a)) / oa) for c, dc in zip((r, g, b), d[:3])
        ]
        self.pixels[y * self.width + x] = out + [round(oa * 255)]

    def fill_rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.put(x, y, colour)

    def fill_shape(self, inside, colour, box=None, samples=4):
        """Fills the points for which inside(x, y) holds, antialiased."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        step = 1.0 / samples
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    self.put(x, y, colour, hits / (samples * samples))

    def circle(self, cx, cy, radius, colour):
        self.fill_shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius, colour,
                        (int(cx - radius) - 1, int(cy - radius) - 1, int(cx + radius) + 2, int(cy + radius) + 2))

    def ring(self, cx, cy, outer, inner, colour):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return inner * inner <= d <= outer * outer
        self.fill_shape(inside, colour,
                        (int(cx - outer) - 1, int(cy - outer) - 1, int(cx + outer) + 2, int(cy + outer) + 2))

    def polygon(self, points, colour):
        def inside(x, y):
            result = False
            j = len(points) - 1
            for i, (xi, yi) in enumerate(points):
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    result = not result
                j = i
            return result
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill_shape(inside, colour, (int(min(xs)) - 1, int(min(ys)) - 1, int(max(xs)) + 2, int(max(ys)) + 2))

    def round_rect(self, x0, y0, x1, y1, radius, colour):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.fill_shape(inside, colour, (int(x0) - 1, int(y0) - 1, int(x1) + 2, int(y1) + 2))

    def thick_line(self, xa, ya, xb, yb, width, colour):
        def inside(x, y):
            dx, dy = xb - xa, yb - ya
            length = dx * dx + dy * dy
            t = 0 if length == 0 else max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length))
            px, py = xa + t * dx, ya + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        pad = int(width) + 2
        self.fill_shape(inside, colour, (int(min(xa, xb)) - pad, int(min(ya, yb)) - pad,
                                         int(max(xa, xb)) + pad, int(max(ya, yb)) + pad))

    def vertical_gradient(self, x0, y0, x1, y1, top, bottom):
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            for x in range(x0, x1):
                self.put(x, y, colour)

    def blit(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.put(ox + x, oy + y, tuple(other.get(x, y)))

    def save(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(bytes(self.get(x, y)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)

    def save_bmp(self, path, key):
        """A 24-bit bitmap over the key colour, which its readers mask out
        (the bottom-left pixel keeps it). A pixel is the key or the picture's
        own colour, never a blend of both: a blend is no longer the key and
        would show as a fringe of the key's colour."""
        row_size = (self.width * 3 + 3) & ~3
        pixels = bytearray()
        for y in range(self.height - 1, -1, -1):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.get(x, y)
                if (x == 0 and y == self.height - 1) or a < 128:
                    row.extend((key[2], key[1], key[0]))
                else:
                    row.extend((b, g, r))
            row.extend(b"\0" * (row_size - len(row)))
            pixels.extend(row)
        header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(header + info + pixels)


# ------------------------------------------------------------------ skin

def metal_background():
    """A brushed-metal tile: grey rows with a little horizontal streaking."""
    rng = random.Random(1957)
    tile = Picture(64, 64)
    for y in range(64):
        base = 214 + rng.randint(-3, 3)
        streak = 0
        for x in range(64):
            streak = streak * 0.8 + rng.uniform(-2.5, 2.5)
            v = max(0, min(255, round(base + streak)))
            tile.pixels[y * 64 + x] = [v, v, min(255, v + 2), 255]
    return tile


def button_face(top, bottom, border):
    face = Picture(24, 22)
    face.round_rect(0, 0, 23.99, 21.99, 5, border)
    inner = Picture(24, 22)
    inner.vertical_gradient(0, 0, 24, 22, top, bottom)
    mask = Picture(24, 22)
    mask.round_rect(1, 1, 22.99, 20.99, 4, (0, 0, 0, 255))
    for i, m in enumerate(mask.pixels):
        if m[3]:
            r, g, b, _ = inner.pixels[i]
            x, y = i % 24, i // 24
            face.put(x, y, (r, g, b, 255), m[3] / 255)
    return face


def header_face():
    face = Picture(8, 20)
    face.vertical_gradient(0, 0, 8, 19, (246, 246, 248, 255), (206, 206, 212, 255))
    face.fill_rect(0, 19, 8, 20, (150, 150, 158, 255))
    face.fill_rect(7, 0, 8, 19, (170, 170, 178, 255))
    return face


# ------------------------------------------------------------------ rating stars

def star_points(cx, cy, outer, inner, turn=-math.pi / 2):
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = turn + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def rating_strip():
    """Six 80 x 16 pictures side by side: rating r shows r gold stars of five."""
    strip = Picture(6 * 80, 16)
    gold = (242, 176, 24, 255)
    gold_edge = (176, 112, 8, 255)
    empty = (208, 208, 208, 255)
    empty_edge = (150, 150, 150, 255)
    for rating in range(6):
        for k in range(5):
            cx = rating * 80 + 8 + k * 16
            filled = k < rating
            strip.polygon(star_points(cx, 8, 7.6, 3.2), gold_edge if filled else empty_edge)
            strip.polygon(star_points(cx, 8.3, 6.0, 2.5), gold if filled else empty)
    return strip


# ------------------------------------------------------------------ tips pictures

# A tip's picture is a 240-pixel square, but the panel that shows it is only
# 228 pixels high: each picture is drawn in the square's coordinates and
# scaled into the rows the panel shows, centred; the rows below are the
# gradient's last colour.
TIP_SIZE = 240
TIP_SHOWN = 228


class TipPicture(Picture):
    """A tip's picture; its shapes are placed in a 240-pixel square."""

    SCALE = TIP_SHOWN / TIP_SIZE

    def __init__(self, top, bottom):
        super().__init__(TIP_SIZE, TIP_SIZE)
        self.vertical_gradient(0, 0, TIP_SIZE, TIP_SHOWN, top, bottom)
        Picture.fill_rect(self, 0, TIP_SHOWN, TIP_SIZE, TIP_SIZE, bottom)

    @classmethod
    def _x(cls, x):
        return TIP_SIZE / 2 + (x - TIP_SIZE / 2) * cls.SCALE

    @classmethod
    def _y(cls, y):
        return y * cls.SCALE

    def circle(self, cx, cy, radius, colour):
        super().circle(self._x(cx), self._y(cy), radius * self.SCALE, colour)

    def ring(self, cx, cy, outer, inner, colour):
        super().ring(self._x(cx), self._y(cy), outer * self.SCALE, inner * self.SCALE, colour)

    def polygon(self, points, colour):
        super().polygon([(self._x(x), self._y(y)) for x, y in points], colour)

    def round_rect(self, x0, y0, x1, y1, radius, colour):
        super().round_rect(self._x(x0), self._y(y0), self._x(x1), self._y(y1), radius * self.SCALE, colour)

    def thick_line(self, xa, ya, xb, yb, width, colour):
        super().thick_line(self._x(xa), self._y(ya), self._x(xb), self._y(yb), width * self.SCALE, colour)

    def fill_rect(self, x0, y0, x1, y1, colour):
        # Whole pixels, as the square's edges fall.
        super().fill_rect(round(self._x(x0)), round(self._y(y0)), round(self._x(x1)), round(self._y(y1)), colour)


def tip_canvas(top, bottom):
    return TipPicture(top, bottom)


def default_tip():
    """A light bulb."""
    c = tip_canvas((255, 251, 230, 255), (250, 226, 160, 255))
    c.circle(120, 100, 58, (255, 214, 64, 255))
    c.circle(106, 84, 18, (255, 244, 200, 255))
    c.polygon([(88, 140), (152, 140), (142, 176), (98, 176)], (255, 214, 64, 255))
    for y in (180, 192, 204):
        c.round_rect(96, y, 144, y + 9, 4, (120, 120, 128, 255))
    c.round_rect(108, 214, 132, 222, 4, (90, 90, 96, 255))
    for angle in range(0, 360, 45):
        if 45 < angle < 135:
            continue
        a = math.radians(angle)
        c.thick_line(120 + 72 * math.cos(a), 100 + 72 * math.sin(a),
                     120 + 92 * math.cos(a), 100 + 92 * math.sin(a), 6, (240, 160, 32, 255))
    return c


def search_tip():
    """A magnifying glass over a note."""
    c = tip_canvas((232, 242, 255, 255), (176, 204, 244, 255))
    c.circle(92, 160, 22, (48, 64, 112, 255))
    c.thick_line(112, 160, 112, 70, 8, (48, 64, 112, 255))
    c.polygon([(108, 66), (150, 82), (150, 100), (108, 84)], (48, 64, 112, 255))
    c.ring(146, 116, 52, 40, (40, 40, 48, 255))
    c.circle(146, 116, 40, (255, 255, 255, 90))
    c.thick_line(184, 154, 214, 186, 16, (40, 40, 48, 255))
    return c


def download_tip():
    """An arrow into a tray."""
    c = tip_canvas((232, 250, 236, 255), (168, 224, 184, 255))
    c.round_rect(50, 150, 190, 200, 10, (40, 112, 64, 255))
    c.round_rect(62, 150, 178, 186, 6, (232, 250, 236, 255))
    c.fill_rect(104, 40, 136, 120, (32, 160, 80, 255))
    c.polygon([(76, 112), (164, 112), (120, 164)], (32, 160, 80, 255))
    return c


def lyric_tip():
    """Lines of text beside a note."""
    c = tip_canvas((252, 236, 244, 255), (236, 184, 208, 255))
    for i, width in enumerate((120, 96, 132, 84, 110)):
        y = 52 + i * 30
        colour = (176, 48, 104, 255) if i == 2 else (120, 96, 108, 255)
        c.round_rect(84, y, 84 + width, y + 12, 6, colour)
    c.circle(48, 170, 16, (176, 48, 104, 255))
    c.thick_line(62, 170, 62, 90, 6, (176, 48, 104, 255))
    c.thick_line(62, 92, 78, 104, 6, (176, 48, 104, 255))
    return c


def library_tip():
    """Three records on a shelf."""
    c = tip_canvas((240, 240, 248, 255), (196, 196, 220, 255))
    for i, colour in enumerate(((72, 80, 160, 255), (160, 72, 80, 255), (72, 144, 96, 255))):
        cx = 64 + i * 56
        c.circle(cx, 118, 44, (24, 24, 32, 255))
        c.ring(cx, 118, 36, 34, (64, 64, 72, 255))
        c.circle(cx, 118, 14, colour)
        c.circle(cx, 118, 3, (240, 240, 248, 255))
    c.fill_rect(16, 166, 224, 176, (120, 96, 72, 255))
    return c


# ------------------------------------------------------------------ main window

CATALOG_KEY = (255, 0, 255)


def catalog_billboards():
    """Three bars of a chart."""
    icon = Picture(16, 16)
    for x, h, colour in ((1, 7, (220, 60, 40, 255)), (6, 12, (240, 170, 20, 255)), (11, 9, (60, 150, 220, 255))):
        icon.fill_rect(x, 15 - h, x + 4, 15, colour)
    return icon


def catalog_playlist():
    """A downward arrow over a tray: downloads."""
    icon = Picture(16, 16)
    icon.polygon([(5, 1), (11, 1), (11, 7), (14, 7), (8, 13), (2, 7), (5, 7)], (40, 140, 60, 255))
    icon.fill_rect(1, 14, 15, 16, (90, 90, 100, 255))
    return icon


def catalog_localman():
    """A disc: the media library."""
    icon = Picture(16, 16)
    icon.circle(8, 8, 7.4, (70, 90, 160, 255))
    icon.circle(8, 8, 5.0, (150, 170, 230, 255))
    icon.circle(8, 8, 1.8, (255, 255, 255, 255))
    return icon


def catalog_myplaylist():
    """A note over lines: a playlist."""
    icon = Picture(16, 16)
    for y in (2, 6, 10):
        icon.fill_rect(1, y, 9, y + 2, (110, 110, 120, 255))
    icon.thick_line(13, 3, 13, 12, 1.6, (180, 40, 120, 255))
    icon.circle(11, 13, 2.4, (180, 40, 120, 255))
    return icon


def view_albums():
    """A disc half out of its sleeve: combined albums."""
    icon = Picture(16, 16)
    icon.circle(10, 8, 5.6, (40, 40, 48, 255))
    icon.circle(10, 8, 1.6, (230, 200, 80, 255))
    icon.fill_rect(1, 2, 9, 14, (200, 90, 50, 255))
    return icon


def view_folders():
    """A folder."""
    icon = Picture(16, 16)
    icon.fill_rect(1, 3, 7, 5, (200, 150, 40, 255))
    icon.fill_rect(1, 5, 15, 14, (240, 190, 60, 255))
    return icon


def view_artists():
    """A person: artists."""
    return person(16, (70, 110, 170, 255))


def view_genres():
    """Two tags: genres."""
    icon = Picture(16, 16)
    icon.polygon([(1, 2), (8, 2), (12, 6), (5, 13), (1, 9)], (60, 160, 120, 255))
    icon.circle(4, 5, 1.2, (255, 255, 255, 255))
    icon.thick_line(10, 13, 15, 8, 1.6, (60, 160, 120, 255))
    return icon


def view_playlists():
    """Lines with a play mark: playlists."""
    icon = Picture(16, 16)
    for y in (2, 6, 10):
        icon.fill_rect(1, y, 10, y + 2, (100, 100, 112, 255))
    icon.polygon([(11, 9), (16, 12), (11, 15)], (40, 140, 60, 255))
    return icon


def view_habits():
    """A clock: listening history."""
    icon = Picture(16, 16)
    icon.circle(8, 8, 7.2, (180, 60, 80, 255))
    icon.circle(8, 8, 5.6, (255, 255, 255, 255))
    icon.thick_line(8, 8, 8, 4, 1.4, (40, 40, 48, 255))
    icon.thick_line(8, 8, 11, 9.5, 1.4, (40, 40, 48, 255))
    return icon


def view_search():
    """A magnifying glass: search results."""
    icon = Picture(16, 16)
    icon.ring(6.5, 6.5, 5.2, 3.4, (60, 80, 140, 255))
    icon.thick_line(10, 10, 14.5, 14.5, 2.4, (60, 80, 140, 255))
    return icon


# The library window's view pictures, one file per view.
LIBRARY_VIEW_PICTURES = (
    ("ilCatalog_CombineAlbums.bmp", view_albums),
    ("ilCatalog_Folders.bmp", view_folders),
    ("ilCatalog_Artists.bmp", view_artists),
    ("ilCatalog_Genres.bmp", view_genres),
    ("ilCatalog_Playlists.bmp", view_playlists),
    ("ilCatalog_MyHabits.bmp", view_habits),
    ("ilCatalog_Search.bmp", view_search),
)


def play_button(glyph):
    """Five 28 x 28 looks side by side: normal, hot, pressed, focused and
    disabled, each a round face with the glyph on it."""
    looks = (
        ((92, 104, 128, 235), (255, 255, 255, 255), 0),
        ((64, 120, 200, 245), (255, 255, 255, 255), 0),
        ((40, 80, 150, 255), (230, 230, 240, 255), 1),
        ((92, 104, 128, 235), (255, 236, 150, 255), 0),
        ((150, 150, 156, 150), (220, 220, 224, 200), 0),
    )
    strip = Picture(28 * len(looks), 28)
    for k, (face, ink, shift) in enumerate(looks):
        ox = k * 28 + shift
        strip.circle(ox + 14, 14 + shift, 12.5, face)
        strip.ring(ox + 14, 14 + shift, 13.2, 12.2, (40, 40, 48, 160))
        glyph(strip, ox, shift, ink)
    return strip


def glyph_play(p, ox, oy, ink):
    p.polygon([(ox + 10, oy + 8), (ox + 20, oy + 14), (ox + 10, oy + 20)], ink)


def glyph_pause(p, ox, oy, ink):
    p.fill_rect(ox + 9, oy + 8, ox + 12, oy + 20, ink)
    p.fill_rect(ox + 16, oy + 8, ox + 19, oy + 20, ink)


def glyph_prev(p, ox, oy, ink):
    p.fill_rect(ox + 8, oy + 9, ox + 10, oy + 19, ink)
    p.polygon([(ox + 19, oy + 9), (ox + 11, oy + 14), (ox + 19, oy + 19)], ink)


def glyph_next(p, ox, oy, ink):
    p.polygon([(ox + 9, oy + 9), (ox + 17, oy + 14), (ox + 9, oy + 19)], ink)
    p.fill_rect(ox + 18, oy + 9, ox + 20, oy + 19, ink)


def program_icon(size=48):
    """A play triangle on a blue disc, drawn for a 48-pixel square and scaled."""
    icon = Picture(size, size)
    k = size / 48.0
    icon.circle(24 * k, 24 * k, 22.5 * k, (30, 90, 170, 255))
    icon.circle(24 * k, 24 * k, 19.5 * k, (60, 140, 220, 255))
    icon.polygon([(18 * k, 13 * k), (34 * k, 24 * k), (18 * k, 35 * k)], (255, 255, 255, 255))
    return icon


def melvane_icon(size=48):
    """The library manager's icon: a note over a shelf of three records on a
    green square, drawn for a 48-pixel square and scaled."""
    icon = Picture(size, size)
    k = size / 48.0
    icon.round_rect(1.5 * k, 1.5 * k, 46.5 * k, 46.5 * k, 8 * k, (30, 120, 80, 255))
    icon.round_rect(4 * k, 4 * k, 44 * k, 44 * k, 6 * k, (60, 165, 110, 255))
    for x in (9, 19, 29):
        icon.round_rect(x * k, 28 * k, (x + 8) * k, 40 * k, 1.5 * k, (235, 245, 238, 255))
    icon.fill_rect(round(7 * k), round(40 * k), round(41 * k), round(42 * k), (235, 245, 238, 255))
    icon.thick_line(30 * k, 8 * k, 30 * k, 21 * k, 2.6 * k, (255, 255, 255, 255))
    icon.thick_line(30 * k, 8 * k, 37 * k, 11 * k, 2.6 * k, (255, 255, 255, 255))
    icon.circle(26.5 * k, 21.5 * k, 4.2 * k, (255, 255, 255, 255))
    return icon


def hitwallax_icon(size=48):
    """The chart browser's icon: three chart bars and an arrow up on an
    orange square, drawn for a 48-pixel square and scaled."""
    icon = Picture(size, size)
    k = size / 48.0
    icon.round_rect(1.5 * k, 1.5 * k, 46.5 * k, 46.5 * k, 8 * k, (190, 90, 20, 255))
    icon.round_rect(4 * k, 4 * k, 44 * k, 44 * k, 6 * k, (240, 140, 40, 255))
    for x, top in ((9, 28), (20, 20), (31, 12)):
        icon.round_rect(x * k, top * k, (x + 8) * k, 40 * k, 1.5 * k, (255, 255, 255, 255))
    icon.thick_line(10 * k, 18 * k, 22 * k, 9 * k, 2.4 * k, (120, 50, 10, 255))
    icon.polygon([(19 * k, 6 * k), (26 * k, 6.5 * k), (22.5 * k, 12.5 * k)], (120, 50, 10, 255))
    return icon


# The programs' icons under the names their launchers give, with the drawing
# and the 48-pixel picture in data/Images/ that the windows show and that is
# installed as that size.
PROGRAM_ICONS = (
    ("org.kavo.kavo", program_icon, "Kavo.png"),
    ("org.kavo.melvane", melvane_icon, "Melvane.png"),
    ("org.kavo.hitwallax", hitwallax_icon, "HitwallAX.png"),
)

# The sizes of the launchers' icons in the hicolor theme beside the 48-pixel
# pictures of data/Images/.
DESKTOP_ICON_SIZES = (16, 24, 32, 64, 128, 256)


def seekwell_icon(size):
    """The search server's tray icon: a magnifying glass over a note."""
    icon = Picture(size, size)
    k = size / 48.0
    icon.thick_line(30 * k, 30 * k, 44 * k, 44 * k, 7.5 * k, (70, 55, 30, 255))
    icon.circle(20 * k, 20 * k, 17.5 * k, (20, 90, 120, 255))
    icon.circle(20 * k, 20 * k, 13.5 * k, (225, 245, 250, 255))
    icon.thick_line(23 * k, 10 * k, 23 * k, 25 * k, 2.6 * k, (200, 60, 40, 255))
    icon.thick_line(23 * k, 10 * k, 28 * k, 13 * k, 2.6 * k, (200, 60, 40, 255))
    icon.circle(19.5 * k, 26 * k, 4.2 * k, (200, 60, 40, 255))
    return icon


# ------------------------------------------------------------------ chart browser

def format_badge(colour, mark):
    """A 16x16 file-format badge: a coloured card with a white mark."""
    icon = Picture(16, 16)
    icon.round_rect(1, 2, 15, 14, 2.5, colour)
    mark(icon)
    return icon


class ScaledPicture(Picture):
    """A picture whose shapes are placed in a 16-pixel square and drawn
    SCALE times larger, so the small and the large format icons match."""

    def __init__(self, size):
        super().__init__(size, size)
        self.scale = size / 16

    def circle(self, cx, cy, radius, colour):
        s = self.scale
        super().circle(cx * s, cy * s, radius * s, colour)

    def ring(self, cx, cy, outer, inner, colour):
        s = self.scale
        super().ring(cx * s, cy * s, outer * s, inner * s, colour)

    def polygon(self, points, colour):
        super().polygon([(x * self.scale, y * self.scale) for x, y in points], colour)

    def round_rect(self, x0, y0, x1, y1, radius, colour):
        s = self.scale
        super().round_rect(x0 * s, y0 * s, x1 * s, y1 * s, radius * s, colour)

    def thick_line(self, xa, ya, xb, yb, width, colour):
        s = self.scale
        super().thick_line(xa * s, ya * s, xb * s, yb * s, width * s, colour)


def format_picture(colour, mark):
    """The 48-pixel picture of a format: its 16-pixel badge drawn large."""
    picture = ScaledPicture(48)
    picture.round_rect(1, 2, 15, 14, 2.5, colour)
    mark(picture)
    return picture


FORMAT_FAMILIES = (
    ("mp3", (40, 110, 190, 255), "note"),
    ("wma", (230, 120, 20, 255), "wave"),
    ("rm", (190, 40, 50, 255), "ring"),
    ("ogg", (60, 150, 80, 255), "drop"),
    ("swf", (120, 60, 160, 255), "flash"),
)


def format_pictures():
    """The large format pictures of the scan popup, by their names below Images/."""
    return tuple(("FormatIcons/format48_%s.png" % name, format_picture(colour, globals()["mark_" + mark]))
                 for name, colour, mark in FORMAT_FAMILIES)


def mark_note(icon):
    icon.thick_line(9.5, 4.5, 9.5, 10.5, 1.4, (255, 255, 255, 255))
    icon.thick_line(9.5, 4.5, 12, 5.5, 1.4, (255, 255, 255, 255))
    icon.circle(7.8, 10.8, 2.0, (255, 255, 255, 255))


def mark_wave(icon):
    for i, h in enumerate((2, 4, 6, 4, 2)):
        x = 4.5 + 1.8 * i
        icon.thick_line(x, 8 - h / 2, x, 8 + h / 2, 1.1, (255, 255, 255, 255))


def mark_ring(icon):
    icon.ring(8, 8, 4, 2.4, (255, 255, 255, 255))


def mark_drop(icon):
    icon.circle(8, 9, 2.8, (255, 255, 255, 255))
    icon.polygon([(8, 3.5), (10.5, 8), (5.5, 8)], (255, 255, 255, 255))


def mark_flash(icon):
    icon.polygon([(9, 3.5), (5, 9), (8, 9), (7, 12.5), (11, 7), (8, 7)], (255, 255, 255, 255))


def search_lyric_icon():
    icon = Picture(16, 16)
    icon.ring(6.5, 6.5, 5, 3.4, (40, 70, 140, 255))
    icon.thick_line(10, 10, 14, 14, 2.2, (40, 70, 140, 255))
    icon.thick_line(5, 5, 8, 5, 1, (40, 70, 140, 255))
    icon.thick_line(5, 7.5, 8, 7.5, 1, (40, 70, 140, 255))
    return icon


def send_song_icon():
    icon = Picture(16, 16)
    icon.fill_rect(1, 4, 15, 13, (60, 120, 200, 255))
    icon.fill_rect(2, 5, 14, 12, (235, 242, 252, 255))
    icon.thick_line(2, 5, 8, 9.5, 1.2, (60, 120, 200, 255))
    icon.thick_line(14, 5, 8, 9.5, 1.2, (60, 120, 200, 255))
    return icon


def song_ring_icon():
    icon = Picture(16, 16)
    icon.polygon([(8, 2), (12, 6), (12.5, 11), (14, 12.5), (2, 12.5), (3.5, 11), (4, 6)], (220, 160, 30, 255))
    icon.circle(8, 13.5, 1.6, (160, 100, 20, 255))
    return icon


def try_play_icon():
    icon = Picture(16, 16)
    icon.circle(8, 8, 7, (40, 150, 70, 255))
    icon.polygon([(6, 4.5), (12, 8), (6, 11.5)], (255, 255, 255, 255))
    return icon


def play_next_icon():
    icon = Picture(16, 16)
    icon.polygon([(2, 4), (8, 8), (2, 12)], (40, 110, 170, 255))
    icon.polygon([(8, 4), (14, 8), (8, 12)], (40, 110, 170, 255))
    return icon


def download_icon():
    icon = Picture(16, 16)
    icon.fill_rect(6, 1, 10, 8, (30, 140, 60, 255))
    icon.polygon([(2.5, 7.5), (13.5, 7.5), (8, 13)], (30, 140, 60, 255))
    icon.fill_rect(2, 14, 14, 15, (30, 140, 60, 255))
    return icon


def searching_frame(step):
    """One of twelve frames of a spinner: the dot at step is the darkest."""
    icon = Picture(16, 16)
    for i in range(12):
        angle = (i - step) * math.pi / 6
        shade = 60 + 15 * ((i - step) % 12)
        icon.circle(8 + 5.5 * math.sin(angle), 8 - 5.5 * math.cos(angle), 1.4, (shade, shade, 230, 255))
    return icon


def downloading_frame(step):
    """One of twelve frames of a falling arrow over a filling bar."""
    icon = Picture(16, 16)
    top = 1 + step % 4
    icon.fill_rect(6, top, 10, top + 5, (30, 140, 60, 255))
    icon.polygon([(3, top + 5), (13, top + 5), (8, top + 10)], (30, 140, 60, 255))
    icon.fill_rect(1, 13, 15, 15, (200, 220, 200, 255))
    icon.fill_rect(1, 13, 2 + step + 1, 15, (30, 140, 60, 255))
    return icon


def nothing_icon():
    icon = Picture(16, 16)
    icon.ring(8, 8, 6, 4.8, (150, 150, 190, 255))
    return icon


def chart_browser_pictures():
    """The pictures of the chart browser's song list, by their names below Images/."""
    return (
        ("FormatIcons/fmt16_mp3.bmp", format_badge((40, 110, 190, 255), mark_note)),
        ("FormatIcons/fmt16_wma.bmp", format_badge((230, 120, 20, 255), mark_wave)),
        ("FormatIcons/fmt16_rm.bmp", format_badge((190, 40, 50, 255), mark_ring)),
        ("FormatIcons/fmt16_ogg.bmp", format_badge((60, 150, 80, 255), mark_drop)),
        ("FormatIcons/fmt16_swf.bmp", format_badge((120, 60, 160, 255), mark_flash)),
        ("SearchLyric.bmp", search_lyric_icon()),
        ("SendSong.bmp", send_song_icon()),
        ("SongRing.bmp", song_ring_icon()),
        ("SearchResult_TryPlayButton.bmp", try_play_icon()),
        ("PlayNextLinkItemButton.bmp", play_next_icon()),
        ("Download16.bmp", download_icon()),
        ("PlaylistItemNothing.bmp", nothing_icon()),
        ("FormatIcons/PlayingFormat_mp3_16.bmp", format_badge((40, 110, 190, 255), mark_note)),
        ("FormatIcons/PlayingFormat_Wma_16.bmp", format_badge((230, 120, 20, 255), mark_wave)),
    ) + tuple(("Searching/Doing-%02d.bmp" % (i + 1), searching_frame(i)) for i in range(12)) + tuple(
        ("Downloading/Down-%02d.bmp" % (i + 1), downloading_frame(i)) for i in range(12))


def save_ico(pictures, path):
    """An icon file of 32-bit bitmaps with alpha, one per picture."""
    images = []
    for picture in pictures:
        w, h = picture.width, picture.height
        pixels = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = picture.get(x, y)
                pixels.extend((b, g, r, a))
        mask = b"\0" * (((w + 31) // 32) * 4 * h)  # alpha says it all
        header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
        images.append((w, h, header + pixels + mask))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, image in images:
        data += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    data += b"".join(image for _, _, image in images)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ------------------------------------------------------------------ library views

def save_bmp32(picture, path):
    """A 32-bit bitmap whose alpha channel is kept (40-byte header, BGRA
    rows bottom-up)."""
    pixels = bytearray()
    for y in range(picture.height - 1, -1, -1):
        for x in range(picture.width):
            r, g, b, a = picture.get(x, y)
            pixels.extend((b, g, r, a))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, picture.width, picture.height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def rate_star(filled):
    star = Picture(16, 16)
    edge, face = (((176, 112, 8, 255), (242, 176, 24, 255)) if filled
                  else ((150, 150, 150, 255), (214, 214, 214, 255)))
    star.polygon(star_points(8, 8, 7.6, 3.2), edge)
    star.polygon(star_points(8, 8.3, 6.0, 2.5), face)
    return star


def format_flag(colour, marks):
    """A 20 x 16 badge in the format's colour with white marks (the shape
    tells the formats apart where the colour does not)."""
    flag = Picture(20, 16)
    flag.round_rect(0.5, 1.5, 19.5, 14.5, 3, colour)
    white = (255, 255, 255, 235)
    for x0, y0, x1, y1 in marks:
        flag.fill_rect(x0, y0, x1, y1, white)
    return flag


def note_flag():
    flag = Picture(20, 16)
    ink = (96, 104, 128, 255)
    flag.thick_line(12, 2.5, 12, 11.5, 1.6, ink)
    flag.thick_line(12, 2.5, 16, 4.5, 1.6, ink)
    flag.circle(9.5, 12, 2.8, ink)
    return flag


def person(size, ink):
    icon = Picture(size, size)
    k = size / 16.0
    icon.circle(8 * k, 5 * k, 3.2 * k, ink)
    icon.round_rect(2.5 * k, 9 * k, 13.5 * k, 16 * k, 3 * k, ink)
    return icon


def action_button(glyph):
    """A 60 x 20 button face with a small picture at its left."""
    button = Picture(60, 20)
    button.round_rect(0, 0, 59.99, 19.99, 5, (120, 120, 128, 255))
    inner = Picture(60, 20)
    inner.vertical_gradient(0, 0, 60, 20, (252, 252, 252, 255), (214, 214, 220, 255))
    mask = Picture(60, 20)
    mask.round_rect(1, 1, 58.99, 18.99, 4, (0, 0, 0, 255))
    for i, m in enumerate(mask.pixels):
        if m[3]:
            r, g, b, _ = inner.pixels[i]
            button.put(i % 60, i // 60, (r, g, b, 255), m[3] / 255)
    glyph(button)
    return button


def glyph_folder(p):
    ink = (200, 150, 40, 255)
    p.fill_rect(6, 5, 12, 8, ink)
    p.fill_rect(6, 7, 20, 16, ink)


def glyph_disc(p):
    p.circle(13, 10, 6.5, (60, 90, 150, 255))
    p.circle(13, 10, 2.0, (240, 240, 240, 255))


def song_button(glyph):
    """Three 24 x 18 states stacked: normal, hot, pressed."""
    strip = Picture(24, 54)
    looks = (((236, 236, 240, 255), (90, 96, 110, 255)),
             ((214, 228, 248, 255), (40, 90, 170, 255)),
             ((190, 200, 220, 255), (20, 50, 110, 255)))
    for k, (face, ink) in enumerate(looks):
        oy = k * 18
        strip.round_rect(1, oy + 1, 22.99, oy + 16.99, 4, face)
        glyph(strip, oy, ink)
    return strip


def glyph_song_play(p, oy, ink):
    p.polygon([(9, oy + 4.5), (16.5, oy + 9), (9, oy + 13.5)], ink)


def glyph_song_ring(p, oy, ink):
    p.polygon([(7, oy + 12), (8.5, oy + 7), (12, oy + 4), (15.5, oy + 7), (17, oy + 12)], ink)
    p.circle(12, oy + 13.5, 1.6, ink)


def glyph_song_lyric(p, oy, ink):
    for y in (5, 8, 11):
        p.fill_rect(7, oy + y, 17, oy + y + 2, ink)


def album_border():
    """A 110 x 110 frame with a drop shadow; the cover shows through the
    middle."""
    frame = Picture(110, 110)
    frame.fill_rect(4, 104, 110, 110, (0, 0, 0, 60))
    frame.fill_rect(104, 4, 110, 104, (0, 0, 0, 60))
    edge = (150, 150, 158, 255)
    frame.fill_rect(0, 0, 104, 2, edge)
    frame.fill_rect(0, 102, 104, 104, edge)
    frame.fill_rect(0, 0, 2, 104, edge)
    frame.fill_rect(102, 0, 104, 104, edge)
    return frame


def default_album():
    """A 100 x 100 picture of a disc for albums without cover."""
    cover = Picture(100, 100)
    cover.vertical_gradient(0, 0, 100, 100, (236, 238, 244, 255), (196, 202, 216, 255))
    cover.circle(50, 50, 38, (40, 44, 56, 255))
    for radius in (34, 28, 22):
        cover.ring(50, 50, radius + 0.6, radius, (80, 86, 100, 255))
    cover.circle(50, 50, 10, (200, 60, 60, 255))
    cover.circle(50, 50, 2.5, (236, 238, 244, 255))
    return cover


def failed_icon():
    icon = Picture(16, 16)
    icon.circle(8, 8, 7.5, (200, 70, 50, 255))
    icon.fill_rect(7, 3, 9, 10, (255, 255, 255, 255))
    icon.fill_rect(7, 11, 9, 13, (255, 255, 255, 255))
    return icon


def playing_icon():
    icon = Picture(16, 16)
    icon.circle(8, 8, 7.5, (40, 140, 70, 255))
    icon.polygon([(6, 4), (12, 8), (6, 12)], (255, 255, 255, 255))
    return icon


def library_view_pictures(images):
    """The nineteen pictures of the library views, under their names."""
    pictures = {
        "DirActBtn.png": action_button(glyph_folder),
        "AlbumActBtn.png": action_button(glyph_disc),
        "MP3Flag.png": format_flag((40, 110, 200, 255), [(4, 7, 16, 9)]),
        "RMFlag.png": format_flag((60, 150, 200, 255), [(4, 5, 16, 7), (4, 9, 16, 11)]),
        "WMAFlag.png": format_flag((220, 130, 30, 255), [(4, 7, 8, 9), (9, 7, 11, 9), (12, 7, 16, 9)]),
        "FlashFlag.png": format_flag((200, 40, 40, 255), [(9, 4, 11, 12)]),
        "OggFlag.png": format_flag((110, 60, 170, 255), [(5, 5, 15, 11)]),
        "SongFlag.png": note_flag(),
        "ArtistFlag.png": person(16, (96, 104, 128, 255)),
        "PlaylistArtistSmall.png": person(16, (70, 110, 170, 255)),
        "FailedSmallIcon.png": failed_icon(),
        "PlayingSmallIcon.png": playing_icon(),
        "AlbumBorder.png": album_border(),
        "DefAlbum1.png": default_album(),
        "SongPlayButton.png": song_button(glyph_song_play),
        "SongRingButton.png": song_button(glyph_song_ring),
        "SongLyricButton.png": song_button(glyph_song_lyric),
    }
    for name, picture in pictures.items():
        picture.save(os.path.join(images, name))
    save_bmp32(rate_star(True), os.path.join(images, "RateStarUsed.bmp"))
    save_bmp32(rate_star(False), os.path.join(images, "RateStarUnused.bmp"))


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    skin = os.path.join(data, "Skins", "MacMetal")
    metal_background().save(os.path.join(skin, "Background.png"))
    button_face((252, 252, 252, 255), (204, 204, 210, 255), (120, 120, 128, 255)).save(
        os.path.join(skin, "Button.png"))
    button_face((255, 255, 255, 255), (216, 226, 242, 255), (80, 112, 168, 255)).save(
        os.path.join(skin, "ButtonHot.png"))
    button_face((188, 188, 196, 255), (228, 228, 232, 255), (96, 96, 104, 255)).save(
        os.path.join(skin, "ButtonDown.png"))
    header_face().save(os.path.join(skin, "Header.png"))

    rating_strip().save(os.path.join(data, "Images", "Rating.png"))
    library_view_pictures(os.path.join(data, "Images"))

    main_images = os.path.join(data, "Images", "ImageLists", "Main")
    for name, picture in (("CatalogTree_Billboards16.bmp", catalog_billboards()),
                          ("CatalogTree_Playlist16.bmp", catalog_playlist()),
                          ("CatalogTree_LocalMan16.bmp", catalog_localman()),
                          ("CatalogTree_MyPlaylist16.bmp", catalog_myplaylist())):
        picture.save_bmp(os.path.join(main_images, name), CATALOG_KEY)
    for name, draw in LIBRARY_VIEW_PICTURES:
        draw().save_bmp(os.path.join(data, "Images", "ImageLists", name), CATALOG_KEY)
    for name, picture in chart_browser_pictures():
        picture.save_bmp(os.path.join(data, "Images", *name.split("/")), CATALOG_KEY)
    for name, picture in format_pictures():
        picture.save(os.path.join(data, "Images", *name.split("/")))
    play_panel = os.path.join(data, "Images", "PlayPanel")
    for name, glyph in (("Prev.png", glyph_prev), ("Play.png", glyph_play), ("Pause.png", glyph_pause),
                        ("Next.png", glyph_next)):
        play_button(glyph).save(os.path.join(play_panel, name))
    icons = os.path.join(data, "..", "desktop", "icons")
    for name, draw, picture in PROGRAM_ICONS:
        draw().save(os.path.join(data, "Images", picture))
        for size in DESKTOP_ICON_SIZES:
            draw(size).save(os.path.join(icons, "%dx%d" % (size, size), name + ".png"))
    save_ico([seekwell_icon(size) for size in (16, 24, 32, 48)], os.path.join(data, "Images", "seekwell.ico"))

    tips = {
        "DefaultTip.png": default_tip(),
        "Search.png": search_tip(),
        "Download.png": download_tip(),
        "Lyric.png": lyric_tip(),
        "Library.png": library_tip(),
    }
    for folder in (os.path.join(data, "Tips"),
                   os.path.join(data, "Languages", "English", "Tips"),
                   os.path.join(data, "Languages", "ChineseGB", "Tips")):
        for name, picture in tips.items():
            picture.save(os.path.join(folder, name))


if __name__ == "__main__":
    main()
