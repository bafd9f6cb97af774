#!/usr/bin/env python3
"""Prints where a control sits in its window, read from the window's form, so
scripts that click from outside the program never carry their own copy of the
layout.

  scripts/form_point.py FORM NAME [centre|rect]

centre (the default) prints "X Y", the middle of the control; rect prints
"X Y WIDTH HEIGHT".  Coordinates are the window's own, unscaled."""
import sys
import xml.etree.ElementTree as ElementTree


def geometry(form, name):
    for widget in ElementTree.parse(form).iter("widget"):
        if widget.get("name") != name:
            continue
        for prop in widget.findall("property"):
            if prop.get("name") == "geometry":
                rect = prop.find("rect")
                return [int(rect.find(k).text) for k in ("x", "y", "width", "height")]
    sys.exit("%s: no control named %s with a geometry" % (form, name))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    x, y, w, h = geometry(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[3] == "rect":
        print(x, y, w, h)
    else:
        print(x + w // 2, y + h // 2)


main()
