#!/usr/bin/env python3
"""Draws the pictures and icons of the management program and writes its About tune.

Every file goes into gui/pictures/; the program's resources embed them as they are.
Run it again instead of editing the files: python3 tools/gui_pictures.py
Uses only the standard library; the output is the same on every run.

file                  size (pixels)        where the program shows it
app.ico               16, 32, 48           window icon of every window; its 16 x 16 image is the
                                           title label's icon picture at the top left
banner.bmp            469 x 71, 24-bit     banner under the title label; light everywhere, so the
                                           version label (black text) can sit anywhere on it,
                                           best in the free right part (x 300..460, y 40..66)
background.bmp        475 x 402, 24-bit    background of the main window and its pages; the colour
                                           changes only from top to bottom
state_running.ico     64, 48, 32           服务 page state picture button while the service runs
state_stopped.ico     64, 48, 32           the same button in every other state
state_running.bmp     64 x 64, 24-bit      the same two pictures as bitmaps on white, for a bitmap
state_stopped.bmp                          button: a disabled one greys every pixel that is not
                                           white, so only the drawing turns grey; the drawing keeps
                                           4 pixels off each edge for the button's frame
tray_stopped.ico      16, 32               tray icon at start-up and whenever the service is not running
tray_running.ico      16, 32               tray icon while the service runs
btn_apply.ico         16, 32               button 应用 (a tick)
btn_refresh.ico       16, 32               button 刷新状态 (a circular arrow)
btn_hide.ico          16, 32               button "隐藏 >>" (a window going down to the tray)
btn_add.ico           16, 32               buttons 添加 and "新增" (a plus)
btn_edit.ico          16, 32               button 编辑 (a pencil)
btn_delete.ico        16, 32               buttons 删除 and "停用" (a cross)
update.ico            32, 16, 48           32 x 32 picture of the 更新 page (a globe with a down arrow)
about.ico             32, 16, 48           32 x 32 picture button of the About window (the product
                                           mark with a note: a click toggles the tune)
glyph_sheet.bmp       72 x 198, 24-bit     transparent check boxes and radio buttons: 13 x 13 glyphs,
                                           check boxes at x 0, radio buttons at x 32, rows at y 0
                                           (normal), 13 (hot), 26 (pressed), 39 (disabled), 52
                                           (ticked), 65 (ticked hot), 78 (ticked pressed), 91 (ticked
                                           disabled); magenta RGB(255,0,255) everywhere else
wizard_welcome.bmp    164 x 303, 24-bit    new-site wizard, left picture of the welcome page
wizard_finish.bmp     164 x 303, 24-bit    new-site wizard, left picture of the finish page
wizard_header.ico     48                   new-site wizard, 48 x 48 picture of the header strip
about_tune.mid        8 bars, 4/4          the About window's tune, played in a loop (format 0,
                                           melody on channel 1, bass on channel 2)

In every .ico the first image is the size named first; images are 32-bit with alpha and an AND mask.
"""
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "gui", "pictures")

# The product's colours.
NAVY = (22, 52, 96)
BLUE = (36, 99, 178)
SKY = (104, 166, 232)
PALE = (226, 237, 250)
WHITE = (255, 255, 255)
ORANGE = (242, 146, 48)
GREEN = (46, 160, 78)
RED = (210, 64, 58)
STEEL = (70, 82, 100)
MAGENTA = (255, 0, 255)


# ---------------------------------------------------------------- shapes
# A shape is a signed distance function (negative inside, in pixels) with a bounding box.

class Shape:
    def __init__(self, distance, box):
        self.distance = distance
        self.box = box  # x0, y0, x1, y1


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - r
    return Shape(distance, (x0, y0, x1, y1))


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stroke(points, width):
    """A polyline with round ends and joins."""
    half = width / 2
    pairs = list(zip(points, points[1:])) or [(points[0], points[0])]

    def distance(x, y):
        return min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in pairs) - half
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return Shape(distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half))


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def distance(x, y):
        nearest = min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -nearest if inside else nearest
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, r, width, start, end):
    """A stroked arc with round ends; angles in degrees, clockwise on screen from the +x axis."""
    half = width / 2
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (start, end)]

    def distance(x, y):
        angle = math.degrees(math.atan2(y - cy, x - cx))
        while angle < start:
            angle += 360
        while angle >= start + 360:
            angle -= 360
        if angle <= end:
            return abs(math.hypot(x - cx, y - cy) - r) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half
    return Shape(distance, (cx - r - half, cy - r - half, cx + r + half, cy + r + half))


def ring(cx, cy, r, width):
    half = width / 2
    return Shape(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half,
                 (cx - r - half, cy - r - half, cx + r + half, cy + r + half))


def ellipse_ring(cx, cy, rx, ry, width):
    """An ellipse's outline; the distance is exact enough for thin lines."""
    half = width / 2
    return Shape(lambda x, y: abs(math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * min(rx, ry) - half,
                 (cx - rx - half, cy - ry - half, cx + rx + half, cy + ry + half))


def union(*shapes):
    return Shape(lambda x, y: min(s.distance(x, y) for s in shapes),
                 (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
                  max(s.box[2] for s in shapes), max(s.box[3] for s in shapes)))


def subtract(shape, cut):
    return Shape(lambda x, y: max(shape.distance(x, y), -cut.distance(x, y)), shape.box)


def intersect(shape, mask):
    return Shape(lambda x, y: max(shape.distance(x, y), mask.distance(x, y)), shape.box)


def grown(shape, by):
    """The shape with its outline moved outwards by `by` pixels."""
    x0, y0, x1, y1 = shape.box
    return Shape(lambda x, y: shape.distance(x, y) - by, (x0 - by, y0 - by, x1 + by, y1 + by))


# ---------------------------------------------------------------- painting

def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vertical(top, bottom, y0, y1):
    """A paint that goes from `top` at y0 to `bottom` at y1."""
    return lambda x, y: mix(top, bottom, max(0.0, min(1.0, (y - y0) / (y1 - y0))))


class Canvas:
    """Straight-alpha RGBA pixels, 0..255 floats, row 0 at the top."""

    def __init__(self, width, height, colour=None):
        self.width, self.height = width, height
        fill = [0.0, 0.0, 0.0, 0.0] if colour is None else [float(c) for c in colour] + [255.0]
        self.pixels = [list(fill) for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        pixel = self.pixels[y * self.width + x]
        below = pixel[3] / 255 * (1 - alpha)
        total = alpha + below
        if total <= 0:
            return
        for i in range(3):
            pixel[i] = (colour[i] * alpha + pixel[i] * below) / total
        pixel[3] = total * 255

    def fill(self, shape, paint, opacity=1.0):
        """Paints the shape, anti-aliased by its distance at each pixel centre; paint is a colour or f(x, y)."""
        x0, y0, x1, y1 = shape.box
        for y in range(max(0, int(math.floor(y0)) - 1), min(self.height, int(math.ceil(y1)) + 1)):
            for x in range(max(0, int(math.floor(x0)) - 1), min(self.width, int(math.ceil(x1)) + 1)):
                cover = 0.5 - shape.distance(x + 0.5, y + 0.5)
                if cover <= 0:
                    continue
                colour = paint(x + 0.5, y + 0.5) if callable(paint) else paint
                self.blend(x, y, colour, min(1.0, cover) * opacity)

    def fill_all(self, paint):
        self.fill(Shape(lambda x, y: -1.0, (0, 0, self.width, self.height)), paint)

    def put(self, x, y, colour):
        self.pixels[y * self.width + x] = [float(c) for c in colour] + [255.0]

    def rgba(self, x, y):
        return tuple(int(round(c)) for c in self.pixels[y * self.width + x])

    def flattened(self, colour):
        """The canvas composed over an opaque colour."""
        flat = Canvas(self.width, self.height, colour)
        for y in range(self.height):
            for x in range(self.width):
                pixel = self.pixels[y * self.width + x]
                flat.blend(x, y, pixel[:3], pixel[3] / 255)
        return flat


# ---------------------------------------------------------------- the product mark and word

def draw_mark(canvas, x, y, size, faded=False):
    """The product mark: a rounded blue tile holding a white V with an orange spark between its arms."""
    s = size / 16.0
    top, bottom = (SKY, BLUE) if not faded else ((176, 184, 196), (118, 128, 142))
    canvas.fill(rounded_rect(x + 0.5 * s, y + 0.5 * s, x + 15.5 * s, y + 15.5 * s, 3.2 * s),
                vertical(top, bottom, y, y + size))
    canvas.fill(stroke([(x + 4.2 * s, y + 4.6 * s), (x + 8 * s, y + 12 * s), (x + 11.8 * s, y + 4.6 * s)],
                       max(1.6, 2.4 * s)), WHITE)
    if size >= 24:
        canvas.fill(circle(x + 8 * s, y + 5.0 * s, 1.45 * s), ORANGE if not faded else (230, 230, 230))


def word_strokes(x, base, h, width):
    """The word "Varne" drawn with strokes: x-height h, capital height 1.4 h; returns the shapes and the end."""
    shapes = []
    gap = 0.24 * h
    cap = 1.4 * h
    r = (h - width) / 2
    shapes.append(stroke([(x, base - cap), (x + 0.47 * h, base - width / 2), (x + 0.94 * h, base - cap)], width))
    x += 0.94 * h + gap + width / 2
    # a: a round bowl and a stem on its right
    shapes.append(ring(x + r, base - h / 2, r, width))
    shapes.append(stroke([(x + 2 * r, base - h + width / 2), (x + 2 * r, base - width / 2)], width))
    x += 2 * r + gap + width
    # r: a stem and a shoulder
    shapes.append(stroke([(x, base - h + width / 2), (x, base - width / 2)], width))
    shapes.append(arc(x + r * 0.9, base - h + width / 2 + r * 0.9, r * 0.9, width, 180, 290))
    x += 1.5 * r + gap + width
    # n: a stem, an arch and a second stem
    shapes.append(stroke([(x, base - h + width / 2), (x, base - width / 2)], width))
    shapes.append(arc(x + r, base - h + width / 2 + r, r, width, 180, 360))
    shapes.append(stroke([(x + 2 * r, base - h + width / 2 + r), (x + 2 * r, base - width / 2)], width))
    x += 2 * r + gap + width
    # e: an open bowl with a bar
    shapes.append(arc(x + r, base - h / 2, r, width, 45, 360))
    shapes.append(stroke([(x, base - h / 2), (x + 2 * r, base - h / 2)], width * 0.85))
    x += 2 * r + width / 2
    return shapes, x


def draw_word(canvas, x, base, h, width, colour):
    shapes, end = word_strokes(x, base, h, width)
    canvas.fill(union(*shapes), colour)
    return end


# ---------------------------------------------------------------- small drawings (16 x 16 units)

def scaled(size):
    return size / 16.0


def tray_icon(size, running):
    """The mark with a state dot at the lower right; from 24 pixels on the dot holds a play or stop sign."""
    canvas = Canvas(size, size)
    draw_mark(canvas, 0, 0, size, faded=not running)
    s = scaled(size)
    canvas.fill(circle(11.6 * s, 11.6 * s, 4.4 * s), WHITE)
    canvas.fill(circle(11.6 * s, 11.6 * s, 3.4 * s), GREEN if running else RED)
    if size < 24:
        return canvas
    if running:
        canvas.fill(polygon([(10.5 * s, 9.8 * s), (13.6 * s, 11.6 * s), (10.5 * s, 13.4 * s)]), WHITE)
    else:
        canvas.fill(rounded_rect(10.0 * s, 10.0 * s, 13.2 * s, 13.2 * s, 0.4 * s), WHITE)
    return canvas


def app_icon(size):
    canvas = Canvas(size, size)
    draw_mark(canvas, 0, 0, size)
    return canvas


def apply_icon(size):
    s = scaled(size)
    canvas = Canvas(size, size)
    canvas.fill(stroke([(2.8 * s, 8.6 * s), (6.3 * s, 12.2 * s), (13.4 * s, 3.8 * s)], 3.4 * s), (30, 110, 55))
    canvas.fill(stroke([(2.8 * s, 8.6 * s), (6.3 * s, 12.2 * s), (13.4 * s, 3.8 * s)], 2.2 * s), GREEN)
    return canvas


def refresh_icon(size):
    """A clockwise circular arrow with its head at the top."""
    s = scaled(size)
    canvas = Canvas(size, size)
    cx, cy, r, end = 8 * s, 8.6 * s, 5.0 * s, 262
    canvas.fill(arc(cx, cy, r, 2.3 * s, 20, end), BLUE)
    radial = (math.cos(math.radians(end)), math.sin(math.radians(end)))
    ahead = (-radial[1], radial[0])
    ex, ey = cx + r * radial[0], cy + r * radial[1]
    canvas.fill(polygon([(ex + ahead[0] * 3.6 * s, ey + ahead[1] * 3.6 * s),
                         (ex + radial[0] * 3.2 * s - ahead[0] * 0.6 * s, ey + radial[1] * 3.2 * s - ahead[1] * 0.6 * s),
                         (ex - radial[0] * 3.2 * s - ahead[0] * 0.6 * s, ey - radial[1] * 3.2 * s - ahead[1] * 0.6 * s)]),
                BLUE)
    return canvas


def hide_icon(size):
    """A window with an arrow pointing down to the tray bar at the lower right."""
    s = scaled(size)
    canvas = Canvas(size, size)
    canvas.fill(rounded_rect(0.5 * s, 1 * s, 11.5 * s, 10 * s, 1.2 * s), STEEL)
    canvas.fill(rounded_rect(1.5 * s, 3.5 * s, 10.5 * s, 9 * s, 0.4 * s), WHITE)
    canvas.fill(rounded_rect(6 * s, 13.5 * s, 15.5 * s, 15.5 * s, 0.8 * s), BLUE)
    arrow = union(stroke([(6.5 * s, 5.5 * s), (10.6 * s, 9.6 * s)], 2.2 * s),
                  polygon([(13.6 * s, 12.6 * s), (8.6 * s, 11.4 * s), (12.4 * s, 7.6 * s)]))
    canvas.fill(grown(arrow, 0.9 * s), WHITE)
    canvas.fill(arrow, ORANGE)
    return canvas


def add_icon(size):
    s = scaled(size)
    canvas = Canvas(size, size)
    canvas.fill(circle(8 * s, 8 * s, 7 * s), GREEN)
    canvas.fill(union(rounded_rect(7 * s, 3.6 * s, 9 * s, 12.4 * s, 0.5 * s),
                      rounded_rect(3.6 * s, 7 * s, 12.4 * s, 9 * s, 0.5 * s)), WHITE)
    return canvas


def edit_icon(size):
    """A pencil lying from the lower left to the upper right."""
    s = scaled(size)
    canvas = Canvas(size, size)
    canvas.fill(polygon([(5.2 * s, 14.0 * s), (2.0 * s, 10.8 * s), (10.4 * s, 2.4 * s), (13.6 * s, 5.6 * s)]), ORANGE)
    canvas.fill(stroke([(3.6 * s, 12.4 * s), (12.0 * s, 4.0 * s)], 0.8 * s), (204, 110, 24))
    canvas.fill(polygon([(10.4 * s, 2.4 * s), (13.6 * s, 5.6 * s), (15.0 * s, 4.2 * s), (11.8 * s, 1.0 * s)]), RED)
    canvas.fill(polygon([(2.0 * s, 10.8 * s), (5.2 * s, 14.0 * s), (0.6 * s, 15.4 * s)]), (236, 210, 170))
    canvas.fill(polygon([(1.2 * s, 13.4 * s), (2.6 * s, 14.8 * s), (0.6 * s, 15.4 * s)]), STEEL)
    return canvas


def delete_icon(size):
    s = scaled(size)
    canvas = Canvas(size, size)
    canvas.fill(circle(8 * s, 8 * s, 7 * s), RED)
    canvas.fill(union(stroke([(5.2 * s, 5.2 * s), (10.8 * s, 10.8 * s)], 2 * s),
                      stroke([(10.8 * s, 5.2 * s), (5.2 * s, 10.8 * s)], 2 * s)), WHITE)
    return canvas


def draw_globe(canvas, cx, cy, r):
    """A globe: a blue disc with white meridians and, when it is large enough, two parallels."""
    canvas.fill(circle(cx, cy, r), vertical(SKY, BLUE, cy - r, cy + r))
    line = max(1.0, r / 8)
    lines = [ring(cx, cy, r - line / 2, line), ellipse_ring(cx, cy, r * 0.45, r - line / 2, line),
             stroke([(cx, cy - r), (cx, cy + r)], line), stroke([(cx - r, cy), (cx + r, cy)], line)]
    if r >= 8:
        for dy in (-r * 0.52, r * 0.52):
            width = math.sqrt(r * r - dy * dy)
            lines.append(stroke([(cx - width, cy + dy), (cx + width, cy + dy)], line))
    canvas.fill(intersect(union(*lines), circle(cx, cy, r)), WHITE, 0.85)


def update_icon(size):
    s = scaled(size)
    canvas = Canvas(size, size)
    draw_globe(canvas, 7.2 * s, 7.2 * s, 6.6 * s)
    canvas.fill(circle(11.6 * s, 11.6 * s, 4.4 * s), WHITE)
    canvas.fill(circle(11.6 * s, 11.6 * s, 3.6 * s), GREEN)
    canvas.fill(union(rounded_rect(10.9 * s, 9.0 * s, 12.3 * s, 12.4 * s, 0.2 * s),
                      polygon([(9.6 * s, 11.6 * s), (13.6 * s, 11.6 * s), (11.6 * s, 14.0 * s)])), WHITE)
    return canvas


def note_shape(s):
    """Two joined eighth notes in the lower right of a 16-unit square."""
    return union(circle(9.9 * s, 13.6 * s, 1.7 * s), circle(13.9 * s, 12.6 * s, 1.7 * s),
                 stroke([(11.4 * s, 13.4 * s), (11.4 * s, 8.2 * s)], 0.9 * s),
                 stroke([(15.4 * s, 12.4 * s), (15.4 * s, 7.2 * s)], 0.9 * s),
                 polygon([(10.95 * s, 8.0 * s), (15.85 * s, 7.0 * s), (15.85 * s, 8.6 * s), (10.95 * s, 9.6 * s)]))


def about_icon(size):
    s = scaled(size)
    canvas = Canvas(size, size)
    draw_mark(canvas, 0, 0, size * 13 / 16)
    note = note_shape(s)
    canvas.fill(grown(note, 1.0 * s), WHITE)
    canvas.fill(note, ORANGE)
    return canvas


def draw_server(canvas, x, y, size, lit):
    """A server cabinet with three drive bays; their lights burn green when it runs."""
    s = size / 64.0
    canvas.fill(rounded_rect(x + 14 * s, y + 4 * s, x + 50 * s, y + 60 * s, 4 * s),
                vertical((96, 110, 132), (48, 58, 76), y + 4 * s, y + 60 * s))
    canvas.fill(rounded_rect(x + 16 * s, y + 6 * s, x + 48 * s, y + 10 * s, 2 * s), (130, 144, 166))
    for row in range(3):
        top = y + (13 + row * 12) * s
        canvas.fill(rounded_rect(x + 18 * s, top, x + 46 * s, top + 9 * s, 1.5 * s), (34, 42, 56))
        canvas.fill(rounded_rect(x + 21 * s, top + 3.5 * s, x + 34 * s, top + 5.5 * s, 1 * s), (90, 100, 118))
        canvas.fill(circle(x + 41 * s, top + 4.5 * s, 1.8 * s), GREEN if lit else (96, 104, 118))
    canvas.fill(circle(x + 32 * s, y + 52 * s, 2.2 * s), (130, 144, 166))


def state_picture(size, running):
    """The server with a play or stop badge, kept 4 pixels (of 64) off the edges for a button's frame."""
    s = size / 64.0 * 0.875
    o = size / 64.0 * 4

    def at(x, y):
        return o + x * s, o + y * s
    canvas = Canvas(size, size)
    draw_server(canvas, o - 6 * s, o, size * 0.875, running)
    cx, cy = at(46, 46)
    canvas.fill(circle(cx, cy, 15 * s), WHITE)
    if running:
        canvas.fill(circle(cx, cy, 12.5 * s), vertical((92, 200, 118), GREEN, cy - 12 * s, cy + 12 * s))
        canvas.fill(polygon([at(41.5, 39), at(54, 46), at(41.5, 53)]), WHITE)
    else:
        canvas.fill(circle(cx, cy, 12.5 * s), vertical((236, 110, 100), RED, cy - 12 * s, cy + 12 * s))
        canvas.fill(rounded_rect(*at(40, 40), *at(52, 52), 1.5 * s), WHITE)
    return canvas


def wizard_header(size):
    s = size / 48.0
    canvas = Canvas(size, size)
    canvas.fill(rounded_rect(4 * s, 6 * s, 38 * s, 40 * s, 3 * s), vertical((250, 252, 255), (222, 232, 246), 6 * s, 40 * s))
    canvas.fill(subtract(rounded_rect(4 * s, 6 * s, 38 * s, 40 * s, 3 * s),
                         rounded_rect(5.5 * s, 7.5 * s, 36.5 * s, 38.5 * s, 1.8 * s)), STEEL)
    canvas.fill(rounded_rect(5 * s, 7 * s, 37 * s, 13 * s, 2 * s), BLUE)
    for i, colour in enumerate((RED, ORANGE, GREEN)):
        canvas.fill(circle((9 + i * 4) * s, 10 * s, 1.3 * s), colour)
    draw_globe(canvas, 21 * s, 26 * s, 10 * s)
    canvas.fill(circle(36 * s, 36 * s, 10 * s), WHITE)
    canvas.fill(circle(36 * s, 36 * s, 8.5 * s), GREEN)
    canvas.fill(union(rounded_rect(34.5 * s, 30.5 * s, 37.5 * s, 41.5 * s, 0.6 * s),
                      rounded_rect(30.5 * s, 34.5 * s, 41.5 * s, 37.5 * s, 0.6 * s)), WHITE)
    return canvas


# ---------------------------------------------------------------- large pictures

def banner():
    width, height = 469, 71
    canvas = Canvas(width, height)
    canvas.fill_all(lambda x, y: mix(WHITE, PALE, x / width))
    for i, r in enumerate((30, 52, 74, 96)):
        canvas.fill(ring(430, 92, r, 2.0), SKY, 0.22 - i * 0.03)
    for cx, cy, r in ((318, 18, 2.6), (362, 30, 3.2), (404, 14, 2.4), (446, 34, 2.8)):
        canvas.fill(circle(cx, cy, r), SKY, 0.45)
    canvas.fill(stroke([(318, 18), (362, 30), (404, 14), (446, 34)], 1.2), SKY, 0.35)
    draw_mark(canvas, 12, 9, 50)
    end = draw_word(canvas, 78, 50, 21, 5.2, NAVY)
    canvas.fill(rounded_rect(76, 56, end + 2, 58, 1), ORANGE)
    canvas.fill(Shape(lambda x, y: -1.0, (0, height - 3, width, height)), vertical(SKY, BLUE, height - 3, height))
    return canvas


def background():
    width, height = 475, 402
    canvas = Canvas(width, height)
    canvas.fill_all(vertical((236, 243, 251), (252, 253, 255), 0, height))
    return canvas


def wizard_side(finish):
    width, height = 164, 303
    canvas = Canvas(width, height)
    canvas.fill_all(vertical((40, 104, 184), NAVY, 0, height))
    for i, (cx, cy, r) in enumerate(((150, 40, 70), (20, 250, 90), (140, 290, 46))):
        canvas.fill(circle(cx, cy, r), WHITE, 0.06 + 0.02 * i)
    canvas.fill(ring(82, 100, 58, 1.2), WHITE, 0.18)
    canvas.fill(ring(82, 100, 70, 1.0), WHITE, 0.10)
    draw_mark(canvas, 50, 68, 64)
    left = (width - word_strokes(0, 0, 16, 4.2)[1]) / 2
    end = draw_word(canvas, left, 214, 16, 4.2, WHITE)
    canvas.fill(rounded_rect(left - 2, 221, end + 2, 223, 1), ORANGE)
    if finish:
        canvas.fill(circle(110, 124, 17), WHITE)
        canvas.fill(circle(110, 124, 14.5), GREEN)
        canvas.fill(stroke([(103, 124.5), (108.2, 129.5), (117.5, 118.5)], 3.4), WHITE)
    else:
        canvas.fill(circle(110, 124, 17), WHITE)
        canvas.fill(circle(110, 124, 14.5), ORANGE)
        canvas.fill(union(rounded_rect(108.5, 116, 111.5, 132, 0.6), rounded_rect(102, 122.5, 118, 125.5, 0.6)),
                    WHITE)
    return canvas


# ---------------------------------------------------------------- the glyph sheet

GLYPH_ROWS = {"normal": 0, "hot": 13, "pressed": 26, "disabled": 39}
TICKED_OFFSET = 52


def glyph_colours(state):
    if state == "disabled":
        return {"frame": (176, 180, 186), "face": (240, 240, 240), "mark": (166, 170, 176)}
    if state == "hot":
        return {"frame": BLUE, "face": (236, 244, 253), "mark": NAVY}
    if state == "pressed":
        return {"frame": NAVY, "face": (206, 224, 246), "mark": NAVY}
    return {"frame": (112, 122, 136), "face": WHITE, "mark": NAVY}


CHECK_TICK = [(3, 5), (5, 7), (9, 3)]  # the tick's pixels run along these corners


def draw_check_glyph(sheet, left, top, state, ticked):
    colours = glyph_colours(state)
    for y in range(13):
        for x in range(13):
            edge = x in (0, 12) or y in (0, 12)
            sheet.put(left + x, top + y, colours["frame"] if edge else colours["face"])
    if ticked:
        (ax, ay), (bx, by), (cx, cy) = CHECK_TICK
        points = [(ax + i, ay + i) for i in range(bx - ax + 1)] + [(bx + i, by - i) for i in range(1, cx - bx + 1)]
        for x, y in points:
            for dy in (0, 1, 2):
                sheet.put(left + x, top + y + dy, colours["mark"])


RADIO = [
    "....OOOOO....",
    "..OOFFFFFOO..",
    ".OFFFFFFFFFO.",
    ".OFFFFFFFFFO.",
    "OFFFFFFFFFFFO",
    "OFFFFFFFFFFFO",
    "OFFFFFFFFFFFO",
    "OFFFFFFFFFFFO",
    "OFFFFFFFFFFFO",
    ".OFFFFFFFFFO.",
    ".OFFFFFFFFFO.",
    "..OOFFFFFOO..",
    "....OOOOO....",
]
RADIO_DOT = [
    ".............",
    ".............",
    ".............",
    ".............",
    ".....MMM.....",
    "....MMMMM....",
    "....MMMMM....",
    "....MMMMM....",
    ".....MMM.....",
    ".............",
    ".............",
    ".............",
    ".............",
]


def draw_radio_glyph(sheet, left, top, state, ticked):
    colours = glyph_colours(state)
    for y in range(13):
        for x in range(13):
            cell = RADIO_DOT[y][x] if ticked and RADIO_DOT[y][x] != "." else RADIO[y][x]
            if cell == "O":
                sheet.put(left + x, top + y, colours["frame"])
            elif cell == "F":
                sheet.put(left + x, top + y, colours["face"])
            elif cell == "M":
                sheet.put(left + x, top + y, colours["mark"])


def glyph_sheet():
    sheet = Canvas(72, 198, MAGENTA)
    for ticked in (False, True):
        for state, row in GLYPH_ROWS.items():
            top = row + (TICKED_OFFSET if ticked else 0)
            draw_check_glyph(sheet, 0, top, state, ticked)
            draw_radio_glyph(sheet, 32, top, state, ticked)
    return sheet


# ---------------------------------------------------------------- file formats

def bmp24(canvas, backdrop=WHITE):
    """A bottom-up 24-bit Windows bitmap file; transparent parts are composed over the backdrop."""
    flat = canvas.flattened(backdrop)
    stride = (canvas.width * 3 + 3) & ~3
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b, _ = flat.rgba(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + b"\0" * (stride - len(row)))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return header + info + bits


def icon_image(canvas):
    """One icon image: a 32-bit bottom-up DIB with alpha, then its AND mask (set where fully transparent)."""
    width, height = canvas.width, canvas.height
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for y in range(height - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = canvas.rgba(x, y)
            if a == 0:
                r = g = b = 0
                row[x // 8] |= 0x80 >> (x % 8)
            colour += bytes((b, g, r, a))
        mask += row
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return info + bytes(colour) + bytes(mask)


def ico(canvases):
    images = [icon_image(c) for c in canvases]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        directory += struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256, 0, 0, 1, 32,
                                 len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


# ---------------------------------------------------------------- the tune

TICKS = 480  # per quarter note
NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    """MIDI note number of a name such as "C5" (C5 is 72 here: middle C is C4 = 60)."""
    return 12 * (int(name[1:]) + 1) + NOTE[name[0]]


# (note or "-" for a rest, length in eighths); eight bars of 4/4.
MELODY = [
    ("C5", 1), ("E5", 1), ("G5", 2), ("A5", 2), ("G5", 2),
    ("F5", 2), ("E5", 1), ("D5", 1), ("E5", 4),
    ("A4", 1), ("C5", 1), ("F5", 2), ("E5", 2), ("D5", 2),
    ("G4", 2), ("B4", 2), ("D5", 4),
    ("C5", 1), ("E5", 1), ("G5", 2), ("C6", 2), ("B5", 2),
    ("A5", 2), ("G5", 1), ("F5", 1), ("G5", 4),
    ("F5", 1), ("E5", 1), ("D5", 2), ("G5", 2), ("B4", 2),
    ("C5", 6), ("-", 2),
]
BASS = [
    ("C3", 4), ("G2", 4), ("A2", 4), ("E2", 4), ("F2", 4), ("D3", 4), ("G2", 4), ("B2", 4),
    ("C3", 4), ("E3", 4), ("F2", 4), ("C3", 4), ("D3", 4), ("G2", 4), ("C3", 6), ("-", 2),
]


def voice_events(notes, channel, velocity):
    events = []
    tick = 0
    for name, eighths in notes:
        length = eighths * TICKS // 2
        if name != "-":
            events.append((tick, 1, bytes((0x90 | channel, pitch(name), velocity))))
            events.append((tick + length - 24, 0, bytes((0x80 | channel, pitch(name), 0))))
        tick += length
    return events, tick


def midi_tune():
    melody, end = voice_events(MELODY, 0, 92)
    bass, bass_end = voice_events(BASS, 1, 70)
    assert end == bass_end == 8 * 4 * TICKS
    setup = [
        (0, 0, b"\xff\x03" + variable_length(5) + b"Varne"),
        (0, 0, b"\xff\x51\x03" + struct.pack(">I", 500000)[1:]),  # 120 quarter notes a minute
        (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"),  # 4/4
        (0, 0, bytes((0xC0, 10))),  # melody: music box
        (0, 0, bytes((0xC1, 32))),  # bass: acoustic bass
    ]
    events = sorted(setup + melody + bass, key=lambda e: (e[0], e[1]))
    events.append((end, 2, b"\xff\x2f\x00"))
    track = bytearray()
    now = 0
    for tick, _, data in events:
        track += variable_length(tick - now) + data
        now = tick
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) +
            b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


# ---------------------------------------------------------------- output

def icon_set(draw, sizes):
    return ico([draw(size) for size in sizes])


def files():
    small = (16, 32)
    return {
        "app.ico": icon_set(app_icon, (16, 32, 48)),
        "banner.bmp": bmp24(banner()),
        "background.bmp": bmp24(background()),
        "state_running.ico": icon_set(lambda n: state_picture(n, True), (64, 48, 32)),
        "state_stopped.ico": icon_set(lambda n: state_picture(n, False), (64, 48, 32)),
        "state_running.bmp": bmp24(state_picture(64, True)),
        "state_stopped.bmp": bmp24(state_picture(64, False)),
        "tray_stopped.ico": icon_set(lambda n: tray_icon(n, False), small),
        "tray_running.ico": icon_set(lambda n: tray_icon(n, True), small),
        "btn_apply.ico": icon_set(apply_icon, small),
        "btn_refresh.ico": icon_set(refresh_icon, small),
        "btn_hide.ico": icon_set(hide_icon, small),
        "btn_add.ico": icon_set(add_icon, small),
        "btn_edit.ico": icon_set(edit_icon, small),
        "btn_delete.ico": icon_set(delete_icon, small),
        "update.ico": icon_set(update_icon, (32, 16, 48)),
        "about.ico": icon_set(about_icon, (32, 16, 48)),
        "glyph_sheet.bmp": bmp24(glyph_sheet()),
        "wizard_welcome.bmp": bmp24(wizard_side(False)),
        "wizard_finish.bmp": bmp24(wizard_side(True)),
        "wizard_header.ico": icon_set(wizard_header, (48,)),
        "about_tune.mid": midi_tune(),
    }


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
