#!/usr/bin/env python3
"""Brings foundation/po up to date with the catalogue's key list.

Usage: po_sync.py PO_DIR [LANG ...]

velomark.pot is rewritten sorted, each message that holds a printf conversion marked c-format
(so that msgfmt --check-format compares the translation's conversions with it). Each LANG.po
named (or already present) is rewritten to hold exactly the template's messages in its order,
keeping the translations it has; messages new to it get an empty translation. A counted
message (msgid_plural in the template) gets as many forms as the language's plural rule has.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_file import Entry, read_po, write_po  # noqa: E402

CONVERSION = re.compile(r"%(?:%|[-+#0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t)?([diouxXeEfFgGaAcsp]))")


def is_c_format(text):
    """True when every percent sign of the text starts a conversion and one at least does."""
    pos, seen = 0, False
    while True:
        at = text.find("%", pos)
        if at < 0:
            return seen
        m = CONVERSION.match(text, at)
        if not m:
            return False
        seen = seen or m.group(1) is not None
        pos = m.end()


def flags_for(msgid):
    return ["#, c-format"] if is_c_format(msgid) else []


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    po_dir = sys.argv[1]
    pot = os.path.join(po_dir, "velomark.pot")
    template = {e.msgid: e for e in read_po(pot)}
    keys = sorted(template, key=lambda k: k.encode("utf-8"))
    plurals = {k: template[k].plural for k in keys}
    write_po(pot, [Entry(k, comments=flags_for(k), plural=plurals[k]) for k in keys])
    langs = set(sys.argv[2:])
    langs |= {f[:-3] for f in os.listdir(po_dir) if f.endswith(".po")}
    for lang in sorted(langs):
        path = os.path.join(po_dir, lang + ".po")
        have = {e.msgid: e for e in read_po(path)} if os.path.exists(path) else {}
        entries = []
        for k in keys:
            old = have.get(k)
            forms = old.forms if old and old.plural is not None else None
            entries.append(Entry(k, old.msgstr if old else "", comments=flags_for(k),
                                 fuzzy=bool(old and old.fuzzy), plural=plurals[k], forms=forms))
        write_po(path, entries, language=lang)


if __name__ == "__main__":
    main()
