#!/usr/bin/env python3
"""Checks one language's PO file against the catalogue's template.

Usage: check_po.py PO_DIR LANG

Fails when the file's messages differ from velomark.pot's, when a message has no translation
(or a fuzzy one), and when a translation does not keep what the program relies on: the
placeholders ("%s", "%d", "%.1f", "%1" ...) the same and in the same order, the same leading and
trailing blanks and line breaks, the same count of line breaks, and the same symbols.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_file import read_po  # noqa: E402

PLACEHOLDER = re.compile(r"%(?:[-+#0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcsp]|\d)")
# Symbols the program's texts carry that no language writes otherwise.
SYMBOLS = "▸…—·✓✗⏳⌁💬•→⌘⇧"


def placeholders(text):
    return PLACEHOLDER.findall(text.replace("%%", ""))


def edges(text):
    lead = re.match(r"[ \n\t]*", text).group(0)
    trail = re.search(r"[ \n\t]*$", text).group(0)
    return lead, trail


def problems(msgid, msgstr):
    out = []
    if placeholders(msgid) != placeholders(msgstr):
        out.append("placeholders %s, translated %s" % (placeholders(msgid), placeholders(msgstr)))
    if edges(msgid) != edges(msgstr):
        out.append("blanks at the ends %r, translated %r" % (edges(msgid), edges(msgstr)))
    if msgid.count("\n") != msgstr.count("\n"):
        out.append("%d line breaks, translated %d" % (msgid.count("\n"), msgstr.count("\n")))
    for s in SYMBOLS:
        if msgid.count(s) != msgstr.count(s):
            out.append("%d of %s, translated %d" % (msgid.count(s), s, msgstr.count(s)))
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    po_dir, lang = sys.argv[1], sys.argv[2]
    keys = [e.msgid for e in read_po(os.path.join(po_dir, "velomark.pot"))]
    entries = read_po(os.path.join(po_dir, lang + ".po"))
    failures = []
    have = {e.msgid for e in entries}
    for k in keys:
        if k not in have:
            failures.append("missing message %r" % k)
    for e in entries:
        if e.msgid not in keys:
            failures.append("message not in the template %r" % e.msgid)
        elif not e.msgstr or e.fuzzy:
            failures.append("untranslated %r" % e.msgid)
        else:
            failures += ["%r: %s" % (e.msgid, p) for p in problems(e.msgid, e.msgstr)]
    for f in failures:
        print(lang + ": " + f)
    translated = sum(1 for e in entries if e.msgstr and not e.fuzzy)
    print("%s: %d of %d messages translated, %d problems" % (lang, translated, len(keys), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
