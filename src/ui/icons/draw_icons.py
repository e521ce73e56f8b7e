#!/usr/bin/env python3
"""Draws Tessaly's pictures as XPM files beside this script. Run it once after changing a drawing."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16-colour palette the pictures keep to, plus "None" for the tool pictures' transparency.
PALETTE = {
    ' ': 'None', 'k': '#000000', 'm': '#800000', 'g': '#008000', 'o': '#808000',
    'n': '#000080', 'p': '#800080', 't': '#008080', 's': '#C0C0C0', 'd': '#808080',
    'r': '#FF0000', 'l': '#00FF00', 'y': '#FFFF00', 'b': '#0000FF', 'M': '#FF00FF',
    'c': '#00FFFF', 'w': '#FFFFFF',
}


class Canvas:
    """A square of pixels drawn in the coordinates of its base size.

    At scale 2 or 3 the shapes are worked out again at the finer grid: outlines stay one pixel
    thin, discs, rings and slanted lines follow their true edges, so the picture is a drawing of
    its own and not the base picture with each pixel doubled.
    """

    def __init__(self, size, background=' ', scale=1):
        self.scale = scale
        self.size = size * scale
        self.px = [[background] * self.size for _ in range(self.size)]

    def dot(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def set(self, x, y, c):
        s = self.scale
        for dy in range(s):
            for dx in range(s):
                self.dot(x * s + dx, y * s + dy, c)

    def rect(self, x0, y0, x1, y1, c):
        s = self.scale
        for y in range(y0 * s, (y1 + 1) * s):
            for x in range(x0 * s, (x1 + 1) * s):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        s = self.scale
        X0, Y0, X1, Y1 = x0 * s, y0 * s, (x1 + 1) * s - 1, (y1 + 1) * s - 1
        for x in range(X0, X1 + 1):
            self.dot(x, Y0, c)
            self.dot(x, Y1, c)
        for y in range(Y0, Y1 + 1):
            self.dot(X0, y, c)
            self.dot(X1, y, c)

    def disc(self, cx, cy, r, fill, shade=None):
        s = self.scale
        cx, cy, r = cx * s, cy * s, r * s
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r:
                    # light from the upper left: the lower right rim is shaded
                    lit = (x + 0.5 - cx) + (y + 0.5 - cy)
                    self.dot(x, y, shade if shade and (d > r - 1.2 * s and lit > 0 or lit > r * 0.9) else fill)

    def shape(self, inside, c):
        """Fills the pixels whose middle, in base coordinates, lies inside the shape."""
        s = self.scale
        for y in range(self.size):
            for x in range(self.size):
                if inside((x + 0.5) / s, (y + 0.5) / s):
                    self.dot(x, y, c)

    def ring(self, cx, cy, r0, r1, c):
        s = self.scale
        for y in range(self.size):
            for x in range(self.size):
                if r0 * s <= math.hypot(x + 0.5 - cx * s, y + 0.5 - cy * s) <= r1 * s:
                    self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        s = self.scale
        # the stroke keeps its base thickness; its steps are those of the finer grid
        X0, Y0, X1, Y1 = (v * s for v in (x0, y0, x1, y1))
        w = width * s
        steps = int(max(abs(X1 - X0), abs(Y1 - Y0)) * 2) + 1
        for i in range(steps + 1):
            x = X0 + (X1 - X0) * i / steps
            y = Y0 + (Y1 - Y0) * i / steps
            for dx in range(w):
                for dy in range(w):
                    self.dot(round(x) + dx, round(y) + dy, c)

    def rotated(self, quarter_turns):
        out = Canvas(self.size)
        n = self.size - 1
        for y in range(self.size):
            for x in range(self.size):
                tx, ty = x, y
                for _ in range(quarter_turns % 4):
                    tx, ty = n - ty, tx
                out.px[ty][tx] = self.px[y][x]
        return out

    def mirrored(self):
        out = Canvas(self.size)
        out.px = [list(reversed(row)) for row in self.px]
        return out

    def write(self, name):
        used = sorted({c for row in self.px for c in row})
        ident = name.replace('-', '_').replace('@', '_')
        lines = [f'"{self.size} {self.size} {len(used)} 1"']
        lines += [f'"{c} c {PALETTE[c]}"' for c in used]
        lines += ['"' + ''.join(row) + '"' for row in self.px]
        with open(os.path.join(HERE, name + '.xpm'), 'w') as f:
            f.write('/* XPM */\nstatic char *' + ident + '[] = {\n')
            f.write(',\n'.join(lines) + '\n};\n')


def row_dot(s=1):
    c = Canvas(16, 'o', s)
    c.disc(8, 8, 4.2, 'M', 'p')
    return c


def row_right(s=1):
    c = Canvas(16, 'o', s)
    c.rect(2, 7, 8, 9, 't')          # shaft, three pixels thick
    c.rect(2, 7, 2, 9, 'c')          # tail end
    head = lambda x, y: 8 <= x < 13 and abs(y - 8.5) < 14.5 - x   # the head, tip to the right
    c.shape(head, 't')
    c.set(12, 8, 'l'); c.set(11, 7, 'l'); c.set(11, 9, 'l')
    return c


def row_stale(size=16):
    """A yellow warning sign with a black rim and mark: some process runs an old build."""
    s = size / 16
    c = Canvas(size, 'o')
    corners = ((8 * s, 0.5 * s), (0.3 * s, 15 * s), (15.7 * s, 15 * s))
    edges = [(corners[i], corners[(i + 1) % 3]) for i in range(3)]

    def signed(a, b, x, y):
        # distance from the edge a-b, positive on the inner side
        (ax, ay), (bx, by) = a, b
        return ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / math.hypot(bx - ax, by - ay)

    for y in range(size):
        for x in range(size):
            d = [-signed(a, b, x + 0.5, y + 0.5) for a, b in edges]
            if min(d) < 0:
                continue
            c.set(x, y, 'k' if min(d) < 1.1 * s else 'y')
    bar = 2 * round(s)
    x0 = size // 2 - bar // 2
    c.rect(x0, round(6 * s), x0 + bar - 1, round(10 * s) - 1, 'k')     # the mark's stroke
    c.rect(x0, round(11 * s), x0 + bar - 1, round(11 * s) + bar - 1, 'k')  # and its dot
    return c


def row_suspicious(size=16):
    """A red disc with a dark rim and a white mark: something a process runs deserves a look."""
    s = size / 16
    c = Canvas(size, 'o')
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - 8 * s, y + 0.5 - 8 * s)
            if d <= 7.4 * s:
                c.set(x, y, 'm' if d > 7.4 * s - 1.1 * s else 'r')
    bar = 2 * round(s)
    x0 = size // 2 - bar // 2
    c.rect(x0, round(3 * s), x0 + bar - 1, round(9 * s) - 1, 'w')     # the mark's stroke
    c.rect(x0, round(10 * s), x0 + bar - 1, round(10 * s) + bar - 1, 'w')  # and its dot
    return c


def tool_refresh(s=1):
    c = Canvas(16, ' ', s)
    c.rect(6, 1, 14, 14, 'w'); c.frame(6, 1, 14, 14, 'k')
    c.rect(11, 1, 14, 3, ' '); c.line(11, 1, 14, 4, 'k'); c.line(11, 1, 11, 4, 'k'); c.line(11, 4, 14, 4, 'k')
    for y in (6, 8, 10, 12):
        c.line(8, y, 12, y, 'd')
    c.rect(1, 7, 7, 8, 'r')
    for i in range(4):
        c.rect(7 + i, 4 + i, 7 + i, 11 - i, 'r')
    return c


def tool_compare(s=1):
    c = Canvas(16, ' ', s)
    c.rect(1, 1, 6, 6, 'r'); c.frame(1, 1, 6, 6, 'm')
    c.rect(9, 2, 14, 7, 'b'); c.frame(9, 2, 14, 7, 'n')
    c.rect(3, 9, 8, 10, 'g'); c.rect(5, 7, 6, 12, 'g')
    for i in range(5):
        c.line(12 - i, 9 + i, 12 + i, 9 + i, 'y')
    c.line(8, 14, 16, 14, 'o')
    return c


def tool_print(s=1):
    c = Canvas(16, ' ', s)
    c.rect(4, 1, 11, 7, 'w'); c.frame(4, 1, 11, 7, 'k')
    c.line(5, 3, 10, 3, 'd'); c.line(5, 5, 10, 5, 'd')
    c.rect(1, 7, 14, 12, 's'); c.frame(1, 7, 14, 12, 'k')
    c.line(2, 8, 13, 8, 'w'); c.set(12, 10, 'l')
    c.rect(3, 12, 12, 14, 'd'); c.frame(3, 12, 12, 14, 'k')
    return c


def tool_close(s=1):
    c = Canvas(16, ' ', s)
    c.rect(5, 4, 11, 12, 'w'); c.frame(5, 4, 11, 12, 'k')
    c.line(7, 6, 9, 6, 'd'); c.line(7, 8, 9, 8, 'd'); c.line(7, 10, 9, 10, 'd')
    for (x0, y0, x1, y1) in ((8, 0, 8, 2), (8, 14, 8, 15), (0, 8, 3, 8), (13, 8, 15, 8),
                             (1, 1, 3, 3), (14, 1, 12, 3), (1, 15, 3, 13), (14, 14, 12, 12)):
        c.line(x0, y0, x1, y1, 'y')
    return c


def tool_help(s=1):
    c = Canvas(16, ' ', s)
    c.disc(8, 8, 7.5, 'y', 'o')
    for (x, y) in ((6, 3), (7, 3), (8, 3), (9, 3), (5, 4), (10, 4), (5, 5), (10, 5), (9, 6),
                   (8, 7), (7, 8), (7, 9), (7, 12), (8, 12)):
        c.set(x, y, 'r')
    c.set(6, 4, 'r'); c.set(9, 4, 'r'); c.set(10, 6, 'r'); c.set(9, 7, 'r'); c.set(8, 8, 'r')
    c.set(8, 9, 'r'); c.set(7, 13, 'r'); c.set(8, 13, 'r')
    return c


def tool_exit(s=1):
    c = Canvas(16, ' ', s)
    c.rect(3, 1, 12, 15, 'k')        # the doorway, dark inside
    c.frame(3, 1, 12, 15, 'm')
    for y in range(2, 15):           # the door swung open towards the viewer
        c.line(4, y, 7, y + (1 if y > 8 else 0) - (1 if y < 4 else 0), 'o')
    c.line(4, 2, 8, 1, 'm'); c.line(4, 15, 8, 15, 'm'); c.line(8, 1, 8, 15, 'm')
    c.set(7, 8, 'y')
    c.rect(9, 14, 11, 14, 'y')       # light falling on the floor
    return c


def app_icon(s=1):
    c = Canvas(32, ' ', s)
    for (x0, colour, dark) in ((3, 'g', 'k'), (11, 'r', 'm'), (19, 'b', 'n')):
        c.rect(x0, 4, x0 + 6, 29, colour); c.frame(x0, 4, x0 + 6, 29, dark)
        c.line(x0 + 1, 8, x0 + 5, 8, 'y'); c.line(x0 + 1, 25, x0 + 5, 25, 'y')
    c.line(1, 30, 30, 30, 'k')
    c.disc(18, 15, 7.5, 'c')
    c.ring(18, 15, 6.5, 8.5, 'd')
    c.ring(18, 15, 7.6, 8.5, 'k')
    c.line(23, 21, 29, 28, 'm', 3)
    c.set(15, 11, 'w'); c.set(14, 12, 'w'); c.set(16, 11, 'w'); c.set(14, 13, 'w')
    return c


if __name__ == '__main__':
    # Each picture at 1x, and at 2x under the name@2x; the application icon at 3x too.
    for scale, suffix in ((1, ''), (2, '@2x')):
        right = row_right(scale)
        row_dot(scale).write('row-dot' + suffix)
        right.write('row-right' + suffix)
        right.mirrored().write('row-left' + suffix)
        right.rotated(3).write('row-up' + suffix)
        right.rotated(1).write('row-down' + suffix)
        row_stale(16 * scale).write('row-stale' + suffix)
        row_suspicious(16 * scale).write('row-suspicious' + suffix)
        for name, draw in (('refresh', tool_refresh), ('compare', tool_compare), ('print', tool_print),
                           ('close', tool_close), ('help', tool_help), ('exit', tool_exit)):
            draw(scale).write('tool-' + name + suffix)
    app_icon().write('tessaly')
    app_icon(2).write('tessaly@2x')
    app_icon(3).write('tessaly@3x')
