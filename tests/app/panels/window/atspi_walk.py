"""The program's accessibles over AT-SPI, as the real-program drivers of this folder read them
(run under dbus-run-session with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)."""
import pyatspi


def app_nodes(limit=6000):
    """Every accessible of the program (bounded), skipping the menu bar's menus."""
    desktop = pyatspi.Registry.getDesktop(0)
    out, stack = [], []
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None:
            stack.append(a)
    while stack and len(out) < limit:
        a = stack.pop()
        try:
            role = a.getRoleName()
            n = a.childCount
        except Exception:
            continue
        out.append(a)
        if role == "menu item" and n > 0:
            try:
                # the menu bar's titles: their menus are long and not what a step looks for
                if a.parent is not None and a.parent.getRoleName() == "menu bar":
                    continue
            except Exception:
                pass
        for i in range(min(n, 400) - 1, -1, -1):
            try:
                c = a.getChildAtIndex(i)
            except Exception:
                c = None
            if c is not None:
                stack.append(c)
    return out
