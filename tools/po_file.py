"""Reading and writing gettext PO files, as far as the catalogue uses them.

An entry is msgid and msgstr (each possibly continued on following quoted lines), with
optional comment lines before it; a counted message has msgid_plural and one msgstr[n] per form
of its language (PLURAL_FORMS). Contexts are not used.
"""
import re

# Each language's gettext plural rule, as the program's own rule (veloui::plural_form) has it.
PLURAL_FORMS = {
    None: "nplurals=2; plural=(n != 1);",
    "de": "nplurals=2; plural=(n != 1);",
    "es": "nplurals=2; plural=(n != 1);",
    "fr": "nplurals=2; plural=(n > 1);",
    "it": "nplurals=2; plural=(n != 1);",
    "nl": "nplurals=2; plural=(n != 1);",
    "pt_BR": "nplurals=2; plural=(n > 1);",
    "ru": "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
    "ja": "nplurals=1; plural=0;",
    "ko": "nplurals=1; plural=0;",
    "zh_Hans": "nplurals=1; plural=0;",
    "zh_Hant": "nplurals=1; plural=0;",
}


def plural_count(language):
    return int(re.match(r"nplurals=(\d+)", PLURAL_FORMS.get(language, PLURAL_FORMS[None])).group(1))


class Entry:
    def __init__(self, msgid, msgstr="", comments=None, fuzzy=False, plural=None, forms=None):
        self.msgid = msgid
        self.comments = comments or []
        self.fuzzy = fuzzy
        self.plural = plural  # msgid_plural of a counted message, else None
        self.forms = list(forms) if forms else ([msgstr] if plural is not None else [])
        self._msgstr = msgstr

    @property
    def msgstr(self):
        """The translation; of a counted message its forms, empty when any form is empty."""
        if self.plural is None:
            return self._msgstr
        return "" if not self.forms or not all(self.forms) else self.forms[0]

    @msgstr.setter
    def msgstr(self, value):
        self._msgstr = value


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
            elif line.startswith("msgid_plural "):
                if cur is None:
                    raise ValueError("%s:%d: msgid_plural without msgid" % (path, lineno))
                cur.plural = unquote(line[13:])
                field = "msgid_plural"
            elif line.startswith("msgstr["):
                m = re.match(r"msgstr\[(\d+)\] (.*)$", line)
                if cur is None or cur.plural is None or not m or int(m.group(1)) != len(cur.forms):
                    raise ValueError("%s:%d: unexpected %r" % (path, lineno, line))
                cur.forms.append(unquote(m.group(2)))
                field = "form"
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
                elif field == "msgid_plural":
                    cur.plural += unquote(line)
                elif field == "form":
                    cur.forms[-1] += unquote(line)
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
            '"Content-Transfer-Encoding: 8bit\\n"\n'
            + '"Plural-Forms: %s\\n"\n' % PLURAL_FORMS.get(language, PLURAL_FORMS[None]))


def write_po(path, entries, language=None):
    out = [header(language)]
    for e in entries:
        block = list(e.comments)
        if e.fuzzy and not any(c.startswith("#,") for c in block):
            block.append("#, fuzzy")
        block.append("msgid " + quote(e.msgid))
        if e.plural is not None:
            block.append("msgid_plural " + quote(e.plural))
            count = plural_count(language) if language else 2
            forms = (list(e.forms) + [""] * count)[:count]
            for n, form in enumerate(forms):
                block.append("msgstr[%d] " % n + quote(form))
        else:
            block.append("msgstr " + quote(e.msgstr))
        out.append("\n".join(block) + "\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
