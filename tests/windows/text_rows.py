#!/usr/bin/env python3
"""Reads a control's rectangle of the screen, as raw RGB on standard input,
and says whether the text in it shows whole.

  text_rows.py WIDTH HEIGHT lines RRGGBB   the rows of a wrapped text drawn in
      that colour: its lines (bands of rows with the colour, apart by empty
      rows) end above the rectangle's bottom, the last as tall as the others.
  text_rows.py WIDTH HEIGHT dark BEFORE    dark glyph pixels: more than BEFORE
      of them by a few glyphs (BEFORE: an earlier reading), over several rows.

Prints what it found; the exit status is 0 when the text shows, 1 when not."""
import sys

MARGIN = 3  # a field's sunken border, left out of the dark reading


def rows(data, width, height, keep):
    counts = []
    for y in range(height):
        line = data[y * width * 3:(y + 1) * width * 3]
        counts.append(sum(1 for x in range(width) if keep(line[3 * x], line[3 * x + 1], line[3 * x + 2], x, y)))
    return counts


# Lines of text stand apart by several empty rows; a band a row or two
# under a line is that line's own tail (the foot of a bracket in a Latin
# face, below the Chinese glyphs), not a line of its own.
TAIL_GAP = 2


def bands(counts):
    found, start = [], None
    for y, n in enumerate(counts + [0]):
        if n > 0 and start is None:
            start = y
        elif n == 0 and start is not None:
            if found and start - found[-1][1] - 1 <= TAIL_GAP:
                found[-1] = (found[-1][0], y - 1)
            else:
                found.append((start, y - 1))
            start = None
    return found


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    width, height, mode, arg = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    data = sys.stdin.buffer.read()
    if len(data) != width * height * 3:
        sys.exit("text_rows: expected %d bytes, read %d" % (width * height * 3, len(data)))
    if mode == "lines":
        colour = tuple(int(arg[i:i + 2], 16) for i in (0, 2, 4))
        near = lambda r, g, b, x, y: max(abs(r - colour[0]), abs(g - colour[1]), abs(b - colour[2])) <= 48
        found = bands(rows(data, width, height, near))
        heights = sorted(b - a + 1 for a, b in found)
        print("lines (first row, last row):", found)
        if not found:
            print("no text in that colour")
            return 1
        last_top, last_bottom = found[-1]
        if last_bottom >= height - 2:
            print("the last line reaches the bottom of its box: cut")
            return 1
        if last_bottom - last_top + 1 < 0.6 * heights[len(heights) // 2]:
            print("the last line is shorter than the others: cut")
            return 1
        return 0
    if mode == "dark":
        inside = lambda x, y: MARGIN <= x < width - MARGIN and MARGIN <= y < height - MARGIN
        dark = lambda r, g, b, x, y: inside(x, y) and r + g + b < 3 * 100
        counts = rows(data, width, height, dark)
        total, spread = sum(counts), sum(1 for n in counts if n > 0)
        print("dark pixels: %d over %d rows (before: %s)" % (total, spread, arg))
        return 0 if total >= int(arg) + 24 and spread >= 6 else 1
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
