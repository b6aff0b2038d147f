#!/usr/bin/python3
"""Reads a running program's window from outside, as a screen reader does: over the accessibility bus.

Usage: atspi_lists.py APPLICATION_NAME
Prints one JSON object: {"items": [{"name", "x", "y", "showing"}, ...]} for every list item of the
application's windows, with its place on the screen as the bus tells it, or exits 1 when the application is
not on the bus within 30 seconds.
"""
import json
import sys
import time

import pyatspi


def find_application(name):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, items, depth=0):
    if node is None or depth > 80:
        return
    if node.getRole() == pyatspi.ROLE_LIST_ITEM:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        items.append({"name": node.name, "x": extents.x, "y": extents.y, "showing": showing})
    for child in node:
        walk(child, items, depth + 1)


def main():
    app = find_application(sys.argv[1])
    if app is None:
        print("no application named %s on the accessibility bus" % sys.argv[1], file=sys.stderr)
        return 1
    items = []
    walk(app, items)
    print(json.dumps({"items": items}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
