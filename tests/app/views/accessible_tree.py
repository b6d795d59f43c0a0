"""Prints what assistive technology reads of one running application over
AT-SPI: one JSON object per line for each showing element, in tree order,
with its role, its name, the names of the labels that label it, and whether
it is a control the user acts on, and whether it has the keyboard focus.

Usage: accessible_tree.py APPLICATION_NAME
Exits 1 while the application is not (yet) on the accessibility bus."""

import json
import sys

import pyatspi

# Roles a user acts on: each must carry a name a screen reader can say.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM,
}

# Bounds the walk: a panel has a few hundred elements at most.
MAX_ELEMENTS = 5000


def walk(node, depth, out):
    if node is None or len(out) >= MAX_ELEMENTS:
        return
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    role = node.getRole()
    labels = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for target in range(relation.getNTargets()):
                labels.append(relation.getTarget(target).name or "")
    out.append(
        {
            "depth": depth,
            "role": node.getRoleName(),
            "name": node.name or "",
            "labelledBy": labels,
            "interactive": role in INTERACTIVE,
            "enabled": states.contains(pyatspi.STATE_ENABLED),
            "checked": states.contains(pyatspi.STATE_CHECKED),
            "focused": states.contains(pyatspi.STATE_FOCUSED),
        }
    )
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted:
            continue
        out = []
        for window in range(application.childCount):
            walk(application.getChildAtIndex(window), 0, out)
        for element in out:
            print(json.dumps(element, ensure_ascii=False))
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
