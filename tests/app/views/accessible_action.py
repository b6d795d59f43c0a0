"""Does what a screen reader does with one control of a running application
over AT-SPI: lists the actions it offers, or does one of them.

Usage: accessible_action.py APPLICATION_NAME CONTROL_NAME [ACTION]
Prints the names of the control's actions as one JSON list; with ACTION it
does that action first. Exits 1 while the control is not showing, 2 when it
does not offer ACTION or the action fails."""

import json
import sys

from accessible_controls import actionNames, findControl


def main():
    wanted, control = sys.argv[1], sys.argv[2]
    action = sys.argv[3] if len(sys.argv) > 3 else None
    node = findControl(wanted, control)
    if node is None:
        return 1
    actions, names = actionNames(node)
    print(json.dumps(names))
    if action is None:
        return 0
    if action not in names or not actions.doAction(names.index(action)):
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
