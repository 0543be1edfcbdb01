#!/usr/bin/python3
"""Reads a DXF file with ezdxf and prints one line per CIRCLE: x y z radius layer."""
import sys

import ezdxf


def main() -> int:
    doc = ezdxf.readfile(sys.argv[1])
    auditor = doc.audit()
    print(f"errors {len(auditor.errors)}")
    for e in doc.modelspace():
        if e.dxftype() != "CIRCLE":
            print(f"other {e.dxftype()}")
            continue
        c = e.dxf.center
        print(f"circle {c.x!r} {c.y!r} {c.z!r} {e.dxf.radius!r} {e.dxf.layer}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
