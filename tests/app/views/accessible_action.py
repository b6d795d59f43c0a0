"""Does what a screen reader does with one control of a running application
over AT-SPI: lists the actions it offers, or does one of them.

Usage: accessible_action.py APPLICATION_NAME CONTROL_NAME [ACTION]
Prints the names of the control's actions as one JSON list; with ACTION it
does that action first. Exits 1 while the control is not showing, 2 when it
does not offer ACTION or the action fails."""

import json
import sys

import pyatspi

# Bounds the search: a panel has a few hundred elements at most.
MAX_ELEMENTS = 5000


def find(node, name, seen):
    if node is None or seen[0] >= MAX_ELEMENTS:
        return None
    seen[0] += 1
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if node.name == name:
        return node
    for index in range(node.childCount):
        found = find(node.getChildAtIndex(index), name, seen)
        if found is not None:
            return found
    return None


def main():
    wanted, control = sys.argv[1], sys.argv[2]
    action = sys.argv[3] if len(sys.argv) > 3 else None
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
            actions = node.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            print(json.dumps(names))
            if action is None:
                return 0
            if action not in names or not actions.doAction(names.index(action)):
                return 2
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
