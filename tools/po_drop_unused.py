#!/usr/bin/env python3
"""Takes out of foundation/po the messages no source holds any more (check_translation_keys.py's
"key that no source holds"), leaving every other line as it stands.

Usage: po_drop_unused.py SOURCE_ROOT PO_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_translation_keys  # noqa: E402
from po_file import read_po, write_po  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, po_dir = sys.argv[1], sys.argv[2]
    _, literals, _, _, _ = check_translation_keys.shown_texts(root)
    for name in sorted(os.listdir(po_dir)):
        if not name.endswith((".po", ".pot")):
            continue
        path = os.path.join(po_dir, name)
        entries = read_po(path)
        kept = [e for e in entries if e.msgid in literals]
        if len(kept) != len(entries):
            write_po(path, kept, language=None if name.endswith(".pot") else name[:-3])


if __name__ == "__main__":
    main()
