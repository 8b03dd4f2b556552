"""Reading and writing gettext PO files, as far as the catalogue uses them.

An entry is msgid and msgstr (each possibly continued on following quoted lines), with
optional comment lines before it; plural forms and contexts are not used.
"""
import re


class Entry:
    def __init__(self, msgid, msgstr="", comments=None, fuzzy=False):
        self.msgid = msgid
        self.msgstr = msgstr
        self.comments = comments or []
        self.fuzzy = fuzzy


_ESC = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r"}


def unquote(s):
    s = s.strip()
    if not (s.startswith('"') and s.endswith('"')):
        raise ValueError("not a quoted string: %r" % s)
    body = s[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(_ESC.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quote(text):
    """PO form of a text: one line, or lines broken after each line feed."""
    def q(part):
        return '"' + part.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'
    if "\n" not in text[:-1]:
        return q(text)
    parts = re.split(r"(?<=\n)", text)
    return '""\n' + "\n".join(q(p) for p in parts if p)


def read_po(path, keep_header=False):
    entries = []
    cur = None
    field = None
    comments = []
    fuzzy = False

    def flush():
        nonlocal cur
        if cur is not None:
            if cur.msgid != "" or keep_header:
                entries.append(cur)
        cur = None

    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip():
                continue
            if line.startswith("#"):
                if cur is not None and field == "msgstr":
                    flush()
                if line.startswith("#,") and "fuzzy" in line:
                    fuzzy = True
                comments.append(line)
                continue
            if line.startswith("msgid "):
                flush()
                cur = Entry(unquote(line[6:]), comments=comments, fuzzy=fuzzy)
                comments, fuzzy = [], False
                field = "msgid"
            elif line.startswith("msgstr "):
                if cur is None:
                    raise ValueError("%s:%d: msgstr without msgid" % (path, lineno))
                cur.msgstr = unquote(line[7:])
                field = "msgstr"
            elif line.startswith('"'):
                if cur is None:
                    raise ValueError("%s:%d: text outside an entry" % (path, lineno))
                if field == "msgid":
                    cur.msgid += unquote(line)
                else:
                    cur.msgstr += unquote(line)
            else:
                raise ValueError("%s:%d: unexpected line %r" % (path, lineno, line))
    flush()
    return entries


def header(language):
    lang = 'Language: %s\\n"\n' % language if language else ""
    return ('msgid ""\nmsgstr ""\n"Project-Id-Version: Velomark\\n"\n'
            + ('"' + lang if lang else "")
            + '"MIME-Version: 1.0\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n'
            '"Content-Transfer-Encoding: 8bit\\n"\n')


def write_po(path, entries, language=None):
    out = [header(language)]
    for e in entries:
        block = list(e.comments)
        if e.fuzzy and not any(c.startswith("#,") for c in block):
            block.append("#, fuzzy")
        block.append("msgid " + quote(e.msgid))
        block.append("msgstr " + quote(e.msgstr))
        out.append("\n".join(block) + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
