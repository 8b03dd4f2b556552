#!/usr/bin/env python3
"""Checks one language's PO file against the catalogue's template.

Usage: check_po.py PO_DIR LANG

Fails when the file's messages differ from velomark.pot's, when a message has no translation
(or a fuzzy one), and when a translation does not keep what the program relies on: the
placeholders ("%s", "%d", "%.1f", "%1" ...) the same and in the same order, the same leading and
trailing blanks and line breaks, the same count of line breaks, and the same symbols. A counted
message has as many forms as the language's plural rule (the header's Plural-Forms, which must be
the program's), each kept like the English form it stands for.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_file import PLURAL_FORMS, plural_count, read_po  # noqa: E402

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
    template = read_po(os.path.join(po_dir, "velomark.pot"))
    keys = [e.msgid for e in template]
    plurals = {e.msgid: e.plural for e in template}
    path = os.path.join(po_dir, lang + ".po")
    entries = read_po(path)
    failures = []
    head = read_po(path, keep_header=True)
    rule = head[0].msgstr if head and head[0].msgid == "" else ""
    want = "Plural-Forms: %s" % PLURAL_FORMS.get(lang, PLURAL_FORMS[None])
    if want not in rule.split("\n"):
        failures.append("the header has no %r" % want)
    have = {e.msgid for e in entries}
    for k in keys:
        if k not in have:
            failures.append("missing message %r" % k)
    for e in entries:
        if e.msgid not in keys:
            failures.append("message not in the template %r" % e.msgid)
        elif e.plural != plurals.get(e.msgid):
            failures.append("%r: msgid_plural %r, the template's %r" % (e.msgid, e.plural, plurals.get(e.msgid)))
        elif not e.msgstr or e.fuzzy:
            failures.append("untranslated %r" % e.msgid)
        elif e.plural is not None:
            count = plural_count(lang)
            if len(e.forms) != count:
                failures.append("%r: %d forms, the language has %d" % (e.msgid, len(e.forms), count))
            for n, form in enumerate(e.forms):
                english = e.msgid if n == 0 and count > 1 else e.plural
                failures += ["%r form %d: %s" % (e.msgid, n, p) for p in problems(english, form)]
        else:
            failures += ["%r: %s" % (e.msgid, p) for p in problems(e.msgid, e.msgstr)]
    for f in failures:
        print(lang + ": " + f)
    translated = sum(1 for e in entries if e.msgstr and not e.fuzzy)
    print("%s: %d of %d messages translated, %d problems" % (lang, translated, len(keys), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
