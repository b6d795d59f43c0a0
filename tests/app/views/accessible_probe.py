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

from accessible_controls import actionNames, findControl


def main():
    wanted, control, command = sys.argv[1], sys.argv[2], sys.argv[3]
    node = findControl(wanted, control, intoLists=False)
    if node is None:
        return 1
    if command == "count":
        print(json.dumps({"children": node.childCount}))
        return 0
    action, count = sys.argv[4], int(sys.argv[5])
    actions, names = actionNames(node)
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


if __name__ == "__main__":
    sys.exit(main())
