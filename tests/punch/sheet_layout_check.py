#!/usr/bin/python3
# Cross-checks a laid-out hole pattern with ezdxf against the default drawing of the same picture:
#   sheet_layout_check.py WHOLE.dxf SUMMARY.json FACTOR SEAM
# SUMMARY is generate's --json summary of the laid-out run (its "dxf" or "panels" name the files).
# Prints "ok" and the hole counts, or what is wrong; exit 1 on a finding.
import json
import sys

import ezdxf

whole_name, summary_name, factor, seam = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
summary = json.load(open(summary_name))
findings = []


def read(name):
    doc = ezdxf.readfile(name)
    space = doc.modelspace()
    circles = [(round(c.dxf.center.x * 100), round(c.dxf.center.y * 100), round(c.dxf.radius * 100))
               for c in space.query("CIRCLE")]
    outlines = []
    for e in space.query("POLYLINE"):
        outlines.append((e.dxf.layer, e.is_closed, [(round(p[0] * 100), round(p[1] * 100)) for p in e.points()]))
    if any(c.dxf.layer != "CONTOUR" for c in space.query("CIRCLE")):
        findings.append(name + ": a circle off layer CONTOUR")
    return circles, outlines


whole, _ = read(whole_name)
# The default drawing: x from 0, the sheet's top edge at y = the picture's height in pixels.
width, height = round(summary["width"] * factor * 100), round(summary["height"] * factor * 100)
top = summary["height"] * 100
bottom = top - height
left_m, top_m, right_m, bottom_m = (round(m * 100) for m in summary["margin_mm"])
panels = summary.get("panels")
columns = max(p["column"] for p in panels) if panels else 1
rows = max(p["row"] for p in panels) if panels else 1
xs = [(i * width + columns // 2) // columns for i in range(columns + 1)]
ys = [top - (j * height + rows // 2) // rows for j in range(rows + 1)]
seam_h = round(seam * 100)


def free_area(column, row):
    """Where the holes of a panel may lie: margins outside (none when 0), seams inside."""
    inf = 10 ** 15
    l = (xs[column - 1] + left_m if left_m else -inf) if column == 1 else xs[column - 1] + seam_h
    r = (xs[column] - right_m if right_m else inf) if column == columns else xs[column] - seam_h
    t = (ys[row - 1] - top_m if top_m else inf) if row == 1 else ys[row - 1] - seam_h
    b = (ys[row] + bottom_m if bottom_m else -inf) if row == rows else ys[row] + seam_h
    return l, b, r, t


expected = set()
for x, y, r in whole:
    column = next((i for i in range(1, columns + 1) if x < xs[i]), columns)
    row = next((j for j in range(1, rows + 1) if y >= ys[j]), rows)
    l, b, rr, t = free_area(column, row)
    if x - r >= l and x + r <= rr and y - r >= b and y + r <= t:
        expected.add((x, y, r))

got = []
corner = bool(panels) or summary.get("corner_origin", False)
files = [(p["dxf"], p["column"], p["row"]) for p in panels] if panels else [(summary["dxf"], 1, 1)]
for name, column, row in files:
    circles, outlines = read(name)
    if panels:
        origin_x, origin_y = xs[column - 1], ys[row]
        w, h = xs[column] - xs[column - 1], ys[row - 1] - ys[row]
        wanted_outline = [(0, 0), (w, 0), (w, h), (0, h)]
    else:
        origin_x, origin_y = (0, bottom) if corner else (0, 0)
        wanted_outline = [(0 - origin_x, bottom - origin_y), (width - origin_x, bottom - origin_y),
                          (width - origin_x, top - origin_y), (0 - origin_x, top - origin_y)]
    if panels or summary.get("outline", False):
        if outlines != [("OUTLINE", True, wanted_outline)]:
            findings.append("%s: outline %s, not %s" % (name, outlines, wanted_outline))
    elif outlines:
        findings.append(name + ": an outline nobody asked for")
    got += [(x + origin_x, y + origin_y, r) for x, y, r in circles]

if len(got) != len(set(got)):
    findings.append("a hole written twice")
if set(got) != expected:
    findings.append("%d holes not expected, %d expected holes missing" % (len(set(got) - expected), len(expected - set(got))))
if len(whole) - len(got) != summary["holes_left_out"]:
    findings.append("%d holes left out, the summary says %d" % (len(whole) - len(got), summary["holes_left_out"]))
if summary["holes"] != len(got):
    findings.append("%d holes written, the summary says %d" % (len(got), summary["holes"]))
for finding in findings:
    print(finding)
print("ok" if not findings else "failed", len(whole), len(got))
sys.exit(1 if findings else 0)
