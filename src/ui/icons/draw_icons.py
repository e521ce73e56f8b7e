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
    def __init__(self, size, background=' '):
        self.size = size
        self.px = [[background] * size for _ in range(size)]

    def set(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def disc(self, cx, cy, r, fill, shade=None):
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d <= r:
                    # light from the upper left: the lower right rim is shaded
                    lit = (x + 0.5 - cx) + (y + 0.5 - cy)
                    self.set(x, y, shade if shade and (d > r - 1.2 and lit > 0 or lit > r * 0.9) else fill)

    def ring(self, cx, cy, r0, r1, c):
        for y in range(self.size):
            for x in range(self.size):
                if r0 <= math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r1:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.set(round(x) + dx, round(y) + dy, c)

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
        ident = name.replace('-', '_')
        lines = [f'"{self.size} {self.size} {len(used)} 1"']
        lines += [f'"{c} c {PALETTE[c]}"' for c in used]
        lines += ['"' + ''.join(row) + '"' for row in self.px]
        with open(os.path.join(HERE, name + '.xpm'), 'w') as f:
            f.write('/* XPM */\nstatic char *' + ident + '[] = {\n')
            f.write(',\n'.join(lines) + '\n};\n')


def row_dot():
    c = Canvas(16, 'o')
    c.disc(8, 8, 4.2, 'M', 'p')
    return c


def row_right():
    c = Canvas(16, 'o')
    c.rect(2, 7, 8, 9, 't')          # shaft, three pixels thick
    c.rect(2, 7, 2, 9, 'c')          # tail end
    for i in range(5):               # head
        c.rect(8 + i, 3 + i, 8 + i, 13 - i, 't')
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


def tool_refresh():
    c = Canvas(16)
    c.rect(6, 1, 14, 14, 'w'); c.frame(6, 1, 14, 14, 'k')
    c.rect(11, 1, 14, 3, ' '); c.line(11, 1, 14, 4, 'k'); c.line(11, 1, 11, 4, 'k'); c.line(11, 4, 14, 4, 'k')
    for y in (6, 8, 10, 12):
        c.line(8, y, 12, y, 'd')
    c.rect(1, 7, 7, 8, 'r')
    for i in range(4):
        c.rect(7 + i, 4 + i, 7 + i, 11 - i, 'r')
    return c


def tool_compare():
    c = Canvas(16)
    c.rect(1, 1, 6, 6, 'r'); c.frame(1, 1, 6, 6, 'm')
    c.rect(9, 2, 14, 7, 'b'); c.frame(9, 2, 14, 7, 'n')
    c.rect(3, 9, 8, 10, 'g'); c.rect(5, 7, 6, 12, 'g')
    for i in range(5):
        c.line(12 - i, 9 + i, 12 + i, 9 + i, 'y')
    c.line(8, 14, 16, 14, 'o')
    return c


def tool_print():
    c = Canvas(16)
    c.rect(4, 1, 11, 7, 'w'); c.frame(4, 1, 11, 7, 'k')
    c.line(5, 3, 10, 3, 'd'); c.line(5, 5, 10, 5, 'd')
    c.rect(1, 7, 14, 12, 's'); c.frame(1, 7, 14, 12, 'k')
    c.line(2, 8, 13, 8, 'w'); c.set(12, 10, 'l')
    c.rect(3, 12, 12, 14, 'd'); c.frame(3, 12, 12, 14, 'k')
    return c


def tool_close():
    c = Canvas(16)
    c.rect(5, 4, 11, 12, 'w'); c.frame(5, 4, 11, 12, 'k')
    c.line(7, 6, 9, 6, 'd'); c.line(7, 8, 9, 8, 'd'); c.line(7, 10, 9, 10, 'd')
    for (x0, y0, x1, y1) in ((8, 0, 8, 2), (8, 14, 8, 15), (0, 8, 3, 8), (13, 8, 15, 8),
                             (1, 1, 3, 3), (14, 1, 12, 3), (1, 15, 3, 13), (14, 14, 12, 12)):
        c.line(x0, y0, x1, y1, 'y')
    return c


def tool_help():
    c = Canvas(16)
    c.disc(8, 8, 7.5, 'y', 'o')
    for (x, y) in ((6, 3), (7, 3), (8, 3), (9, 3), (5, 4), (10, 4), (5, 5), (10, 5), (9, 6),
                   (8, 7), (7, 8), (7, 9), (7, 12), (8, 12)):
        c.set(x, y, 'r')
    c.set(6, 4, 'r'); c.set(9, 4, 'r'); c.set(10, 6, 'r'); c.set(9, 7, 'r'); c.set(8, 8, 'r')
    c.set(8, 9, 'r'); c.set(7, 13, 'r'); c.set(8, 13, 'r')
    return c


def tool_exit():
    c = Canvas(16)
    c.rect(3, 1, 12, 15, 'k')        # the doorway, dark inside
    c.frame(3, 1, 12, 15, 'm')
    for y in range(2, 15):           # the door swung open towards the viewer
        c.line(4, y, 7, y + (1 if y > 8 else 0) - (1 if y < 4 else 0), 'o')
    c.line(4, 2, 8, 1, 'm'); c.line(4, 15, 8, 15, 'm'); c.line(8, 1, 8, 15, 'm')
    c.set(7, 8, 'y')
    c.rect(9, 14, 11, 14, 'y')       # light falling on the floor
    return c


def app_icon():
    c = Canvas(32)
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
    right = row_right()
    row_dot().write('row-dot')
    right.write('row-right')
    right.mirrored().write('row-left')
    right.rotated(3).write('row-up')
    right.rotated(1).write('row-down')
    row_stale().write('row-stale')
    row_stale(32).write('row-stale@2x')
    tool_refresh().write('tool-refresh')
    tool_compare().write('tool-compare')
    tool_print().write('tool-print')
    tool_close().write('tool-close')
    tool_help().write('tool-help')
    tool_exit().write('tool-exit')
    app_icon().write('tessaly')
