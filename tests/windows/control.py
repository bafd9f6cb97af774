#!/usr/bin/env python3
"""Prints the centre of a control, in its window's coordinates, as the
window's form stores it: `control.py FORM.ui OBJECT_NAME` -> "x y".
Clicks from outside the program read positions from the forms themselves,
so a control moved in a form moves the click with it."""
import sys
import xml.etree.ElementTree as ET

form, name = sys.argv[1], sys.argv[2]
for widget in ET.parse(form).iter("widget"):
    if widget.get("name") != name:
        continue
    rect = widget.find("./property[@name='geometry']/rect")
    x, y, w, h = (int(rect.find(k).text) for k in ("x", "y", "width", "height"))
    print(x + w // 2, y + h // 2)
    sys.exit(0)
sys.exit(f"{form}: no control named {name}")
