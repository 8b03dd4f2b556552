#!/usr/bin/env python3
"""Adds messages and their translations to foundation/po without touching the others.

Usage: po_add.py PO_DIR TABLE.json [TABLE.json ...]

A TABLE maps each English message to its translations by language file name:
    {"Crop Margins": {"de": "Beschnittränder", "fr": "Marges de recadrage", ...},
     "%d page": {"plural": "%d pages", "de": ["%d Seite", "%d Seiten"], "ru": [...], ...}}
A counted message names its English plural and gives each language its list of forms (as many
as the language's plural rule has). A message already present keeps its place and takes the new
translations. The files stay sorted as po_sync.py writes them, so every other line is unchanged.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_file import Entry, read_po, write_po  # noqa: E402
from po_sync import flags_for  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    po_dir = sys.argv[1]
    table = {}
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            table.update(json.load(f))
    pot = os.path.join(po_dir, "velomark.pot")
    template = {e.msgid: e for e in read_po(pot)}
    for msgid, row in table.items():
        plural = row.get("plural")
        if msgid not in template or template[msgid].plural != plural:
            template[msgid] = Entry(msgid, comments=flags_for(msgid), plural=plural)
    keys = sorted(template, key=lambda k: k.encode("utf-8"))
    write_po(pot, [template[k] for k in keys])
    for name in sorted(os.listdir(po_dir)):
        if not name.endswith(".po"):
            continue
        lang = name[:-3]
        path = os.path.join(po_dir, name)
        have = {e.msgid: e for e in read_po(path)}
        entries = []
        for k in keys:
            plural = template[k].plural
            text = table.get(k, {}).get(lang)
            old = have.get(k)
            if text is not None:
                forms = text if plural is not None else None
                msgstr = text if plural is None else ""
                entries.append(Entry(k, msgstr, comments=flags_for(k), plural=plural, forms=forms))
            elif old is not None:
                entries.append(Entry(k, old.msgstr, comments=flags_for(k), fuzzy=old.fuzzy, plural=plural,
                                     forms=old.forms if old.plural is not None else None))
            else:
                entries.append(Entry(k, "", comments=flags_for(k), plural=plural))
        write_po(path, entries, language=lang)


if __name__ == "__main__":
    main()
