"""Reads and times one control of a running application over AT-SPI, as a
screen reader reaches it.

Usage:
  accessible_probe.py APPLICATION_NAME CONTROL_NAME count
      prints {"children": N}: how many items the control holds (a list's rows,
      shown or not)
  accessible_probe.py APPLICATION_NAME CONTROL_NAME time ACTION N
      does ACTION N times, 100 ms apart, and prints {"seconds": [...]}: how long
      each took from the call until the application answered that it was done
      (the application handles an action on its interface thread, so this is
      the time a click takes to be handled)
Exits 1 while the control is not showing, 2 when it does not offer ACTION."""

import json
import sys
import time

import pyatspi

# Bounds the search: a window has a few hundred elements besides a list's rows.
MAX_ELEMENTS = 5000


def find(node, name, seen):
    if node is None or seen[0] >= MAX_ELEMENTS:
        return None
    seen[0] += 1
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if node.name == name:
        return node
    # The rows of a list are not searched: a control is never one of them.
    if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
        return None
    for index in range(min(node.childCount, 200)):
        found = find(node.getChildAtIndex(index), name, seen)
        if found is not None:
            return found
    return None


def main():
    wanted, control, command = sys.argv[1], sys.argv[2], sys.argv[3]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted:
            continue
        seen = [0]
        for window in range(application.childCount):
            node = find(application.getChildAtIndex(window), control, seen)
            if node is None:
                continue
            if command == "count":
                print(json.dumps({"children": node.childCount}))
                return 0
            action, count = sys.argv[4], int(sys.argv[5])
            actions = node.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            if action not in names:
                return 2
            seconds = []
            for _ in range(count):
                start = time.monotonic()
                if not actions.doAction(names.index(action)):
                    return 2
                seconds.append(time.monotonic() - start)
                time.sleep(0.1)
            print(json.dumps({"seconds": seconds}))
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
