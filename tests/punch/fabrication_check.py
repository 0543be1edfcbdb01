#!/usr/bin/python3
"""Fabrication figures of a DXF hole pattern, worked out from its circles alone (ezdxf).

Arguments: DXF-file picture-width picture-height factor cell-size.
Prints: holes, open area in per cent, the smallest bridge in mm (or "none"), the number of
overlapping or touching pairs and the number of holes that reach over the sheet's edge.
Neighbours are holes whose centres are less than 1.5 pitches apart; overlapping pairs are
every pair whose circles overlap or touch, whatever their distance.
"""
import math
import sys

import ezdxf


def main() -> int:
    name, width, height, factor, cell = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    circles = []
    for e in ezdxf.readfile(name).modelspace().query("CIRCLE"):
        c = e.dxf.center
        circles.append((round(c.x * 100), round(c.y * 100), round(e.dxf.radius * 100)))
    sheet_w, sheet_h = width * factor, height * factor
    area = sum(math.pi * (r / 100) ** 2 for _, _, r in circles)
    open_area = 100 * area / (sheet_w * sheet_h)
    # The sheet in DXF coordinates: y runs from the picture's height down by the sheet's height.
    cut = sum(1 for x, y, r in circles
              if x - r < 0 or x + r > sheet_w * 100 or y + r > height * 100 or y - r < (height - sheet_h) * 100)

    pitch = cell * factor * 100
    largest = max((r for _, _, r in circles), default=0)
    reach = max(1.5 * pitch, 2 * largest, 1)
    buckets = {}
    for i, (x, y, _) in enumerate(circles):
        buckets.setdefault((int(x // reach), int(y // reach)), []).append(i)
    best = None
    overlapping = 0
    for (bx, by), members in buckets.items():
        near = [j for dx in (-1, 0, 1) for dy in (-1, 0, 1) for j in buckets.get((bx + dx, by + dy), [])]
        for i in members:
            xi, yi, ri = circles[i]
            for j in near:
                if j <= i:
                    continue
                xj, yj, rj = circles[j]
                d2 = (xi - xj) ** 2 + (yi - yj) ** 2
                touching = d2 <= (ri + rj) ** 2
                if touching:
                    overlapping += 1
                elif d2 >= 2.25 * pitch * pitch:
                    continue
                bridge = (math.sqrt(d2) - ri - rj) / 100
                best = bridge if best is None else min(best, bridge)
    print(f"holes {len(circles)}")
    print(f"open_area {open_area!r}")
    print(f"min_bridge {best!r}" if best is not None else "min_bridge none")
    print(f"overlapping {overlapping}")
    print(f"cut {cut}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
