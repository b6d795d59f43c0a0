"""Finds one control of a running application over AT-SPI, as a screen reader
reaches it: by the application's name and the control's accessible name,
among what is showing. Shared by accessible_action.py and accessible_probe.py."""

import pyatspi

# Bounds the search: a window has a few hundred elements besides a list's rows.
MAX_ELEMENTS = 5000
LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE)


def _find(node, name, seen, intoLists):
    if node is None or seen[0] >= MAX_ELEMENTS:
        return None
    seen[0] += 1
    if not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    if node.name == name:
        return node
    if not intoLists and node.getRole() in LISTS:
        return None
    for index in range(node.childCount if intoLists else min(node.childCount, 200)):
        found = _find(node.getChildAtIndex(index), name, seen, intoLists)
        if found is not None:
            return found
    return None


def findControl(applicationName, controlName, intoLists=True):
    """The showing control named `controlName` in the application named
    `applicationName`, or None. Without `intoLists` the rows of lists are not
    searched (a control is never one of them, and a list may hold thousands)."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != applicationName:
            continue
        seen = [0]
        for window in range(application.childCount):
            node = _find(application.getChildAtIndex(window), controlName, seen, intoLists)
            if node is not None:
                return node
    return None


def actionNames(node):
    actions = node.queryAction()
    return actions, [actions.getName(i) for i in range(actions.nActions)]
