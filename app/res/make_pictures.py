#!/usr/bin/env python3
"""Draws the demo's pictures: start.bmp (red = transparent), app.ico and PNG previews.

Standard library only so the pictures can be rebuilt anywhere; output is
deterministic (no randomness, no timestamps), so reruns give identical bytes.
Run from anywhere: files are written next to this script.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The program keys out this exact colour, so no drawn pixel may equal it.
KEY_RED = (255, 0, 0)

# The scene is laid out once in these units (the size of start.bmp) and
# mapped onto every target, so bitmap and icon always show the same drawing.
DESIGN_W, DESIGN_H = 77, 71


# --------------------------------------------------------------------------
# Geometry: signed distances (negative inside), in target pixel units.

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
    ex, ey = px - ax - t * dx, py - ay - t * dy
    return math.sqrt(ex * ex + ey * ey)


def poly_sdf(pts):
    """Convex or concave polygon; rounding comes from subtracting a radius."""
    n = len(pts)
    edges = [(pts[i], pts[(i + 1) % n]) for i in range(n)]

    def f(x, y):
        d = min(seg_dist(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y):
                if x < ax + (y - ay) * (bx - ax) / (by - ay):
                    inside = not inside
        return -d if inside else d
    return f


def rounded(sdf, r):
    return lambda x, y: sdf(x, y) - r


def capsule(ax, ay, bx, by, r):
    return lambda x, y: seg_dist(x, y, ax, ay, bx, by) - r


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry, angle=0.0):
    c, s = math.cos(angle), math.sin(angle)

    def f(x, y):
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        # Scaled radial distance is only approximate, which is fine for fills.
        return (math.hypot(u / rx, v / ry) - 1.0) * min(rx, ry)
    return f


def intersect(*fs):
    return lambda x, y: max(f(x, y) for f in fs)


def shell(sdf, width):
    """Band just inside an outline; used for edges and bevels."""
    return lambda x, y: max(sdf(x, y), -sdf(x, y) - width)


def bilerp(q, u, v):
    """Point at (u, v) of a quad given TL, TR, BR, BL: keeps insets foreshortened like the slab."""
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = q
    tx, ty = x0 + (x1 - x0) * u, y0 + (y1 - y0) * u
    bx, by = x3 + (x2 - x3) * u, y3 + (y2 - y3) * u
    return (tx + (bx - tx) * v, ty + (by - ty) * v)


def lerp_col(c0, c1, t):
    t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def vgrad(c0, c1, y0, y1):
    return lambda x, y: lerp_col(c0, c1, (y - y0) / (y1 - y0))


def axis_grad(c0, c1, ax, ay, bx, by):
    """Colour varying across a direction (e.g. across a pen barrel)."""
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    return lambda x, y: lerp_col(c0, c1, ((x - ax) * dx + (y - ay) * dy) / l2)


# --------------------------------------------------------------------------
# Supersampled canvas: shapes are hard-edged per subsample, the average
# gives the anti-aliasing.

class Canvas:
    def __init__(self, w, h, ss):
        self.w, self.h, self.ss = w, h, ss
        n = w * ss * h * ss
        # Premultiplied colour, so averaging subsamples is correct.
        self.r = [0.0] * n
        self.g = [0.0] * n
        self.b = [0.0] * n
        self.a = [0.0] * n

    def draw(self, sdf, colour, bbox, alpha=1.0, atop=False):
        """atop=True paints only over what is already there (shadows on the tablet)."""
        ss = self.ss
        W, H = self.w * ss, self.h * ss
        x0 = max(0, int(math.floor(bbox[0] * ss)))
        y0 = max(0, int(math.floor(bbox[1] * ss)))
        x1 = min(W, int(math.ceil(bbox[2] * ss)) + 1)
        y1 = min(H, int(math.ceil(bbox[3] * ss)) + 1)
        const = None if callable(colour) else colour
        R, G, B, A = self.r, self.g, self.b, self.a
        for j in range(y0, y1):
            y = (j + 0.5) / ss
            row = j * W
            for i in range(x0, x1):
                x = (i + 0.5) / ss
                if sdf(x, y) > 0.0:
                    continue
                k = row + i
                c = const or colour(x, y)
                sa = alpha * (A[k] if atop else 1.0)
                if sa <= 0.0:
                    continue
                inv = 1.0 - sa
                R[k] = c[0] * sa + R[k] * inv
                G[k] = c[1] * sa + G[k] * inv
                B[k] = c[2] * sa + B[k] * inv
                if not atop:
                    A[k] = sa + A[k] * inv

    def resolve(self):
        """Average subsamples into straight-alpha RGBA rows of ints."""
        ss, W = self.ss, self.w * self.ss
        n = ss * ss
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0.0
                for j in range(ss):
                    base = (y * ss + j) * W + x * ss
                    for i in range(ss):
                        k = base + i
                        r += self.r[k]
                        g += self.g[k]
                        b += self.b[k]
                        a += self.a[k]
                if a > 0.0:
                    px = (r / a, g / a, b / a, a / n)
                else:
                    px = (0.0, 0.0, 0.0, 0.0)
                row.append(tuple(max(0, min(255, int(round(v * (255 if i == 3 else 1)))))
                                 for i, v in enumerate(px)))
            out.append(row)
        return out


# --------------------------------------------------------------------------
# The drawing itself.

TABLET_TOP = (236, 237, 239)
TABLET_BOTTOM = (196, 199, 204)
TABLET_EDGE = (118, 122, 130)
TABLET_SIDE_TOP = (150, 154, 161)
TABLET_SIDE_BOTTOM = (96, 100, 108)
ACTIVE_RIM = (150, 155, 163)
ACTIVE = (252, 252, 252)
KEY = (92, 96, 104)
BARREL_LIGHT = (104, 108, 116)
BARREL_DARK = (28, 29, 33)
GRIP_LIGHT = (206, 210, 216)
GRIP_DARK = (132, 137, 145)
TIP_CONE = (70, 72, 78)
NIB = (20, 20, 22)
PUCK_LIGHT = (112, 117, 126)
PUCK_DARK = (44, 46, 52)
PUCK_BUTTON = (176, 181, 189)
LENS = (196, 230, 240)
LENS_RIM = (24, 25, 28)
CROSS = (20, 20, 22)
SHADOW = (40, 44, 60)


def draw_scene(cv, ox, oy, k, detail=2, pen_scale=1.0, puck_scale=1.0):
    """Paint the tablet, pen and puck, design units mapped by p*k + offset.

    detail: 2 = full, 1 = icon sized (drops the finest bits), 0 = tiny icon.
    """
    def P(x, y):
        return (ox + x * k, oy + y * k)

    def L(v, least=0.0):
        # Lengths shrink with the picture but thin strokes must stay visible.
        return max(v * k, least)

    def bb(points, pad):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)

    # Tablet slab: the back edge is shorter than the front one (foreshortening)
    # and the whole slab is turned a little, so it reads as lying at an angle.
    core = [P(13, 19), P(58, 11), P(70, 40), P(8, 52)]
    rad = L(4.0, 1.2)
    thick = L(4.0, 1.0)
    top = rounded(poly_sdf(core), rad)
    box = bb(core, rad + thick + 1)

    # Side wall: the top face extruded downwards, shaded darker to the bottom.
    steps = max(2, int(thick * cv.ss))
    side_col = vgrad(TABLET_SIDE_TOP, TABLET_SIDE_BOTTOM, core[0][1], core[3][1] + rad + thick)
    for s in range(steps, 0, -1):
        d = thick * s / steps
        shifted = [(x, y + d) for x, y in core]
        cv.draw(rounded(poly_sdf(shifted), rad), side_col, box)
    cv.draw(top, vgrad(TABLET_TOP, TABLET_BOTTOM, core[1][1] - rad, core[3][1] + rad), box)
    cv.draw(shell(top, L(0.9, 0.6)), TABLET_EDGE, box)

    # White active area, inset towards the right so express keys fit at the left.
    act = [bilerp(core, u, v) for u, v in ((0.20, 0.06), (0.97, 0.06), (0.97, 0.94), (0.20, 0.94))]
    act_r = L(1.5, 0.5)
    act_sdf = rounded(poly_sdf(act), act_r)
    cv.draw(act_sdf, ACTIVE_RIM, bb(act, 2))
    inner = rounded(poly_sdf(act), act_r - L(1.0, 0.55))
    cv.draw(inner, ACTIVE, bb(act, 2))

    if detail >= 1:
        nkeys = 4 if detail >= 2 else 3
        for i in range(nkeys):
            v = 0.22 + 0.56 * i / (nkeys - 1)
            cx, cy = bilerp(core, 0.085, v)
            cv.draw(ellipse(cx, cy, L(1.9, 0.8), L(1.3, 0.6), -0.17), KEY, bb([(cx, cy)], L(1.9, 0.8) + 1))

    # Pen across the upper right, tail off to the top right, tip on the active area.
    tail = P(73.0, 4.5)
    tip = P(41.0, 30.0)
    dx, dy = tip[0] - tail[0], tip[1] - tail[1]
    plen = math.hypot(dx, dy)
    ux, uy = dx / plen, dy / plen          # along the pen, towards the tip
    nx, ny = -uy, ux                        # across the pen (for shading)
    pr = L(2.6 * pen_scale, 0.9)

    def along(t):
        return (tail[0] + dx * t, tail[1] + dy * t)

    pen_pts = [tail, tip]
    pen_box = bb(pen_pts, pr + 2)

    # Soft shadow on the tablet only, offset down-left as if lit from top right.
    sh = L(2.2, 0.7)
    if detail >= 1:
        g0, g1 = along(0.0), along(0.84)
        cv.draw(capsule(g0[0] - sh, g0[1] + sh * 1.3, g1[0] - sh, g1[1] + sh * 1.3, pr * 0.9),
                SHADOW, bb([g0, g1], pr + sh * 2 + 2), alpha=0.28, atop=True)

    shade = axis_grad(BARREL_LIGHT, BARREL_DARK,
                      tail[0] + nx * pr, tail[1] + ny * pr, tail[0] - nx * pr, tail[1] - ny * pr)
    b0, b1 = along(0.0), along(0.60)
    cv.draw(capsule(b0[0] + ux * pr, b0[1] + uy * pr, b1[0], b1[1], pr), shade, pen_box)
    if detail >= 2:
        # Eraser end ring and a side switch make the barrel read as a stylus.
        r0 = along(0.10)
        cv.draw(capsule(r0[0], r0[1], r0[0] + ux * L(0.5), r0[1] + uy * L(0.5), pr + 0.05),
                (150, 154, 162), pen_box)
        s0, s1 = along(0.52), along(0.58)
        cv.draw(capsule(s0[0] + nx * pr * 0.75, s0[1] + ny * pr * 0.75,
                        s1[0] + nx * pr * 0.75, s1[1] + ny * pr * 0.75, L(0.7, 0.5)),
                (170, 174, 182), pen_box)
    # Lighter rubber grip.
    gshade = axis_grad(GRIP_LIGHT, GRIP_DARK,
                       tail[0] + nx * pr, tail[1] + ny * pr, tail[0] - nx * pr, tail[1] - ny * pr)
    g0, g1 = along(0.60), along(0.84)
    cv.draw(capsule(g0[0], g0[1], g1[0], g1[1], pr * 1.02), gshade, pen_box)
    # Conical tip narrowing to a point, with a dark nib.
    c0 = along(0.84)
    cone = poly_sdf([(c0[0] + nx * pr, c0[1] + ny * pr), tip, (c0[0] - nx * pr, c0[1] - ny * pr)])
    cv.draw(cone, TIP_CONE, pen_box)
    if detail >= 1:
        n0 = along(0.95)
        cv.draw(poly_sdf([(n0[0] + nx * pr * 0.35, n0[1] + ny * pr * 0.35), tip,
                          (n0[0] - nx * pr * 0.35, n0[1] - ny * pr * 0.35)]), NIB, pen_box)
    if detail >= 2:
        # Highlight streak down the barrel.
        h0, h1 = along(0.05), along(0.57)
        off = pr * 0.45
        cv.draw(capsule(h0[0] + nx * off, h0[1] + ny * off, h1[0] + nx * off, h1[1] + ny * off,
                        L(0.45, 0.35)), (150, 154, 164), pen_box, alpha=0.8)

    # Puck at the lower left: a mouse-like body whose nose holds the
    # crosshair lens, turned so the lens points into the tablet.
    if detail >= 1:
        ang = 0.62
        ca, sa = math.cos(ang), math.sin(ang)
        pcx, pcy = P(15.0, 56.0)
        pk = k * puck_scale

        def Q(u, v):
            # Puck-local units (v grows towards the back) to target coordinates.
            return (pcx + (u * ca - v * sa) * pk, pcy + (u * sa + v * ca) * pk)

        def M(v, least=0.0):
            return max(v * pk, least)

        bc = Q(0.0, 2.0)
        nose = Q(0.0, -5.0)
        body_sdf = lambda x, y: min(ellipse(bc[0], bc[1], M(5.6), M(7.6), ang)(x, y),
                                    circle(nose[0], nose[1], M(4.9))(x, y))
        pbox = bb([bc, nose], M(10) + 3)
        if detail >= 2:
            # Shadow onto the tablet, same light as the pen's.
            sx, sy = -sh * 0.7, sh
            cv.draw(lambda x, y: body_sdf(x - sx, y - sy), SHADOW, pbox, alpha=0.3, atop=True)
        cv.draw(body_sdf, axis_grad(PUCK_LIGHT, PUCK_DARK, *Q(-5, -6), *Q(5, 9)), pbox)
        cv.draw(shell(body_sdf, M(0.7, 0.45)), (26, 27, 31), pbox)
        # Palm ridge highlight so the body looks domed.
        if detail >= 2:
            r0, r1 = Q(-1.2, 1.0), Q(-1.2, 6.5)
            cv.draw(capsule(r0[0], r0[1], r1[0], r1[1], M(1.1)), (150, 155, 164), pbox, alpha=0.55)
        # Buttons in an arc behind the lens.
        bsz = M(1.05, 0.5)
        for bu, bv in ((-2.9, -0.4), (0.0, 0.1), (2.9, -0.4)) if detail >= 2 else ((0.0, 0.4),):
            c = Q(bu, bv)
            w = bsz if detail >= 2 else M(3.2, 0.8)
            cv.draw(ellipse(c[0], c[1], w, bsz * 0.85, ang), PUCK_BUTTON, pbox)
        lens_r = M(3.6, 1.6)
        cv.draw(circle(nose[0], nose[1], lens_r + M(0.5, 0.3)), LENS_RIM, pbox)
        cv.draw(circle(nose[0], nose[1], lens_r),
                vgrad((232, 247, 253), (140, 198, 222), nose[1] - lens_r, nose[1] + lens_r), pbox)
        # Upright "+" crosshair: a turned one reads as an "x" at this size.
        cw = M(0.3, 0.28)
        lens = circle(nose[0], nose[1], lens_r)
        cv.draw(intersect(lens, capsule(nose[0] - lens_r, nose[1], nose[0] + lens_r, nose[1], cw)),
                CROSS, pbox)
        cv.draw(intersect(lens, capsule(nose[0], nose[1] - lens_r, nose[0], nose[1] + lens_r, cw)),
                CROSS, pbox)
        if detail >= 2:
            # Glint on the lens glass.
            g = (nose[0] - lens_r * 0.45, nose[1] - lens_r * 0.5)
            cv.draw(circle(g[0], g[1], M(0.8)), (255, 255, 255), pbox, alpha=0.85)


# --------------------------------------------------------------------------
# Targets.

# Start pictures, each drawn at its own size for one display scaling (per
# cent): the program picks one and never stretches it.
START_SCALES = (100, 125, 150, 200)


def scaled_size(percent):
    # Rounded half up, as the program rounds its layout.
    return ((DESIGN_W * percent + 50) // 100, (DESIGN_H * percent + 50) // 100)


def render_start(percent=100):
    w, h = scaled_size(percent)
    k = min(w / DESIGN_W, h / DESIGN_H)
    cv = Canvas(w, h, 6 if percent <= 125 else 4)
    draw_scene(cv, (w - DESIGN_W * k) / 2, (h - DESIGN_H * k) / 2, k, detail=2,
               pen_scale=1.12, puck_scale=1.15)
    rgba = cv.resolve()
    out = []
    for row in rgba:
        line = []
        for r, g, b, a in row:
            # Hard edge against the key colour: blending would make pinkish
            # fringes that the program would not key out.
            if a < 128:
                line.append(KEY_RED)
            else:
                line.append((r, g, b) if (r, g, b) != KEY_RED else (254, 0, 0))
        out.append(line)
    assert out[-1][0] == KEY_RED
    return out


BLUE_TOP = (74, 144, 226)
BLUE_BOTTOM = (24, 82, 170)


def render_icon(size):
    cv = Canvas(size, size, 8 if size <= 32 else 6)
    m = max(0.5, size / 32.0)
    rad = size * 0.2
    inset = m
    back = rounded(poly_sdf([(inset + rad, inset + rad), (size - inset - rad, inset + rad),
                             (size - inset - rad, size - inset - rad),
                             (inset + rad, size - inset - rad)]), rad)
    cv.draw(back, vgrad(BLUE_TOP, BLUE_BOTTOM, 0, size), (0, 0, size, size))
    # A faint darker rim keeps the square crisp on light backgrounds.
    cv.draw(shell(back, max(0.6, size / 40.0)), (18, 60, 130), (0, 0, size, size), alpha=0.8)
    if size <= 16:
        k = (size - 2.6) / 66.0
        draw_scene(cv, 1.0 - 4.0 * k, 1.6, k, detail=0, pen_scale=1.4)
    else:
        k = (size - 2 * m - 2.0) / 68.0
        draw_scene(cv, m + 1.0 - 4.0 * k, m + 2.3 - 3.0 * k, k, detail=1, pen_scale=1.25, puck_scale=1.15)
    return cv.resolve()


# --------------------------------------------------------------------------
# File writers.

def write_bmp(path, rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):                 # BMP stores the bottom row first
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def ico_image(rows):
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    # AND mask: 1 = transparent; rows padded to 32 bits. Old renderers use it.
    and_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(and_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    # Height is doubled: ICO counts the XOR image and the AND mask together.
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def write_ico(path, images):
    images = sorted(images, key=len)
    blobs = [ico_image(rows) for rows in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for rows, blob in zip(images, blobs):
        s = len(rows)
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


def write_png(path, rows, scale=1):
    """rows of RGB or RGBA tuples, enlarged by nearest neighbour."""
    h, w = len(rows), len(rows[0])
    channels = len(rows[0][0])
    raw = bytearray()
    for row in rows:
        line = bytearray()
        for px in row:
            line += bytes(px) * scale
        for _ in range(scale):
            raw += b"\0" + line
    colour_type = 6 if channels == 4 else 2

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", w * scale, h * scale, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    for percent in START_SCALES:
        start = render_start(percent)
        name = "start.bmp" if percent == 100 else "start_%d.bmp" % percent
        write_bmp(os.path.join(HERE, name), start)
        if percent == 100:
            write_png(os.path.join(HERE, "start_preview.png"), start, 6)

    # 16 and 32 pixels at 100, 125, 150 and 200 per cent, and 48.
    icons = {s: render_icon(s) for s in (16, 20, 24, 32, 40, 48, 64)}
    write_ico(os.path.join(HERE, "app.ico"), list(icons.values()))
    write_png(os.path.join(HERE, "icon_preview.png"), icons[32], 6)


if __name__ == "__main__":
    main()
