#!/usr/bin/env python3
"""Compares the texts the program passes to veloui::tr and its variants with the catalogue's keys.

Usage: check_translation_keys.py [--list-known] [--unresolved] SOURCE_ROOT KEYS.pot

Every C++ source below the program's folders is read. A text counts as shown through the
catalogue when it is a literal (adjacent literals joined) in the argument of `tr`, `tr_string`,
`tr_wide`, `tr_wstring`, `tr_lookup`, or of a one-line wrapper that hands its argument to one of
them (found in the tree: `ui_text`, `tr16` ...), or a literal of the named table or constant
such a call takes (`tr(kLabels[i])`, `tr(kHelpText)`). Tables reached by other ways are named
in TABLES below.

Both directions fail: a shown text that is no key (it would stay English), and a key that no
source holds as a literal any more (a reworded text whose translation would never be found).

A third check finds texts that reach the screen without passing through the catalogue at all: a
literal (holding a letter) assigned to a field a dialog, card or control shows (`.label`,
`.title`, `.message`, `.informative`, `.ok_label`, `.cancel_label`, `.other_label`,
`.placeholder`, `.suffix`, `.tooltip`, `.options`), or handed to a function's parameter of such a
name (`label`, `title`, `message`, `caption`, `heading`, ... of a string type), fails unless a
`tr` call holds it or it is one of the texts shown as written (AS_WRITTEN). So does a literal that
becomes a context menu item's label (MENU_ITEM_TYPES: the first member of the item's initializer,
or the label parameter of a lambda that makes such items).

A fourth finds a translated piece joined to a number (`tr("Page ") + std::to_string(n)`, either
order): the number belongs inside the message as a placeholder (`fill_format(tr("Page %d"), ...)`,
or `tr_count` where the number counts something), so that each language can put it where its
grammar wants it and choose its plural form.

Texts still shown in English and not yet moved into the catalogue are listed, by file and text, in
untranslated_known.txt beside this script; they are reported only with --list-known, and the list
only shrinks: a new one fails.

`tr_plural("%d page", "%d pages", n)` counts its first literal as the key; the template must give
the second as that message's msgid_plural.

Undo labels are kept in English by the document and edit layers (the developers' tools and the
log show them so) and translated where the menu shows them: every literal that becomes a step's
label there must be a key as well. A label is a literal assigned to a `label` (a step's member,
a result's, or a variable of that name) or to `mergeLabel`, one of the `labels` table, or one
handed to a parameter named `label` of a function of those folders (either literal of a choice
between two, and the literals a naming helper such as `one_or_many` takes).
"""
import os
import re
import sys

# The folders whose sources include the catalogue (the engine below them shows no texts).
FOLDERS = ["app", "host", "services", "platform/ocr"]
# Sources below the engine that do show texts: the writer's refusals, which every writer shows,
# and the size of a file or a byte count as the user reads it.
FILES = ["foundation/atomic_file.cpp", "foundation/translations.cpp"]
BASE_FUNCS = {"tr", "tr_string", "tr_wide", "tr_wstring", "tr_lookup", "tr16"}

# Tables whose texts reach the catalogue through a field or a helper rather than by name:
# (file, identifier, which literals of each row are shown, characters dropped from them).
TABLES = [
    ("app/shell/menus.cpp", "kFileMenu", 0, ""),
    ("app/shell/menus.cpp", "kEditMenu", 0, ""),
    ("app/shell/menus.cpp", "kLayoutMenu", 0, ""),
    ("app/shell/menus.cpp", "kObjectMenu", 0, ""),
    ("app/shell/menus.cpp", "kViewMenu", 0, ""),
    ("app/shell/menus.cpp", "kWindowMenu", 0, ""),
    ("app/shell/menus.cpp", "kHelpMenu", 0, ""),
    ("app/shell/menus.cpp", "kMenus", 0, "&"),
    ("app/commands/actionbar.cpp", "kNavButtons", (1, 2), ""),
    ("app/canvas/controller/objects.cpp", "kVerbRefusals", (1, 2, 3, 4, 5), ""),
    ("app/canvas/controller/text_tool.cpp", "kTextRefusals", (2,), ""),
    ("app/canvas/controller/annotations.cpp", "kNoteColors", 0, ""),
    ("app/palettes/annotations_model.cpp", "kNoteColors", 0, ""),
    ("convert/export_settings.cpp", "kPresets", (0, 4), ""),
    ("app/signatures/ui/walk_hud.cpp", "buttons", (0, 1, 2, 3), ""),  # one row: std::array's double braces
]

# The folders whose step labels the Undo and Redo items show, translated there; and the field the
# text tool names its merged typing step with (in the window's folders).
UNDO_LABEL_FOLDERS = ["edit", "document", "writeback"]
UNDO_LABEL_NAMES = {"label", "mergeLabel"}
# Helpers that choose a label among their literal arguments.
LABEL_HELPERS = {"one_or_many"}

# Context menu items whose first member is the label the menu shows as it stands.
MENU_ITEM_TYPES = {"CanvasMenuItem", "AnnotationMenuItem", "OrganizeMenuItem"}

# Literals that appear inside a tr call's argument but are not shown texts themselves.
NOT_TEXTS = set()

# Fields of the dialog specs and controls whose text the user reads.
SHOWN_FIELDS = {"label", "title", "message", "informative", "ok_label", "cancel_label", "other_label",
                "placeholder", "suffix", "tooltip", "options"}
# Parameter names that hand a shown text on (to a field, a control or an alert).
SHOWN_PARAMS = {"label", "title", "message", "informative", "caption", "heading", "tooltip",
                "placeholder", "suffix", "options", "ok_label", "cancel_label", "other_label",
                "button_label", "prompt", "check_label", "note"}
STRING_TYPES = re.compile(r"^(?:const\s+)?(?:char\s*\*|char16_t\s*\*|std::(?:u16)?string\s*&?|"
                          r"std::vector<std::(?:u16)?string>\s*&?|std::initializer_list<[^>]*>)\s*(?:const\s*)?$")
# Texts shown as they are written in every language: typeface names, units and marks.
AS_WRITTEN = {"Helvetica", "Helvetica Bold", "Helvetica Oblique", "Times", "Times Bold", "Times Italic",
              "Courier", "Courier Bold", "px", "mm", "in", "dpi", "Velomark", "https://"}
# Functions whose text parameters name a step for the log, not a text for the user.
NOT_SHOWN_FUNCS = {"guarded_click", "guarded", "run_guarded", "breadcrumb", "report_handler_exception"}
# Functions that keep an English text and translate it wherever it is shown (a palette's title):
# their literals are shown texts, so they must be keys.
TRANSLATED_WHERE_SHOWN = {"Palette"}
# Calls whose argument at a position is drawn or shown as it stands (a palette's painted text,
# an element's text, name or tooltip), beside the parameters found by name.
# A format fill_format fills is a sentence with its blanks: its literal is shown too.
# So is the format of the shell's number filler.
# So is the sentence an open error names its file in.
SHOWN_CALL_ARGS = {"draw_text": {1}, "ellipsize_text": {0}, "fill_format": {0}, "with_numbers": {0},
                   "file_message": {1}, "quoted_file_message": {1}}
# Calls that print a format into a buffer (the buffer, the format's position): a buffer that
# reaches a shown field or parameter shows its format's words.
PRINTS_INTO = {"snprintf": 2, "sprintf": 1}
SHOWN_PROPS = {"text", "name", "tooltip", "placeholder"}
# Conversions a shown literal may pass through on its way to the field.
PASS_THROUGH = {"u16", "u16string", "string", "utf8_decode_to_utf16", "QString", "fromUtf8", "QStringLiteral",
                "wstring", "widen"}
PLURAL_FUNCS = {"tr_plural", "tr_count"}
# English plural forms the sources hand tr_plural, by singular.
PLURALS_SEEN = {}


def decode_escapes(body, wide):
    """The text of a C++ literal's body (narrow: bytes decoded as UTF-8; wide: UTF-16 units)."""
    out_bytes = bytearray()
    units = []
    i = 0
    n = len(body)

    def put_cp(cp):
        if wide:
            units.append(chr(cp))
        else:
            out_bytes.extend(chr(cp).encode("utf-8"))

    while i < n:
        c = body[i]
        if c != "\\":
            if wide:
                units.append(c)
            else:
                out_bytes.extend(c.encode("utf-8"))
            i += 1
            continue
        i += 1
        e = body[i] if i < n else ""
        simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8,
                  "f": 12, "v": 11, "?": 63}
        if e == "x":
            j = i + 1
            while j < n and body[j] in "0123456789abcdefABCDEF":
                j += 1
            v = int(body[i + 1:j], 16)
            if wide:
                units.append(chr(v))
            else:
                out_bytes.append(v & 0xFF)
            i = j
        elif e in "uU":
            k = 4 if e == "u" else 8
            put_cp(int(body[i + 1:i + 1 + k], 16))
            i += 1 + k
        elif e in "01234567":
            j = i
            while j < n and j < i + 3 and body[j] in "01234567":
                j += 1
            v = int(body[i:j], 8)
            if wide:
                units.append(chr(v))
            else:
                out_bytes.append(v & 0xFF)
            i = j
        elif e in simple:
            put_cp(simple[e])
            i += 1
        else:
            put_cp(ord(e))
            i += 1
    if wide:
        return "".join(units)
    return out_bytes.decode("utf-8", errors="replace")


TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<str>(?P<prefix>u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<pp>^\#[^\n]*(?:\\\n[^\n]*)*)
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<num>[0-9][0-9A-Za-z_.']*)
  | (?P<punct>::|->|.)
""", re.S | re.X | re.M)


def tokens(text):
    """(kind, value, line) with adjacent string literals joined into one 'str' token."""
    out = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("delim", "rawbody", "prefix", "body"):
            kind = next(k for k in ("raw", "str") if m.group(k))
        value = m.group(0)
        start_line = line
        line += value.count("\n")
        if kind in ("ws", "lc", "bc", "pp", "chr"):
            continue
        if kind == "raw":
            s = m.group("rawbody")
            kind = "str"
        elif kind == "str":
            s = decode_escapes(m.group("body"), m.group("prefix") in ("u", "U", "L"))
        if kind == "str":
            if out and out[-1][0] == "str":
                out[-1] = ("str", out[-1][1] + s, out[-1][2])
            else:
                out.append(("str", s, start_line))
            continue
        out.append((kind, value, start_line))
    return out


WRAPPER = re.compile(
    r"\b([A-Za-z_]\w*)\s*\(\s*const\s+(?:char\s*\*|char16_t\s*\*|std::string\s*&|std::u16string\s*&)\s*(\w+)\s*\)"
    r"\s*(?:const\s*)?(?:override\s*)?\{[^{};]*?\b(?:veloui::)?(?:tr|tr_string|tr_wide|tr_wstring|tr_lookup)\s*\(\s*\2\s*\)")


def read_sources(root):
    files = {}
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if d not in ("build",)]
            for name in filenames:
                if name.endswith((".cpp", ".h", ".hpp", ".inc")):
                    path = os.path.join(dirpath, name)
                    rel = os.path.relpath(path, root)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        files[rel] = f.read()
    for rel in FILES:
        path = os.path.join(root, rel)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                files[rel] = f.read()
    # A table below those folders whose texts the window translates where it shows them.
    for rel, _, _, _ in TABLES:
        path = os.path.join(root, rel)
        if rel not in files and os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                files[rel] = f.read()
    return files


def initializer_literals(toks, ident, before=None, rows=False):
    """Literals of the initializer of `ident` (table or constant) in a token list, or None: the
    last definition before the token `before` when there is one, else the first. With `rows`,
    a list of the literals of each brace-enclosed row instead."""
    found = [i for i, t in enumerate(toks) if t[0] == "id" and t[1] == ident]
    if before is not None:
        earlier = [i for i in found if i < before]
        found = earlier[::-1] + [i for i in found if i >= before]
    for i in found:
        t = toks[i]
        if t[0] != "id" or t[1] != ident:
            continue
        j = i + 1
        while j < len(toks) and toks[j][1] == "[":
            while j < len(toks) and toks[j][1] != "]":
                j += 1
            j += 1
        if j >= len(toks) or toks[j][1] not in ("=", "{"):
            continue
        if toks[j][1] == "=" and j + 1 < len(toks) and toks[j + 1][1] == "=":
            continue
        depth = 0
        lits = []
        k = j + 1 if toks[j][1] == "=" else j
        while k < len(toks):
            v = toks[k][1]
            if toks[k][0] == "punct":
                if v in "({[":
                    depth += 1
                elif v in ")}]":
                    depth -= 1
                    if depth < 0:
                        break
                elif v in ";," and depth == 0:
                    break
            elif toks[k][0] == "str":
                lits.append((toks[k][1], toks[k][2], depth))
            k += 1
        if not rows:
            return [(a, b) for a, b, _ in lits]
        # Rows: literals grouped by the row (second-level brace) they stand in.
        grouped = []
        depth = 0
        k = j + 1 if toks[j][1] == "=" else j
        cur = None
        while k < len(toks):
            v = toks[k][1]
            if toks[k][0] == "punct" and v in "({[":
                depth += 1
                if depth == 2:
                    cur = []
            elif toks[k][0] == "punct" and v in ")}]":
                if depth == 2 and cur is not None:
                    grouped.append(cur)
                    cur = None
                depth -= 1
                if depth <= 0:
                    break
            elif toks[k][0] == "str" and cur is not None:
                cur.append((toks[k][1], toks[k][2]))
            elif toks[k][0] == "punct" and v == ";" and depth == 0:
                break
            k += 1
        return grouped
    return None


def split_args(toks, open_at):
    """The arguments (token lists) of the call whose "(" is toks[open_at], and the index of its ")"."""
    args, cur, depth = [], [], 0
    k = open_at
    while k < len(toks):
        v = toks[k][1]
        if toks[k][0] == "punct" and v in "([{":
            depth += 1
            if depth == 1:
                k += 1
                continue
        elif toks[k][0] == "punct" and v in ")]}":
            depth -= 1
            if depth == 0:
                break
        if depth == 1 and toks[k][0] == "punct" and v == ",":
            args.append(cur)
            cur = []
        else:
            cur.append(toks[k])
        k += 1
    if cur or args:
        args.append(cur)
    return args, k


def shown_parameters(token_lists, funcs=BASE_FUNCS):
    """From every declaration and definition whose parameters have types (a call's arguments
    have none): function name -> file -> positions of its parameters that take a shown text
    (by name and string type), and the same for the parameters a definition hands to a tr
    call itself (`all_label` of `u16(tr(all_label))`), whose literals are shown texts."""
    shown, translating = {}, {}
    for rel, toks in token_lists.items():
        for i, t in enumerate(toks):
            if t[0] != "id" or i + 1 >= len(toks) or toks[i + 1][1] != "(":
                continue
            if i > 0 and toks[i - 1][1] in (".", "->", "=", "return", "(", ","):
                continue
            args, end = split_args(toks, i + 1)
            if not args or end + 1 >= len(toks):
                continue
            after = toks[end + 1][1]
            if after not in ("{", ";", "const", "override", "->", "noexcept", ":"):
                continue
            positions, names = set(), []
            typed = True
            for n, a in enumerate(args):
                cut = next((j for j, x in enumerate(a) if x[1] == "="), len(a))
                decl = a[:cut]
                if len(decl) < 2 or decl[-1][0] != "id":
                    typed = False
                    break
                name = decl[-1][1]
                names.append(name)
                type_text = " ".join(x[1] for x in decl[:-1]).replace(" :: ", "::").replace(" < ", "<").replace(
                    " > ", ">").replace(" >", ">").replace("< ", "<").replace(" &", "&").replace(" *", "*")
                if name in SHOWN_PARAMS and STRING_TYPES.match(type_text.replace("velowin::", "")):
                    positions.add(n)
            if not typed or t[1] in NOT_SHOWN_FUNCS:
                continue
            if positions:
                into = translating if t[1] in TRANSLATED_WHERE_SHOWN else shown
                into.setdefault(t[1], {}).setdefault(rel, set()).update(positions)
            # A definition's body: the parameters it translates.
            k = end + 1
            while k < len(toks) and toks[k][1] not in ("{", ";"):
                k += 1
            if k >= len(toks) or toks[k][1] != "{":
                continue
            depth, body = 0, []
            while k < len(toks):
                if toks[k][1] == "{":
                    depth += 1
                elif toks[k][1] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                body.append(toks[k])
                k += 1
            for b in range(len(body) - 3):
                if body[b][0] == "id" and body[b][1] in funcs and body[b + 1][1] == "(" and body[b + 3][1] == ")" \
                        and body[b + 2][1] in names:
                    translating.setdefault(t[1], {}).setdefault(rel, set()).add(names.index(body[b + 2][1]))
    return shown, translating


def positions_for(params, name, rel):
    """The shown parameters of `name` as a call in `rel` sees it: its own file's definition,
    else its folder's, else a header's."""
    places = params.get(name)
    if not places:
        return set()
    if rel in places:
        return places[rel]
    folder = rel.rsplit("/", 1)[0]
    near = [p for r, p in places.items() if r.rsplit("/", 1)[0] == folder]
    if near:
        return set().union(*near)
    far = [p for r, p in places.items() if r.endswith(".h")]
    return set().union(*far) if far else set()


def is_constant_name(name):
    return name.startswith("k") and name[1:2].isupper()


def constant_initializer(toks, ident, before=None):
    """The tokens of the initializer of the text constant `ident` (`const char kX[] = "...";`)
    in a token list, or None when it has none there or it is not literals alone."""
    found = [i for i, t in enumerate(toks) if t[0] == "id" and t[1] == ident]
    if before is not None:
        found = [i for i in found if i < before][::-1] + [i for i in found if i >= before]
    for i in found:
        j = i + 1
        while j < len(toks) and toks[j][1] == "[":
            while j < len(toks) and toks[j][1] != "]":
                j += 1
            j += 1
        if j + 1 >= len(toks) or toks[j][1] != "=" or toks[j + 1][1] == "=":
            continue
        k, init = j + 1, []
        while k < len(toks) and toks[k][1] not in (";", ","):
            init.append(toks[k])
            k += 1
        if init and all(x[0] == "str" for x in init):
            return init
    return None


def body_after(toks, paren):
    """The index of the `{` opening the body of a definition whose parameters open at `paren`;
    None when what follows them is no body (a declaration, a call)."""
    _, close = split_args(toks, paren)
    k = close + 1
    while k < len(toks) and toks[k][1] in ("const", "noexcept", "override"):
        k += 1
    return k if k < len(toks) and toks[k][1] == "{" else None


def function_returns(toks, name):
    """The expressions a definition of `name` in a token list returns (token lists)."""
    out = []
    for i, t in enumerate(toks):
        if t[0] != "id" or t[1] != name or i + 1 >= len(toks) or toks[i + 1][1] != "(":
            continue
        if i > 0 and toks[i - 1][1] in (".", "->", "=", "return", "(", ","):
            continue
        k = body_after(toks, i + 1)
        if k is None:
            continue
        depth = 0
        while k < len(toks):
            v = toks[k][1]
            if toks[k][0] == "punct" and v == "{":
                depth += 1
            elif toks[k][0] == "punct" and v == "}":
                depth -= 1
                if depth == 0:
                    break
            elif toks[k][0] == "id" and v == "return":
                expr = []
                k += 1
                while k < len(toks) and toks[k][1] != ";":
                    expr.append(toks[k])
                    k += 1
                out.append(expr)
                continue
            k += 1
    return out


def printed_formats(toks, buffer):
    """The literals of the formats a file prints into the buffer of that name (`snprintf(buffer,
    sizeof buffer, "Page number (1 to %d):", n)`), that no catalogue call holds."""
    out = []
    for i, t in enumerate(toks):
        if t[0] != "id" or t[1] not in PRINTS_INTO or i + 1 >= len(toks) or toks[i + 1][1] != "(":
            continue
        args, _ = split_args(toks, i + 1)
        at = PRINTS_INTO[t[1]]
        if len(args) > at and len(args[0]) == 1 and args[0][0][1] == buffer:
            out += [x for x in args[at] if x[0] == "str"]
    return out


def expression_at(toks, k, stops):
    """The tokens of the expression that starts at toks[k]: up to a closing bracket it did not
    open, or one of the punctuation marks in `stops` outside its brackets."""
    depth, expr = 0, []
    while k < len(toks):
        v = toks[k][1]
        if toks[k][0] == "punct" and v in "([{":
            depth += 1
        elif toks[k][0] == "punct" and v in ")]}":
            depth -= 1
            if depth < 0:
                break
        elif toks[k][0] == "punct" and v in stops and depth == 0:
            break
        expr.append(toks[k])
        k += 1
    return expr


def bare_literals(expr, funcs, toks=None, follow=True):
    """The literals of an expression that no call of a catalogue function holds. With the file's
    tokens, also the literals of a text constant the expression names and, with `follow`, those
    a function of that file the expression calls returns (a refusal's sentence chosen by a
    helper)."""
    out = []
    k = 0
    while k < len(expr):
        t = expr[k]
        # A catalogue call holds its text; another function's arguments (a lookup's key, a
        # format's pieces) are not the text either, but a conversion's are.
        if t[0] == "id" and t[1] not in PASS_THROUGH and k + 1 < len(expr) and expr[k + 1][1] == "(":
            if toks is not None and follow and t[1] not in funcs and not (k > 0 and expr[k - 1][1] in (".", "->")):
                for returned in function_returns(toks, t[1]):
                    out += bare_literals(returned, funcs, toks, follow=False)
            k = split_args(expr, k + 1)[1]
        elif t[0] == "str" and re.search(r"[A-Za-z]", t[1]) and t[1] not in AS_WRITTEN:
            out.append(t)
        elif t[0] == "id" and toks is not None and is_constant_name(t[1]) and not (k > 0 and expr[k - 1][1] in (".", "->")):
            init = constant_initializer(toks, t[1])
            if init:
                out += [x for x in init if re.search(r"[A-Za-z]", x[1]) and x[1] not in AS_WRITTEN]
        elif t[0] == "id" and toks is not None and not (k > 0 and expr[k - 1][1] in (".", "->")):
            out += [x for x in printed_formats(toks, t[1]) if len(re.findall(r"[A-Za-z]", x[1])) > 1]
        k += 1
    return out


def untranslated_texts(token_lists, funcs):
    """(place, text) of every literal that reaches a shown field or parameter without tr."""
    params, translating = shown_parameters(token_lists, funcs)
    found = []
    for rel, toks in token_lists.items():
        for i, t in enumerate(toks):
            if t[0] != "id":
                continue
            if t[1] in SHOWN_FIELDS and i > 0 and toks[i - 1][1] in (".", "->") and i + 2 < len(toks) \
                    and toks[i + 1][1] == "=" and toks[i + 2][1] != "=":
                expr = expression_at(toks, i + 2, ";")
                found += [("%s:%d" % (rel, x[2]), x[1]) for x in bare_literals(expr, funcs, toks)]
            elif t[1] in SHOWN_CALL_ARGS and i + 1 < len(toks) and toks[i + 1][1] == "(":
                args, _ = split_args(toks, i + 1)
                for n in SHOWN_CALL_ARGS[t[1]]:
                    if n < len(args):
                        found += [("%s:%d" % (rel, x[2]), x[1]) for x in bare_literals(args[n], funcs, toks)
                                  if len(re.findall(r"[A-Za-z]", x[1])) > 1]
            elif t[1] == "set_prop" and i + 1 < len(toks) and toks[i + 1][1] == "(":
                args, _ = split_args(toks, i + 1)
                if len(args) == 3 and args[1] and args[1][-1][1] in SHOWN_PROPS:
                    found += [("%s:%d" % (rel, x[2]), x[1]) for x in bare_literals(args[2], funcs, toks)]
            elif t[1] in params and i + 1 < len(toks) and toks[i + 1][1] == "(":
                if i > 0 and toks[i - 1][1] in (".", "->") and t[1] in funcs:
                    continue
                args, _ = split_args(toks, i + 1)
                for n in positions_for(params, t[1], rel) - positions_for(translating, t[1], rel):
                    if n < len(args):
                        found += [("%s:%d" % (rel, x[2]), x[1]) for x in bare_literals(args[n], funcs, toks)]
        found += [("%s:%d" % (rel, x[2]), x[1]) for x in menu_item_labels(toks, funcs)]
    return sorted(set(found))


# Calls that write a number as text.
NUMBER_WRITERS = {"to_string", "int_text", "format_count", "decimal", "fixed_text", "format_d", "format_int"}


def number_call_ending_at(toks, close):
    """Whether the ')' at `close` ends a call of a number writer."""
    depth = 0
    for k in range(close, -1, -1):
        v = toks[k][1]
        if toks[k][0] == "punct" and v == ")":
            depth += 1
        elif toks[k][0] == "punct" and v == "(":
            depth -= 1
            if depth == 0:
                return k > 0 and toks[k - 1][0] == "id" and toks[k - 1][1] in NUMBER_WRITERS
    return False


def joined_numbers(token_lists, funcs):
    """(place, text) of each translated literal joined by '+' to a number written as text."""
    found = []
    for rel, toks in token_lists.items():
        for i, t in enumerate(toks):
            if not (t[0] == "id" and t[1] in funcs and i + 3 < len(toks) and toks[i + 1][1] == "("
                    and toks[i + 2][0] == "str" and toks[i + 3][1] == ")"):
                continue
            start, end = i, i + 4
            if start >= 2 and toks[start - 1][1] == "::":
                start -= 2  # veloui::tr
            # std::string(tr("...")) counts as the call itself.
            if start >= 2 and toks[start - 1][1] == "(" and toks[start - 2][1] == "string" and end < len(toks) \
                    and toks[end][1] == ")":
                start, end = start - 2, end + 1
                if start >= 2 and toks[start - 1][1] == "::":
                    start -= 2
            after = end < len(toks) - 1 and toks[end][1] == "+" and toks[end + 1][0] == "id" and (
                toks[end + 1][1] in NUMBER_WRITERS or (toks[end + 1][1] == "std" and end + 3 < len(toks)
                                                       and toks[end + 3][1] in NUMBER_WRITERS))
            before = start >= 2 and toks[start - 1][1] == "+" and toks[start - 2][1] == ")" and \
                number_call_ending_at(toks, start - 2)
            if after or before:
                found.append(("%s:%d" % (rel, toks[i + 2][2]), toks[i + 2][1]))
    return sorted(set(found))


def braced_first_elements(toks, start, end):
    """The first element (tokens) of every braced initializer between toks[start] and toks[end]:
    a "{" that opens a value (after "(", "{", ",", "=" or `return`), not a block. A nested group
    is skipped itself; its own "{" is met in turn."""
    out = []
    for k in range(start, end):
        if toks[k][1] != "{" or toks[k][0] != "punct" or k == 0:
            continue
        before = toks[k - 1]
        if not ((before[0] == "punct" and before[1] in ("(", "{", ",", "=")) or before[1] == "return"
                or (before[0] == "id" and before[1] in MENU_ITEM_TYPES)):
            continue
        first = expression_at(toks, k + 1, ",")
        if first and first[0][1] != "{":
            out.append(first)
    return out


def menu_item_labels(toks, funcs):
    """Literals that become a context menu item's label without the catalogue: the first member
    of a menu item's initializer, in a function that returns such items or after the item's type
    (`{"Delete", "obj_delete", true, false}`, `m.push_back({k < 2 ? "Rotate" : ..., false, 0})`),
    and a literal handed to the label parameter of a function-local lambda (`add("Open Note", 1)`)."""
    out = []
    for i, t in enumerate(toks):
        if t[0] == "id" and t[1] in MENU_ITEM_TYPES and i + 1 < len(toks) and toks[i + 1][1] == "{":
            out += bare_literals(expression_at(toks, i + 2, ","), funcs, toks, follow=False)
    # Definitions returning menu items: the type stands between the previous statement and the name.
    for i, t in enumerate(toks):
        if t[0] != "id" or i + 1 >= len(toks) or toks[i + 1][1] != "(":
            continue
        j = i - 1
        while j >= 0 and toks[j][1] not in (";", "}", "{"):
            j -= 1
        if not any(x[0] == "id" and x[1] in MENU_ITEM_TYPES for x in toks[j + 1:i]):
            continue
        k = body_after(toks, i + 1)
        if k is None:
            continue
        depth, body_end = 0, k
        while body_end < len(toks):
            if toks[body_end][1] == "{":
                depth += 1
            elif toks[body_end][1] == "}":
                depth -= 1
                if depth == 0:
                    break
            body_end += 1
        for first in braced_first_elements(toks, k + 1, body_end):
            out += bare_literals(first, funcs, toks, follow=False)
    # `auto add = [&menu](const char* label, ...) {...};` and its calls.
    for i, t in enumerate(toks):
        if not (t[1] == "auto" and i + 3 < len(toks) and toks[i + 1][0] == "id" and toks[i + 2][1] == "="
                and toks[i + 3][1] == "["):
            continue
        k = i + 3
        while k < len(toks) and toks[k][1] != "]":
            k += 1
        if k + 1 >= len(toks) or toks[k + 1][1] != "(":
            continue
        args, _ = split_args(toks, k + 1)
        positions = set()
        for n, a in enumerate(args):
            decl = a[:next((j for j, x in enumerate(a) if x[1] == "="), len(a))]
            if len(decl) < 2 or decl[-1][0] != "id" or decl[-1][1] not in SHOWN_PARAMS:
                continue
            type_text = " ".join(x[1] for x in decl[:-1]).replace(" :: ", "::").replace(" &", "&").replace(" *", "*")
            if STRING_TYPES.match(type_text):
                positions.add(n)
        # Only a lambda that makes a menu item of its label, and does not translate it itself.
        _, close = split_args(toks, k + 1)
        body = expression_at(toks, close + 2, ";") if close + 1 < len(toks) and toks[close + 1][1] == "{" else []
        if not any(x[0] == "id" and x[1] in MENU_ITEM_TYPES for x in body):
            continue
        names = {args[n][-1][1] for n in positions}
        if any(body[b][1] in funcs and body[b + 1][1] == "(" and body[b + 2][1] in names for b in range(len(body) - 2)):
            continue
        name = toks[i + 1][1]
        for c in range(k, len(toks) - 1):
            if toks[c][1] == name and toks[c][0] == "id" and toks[c + 1][1] == "(" and toks[c - 1][1] not in (".", "->"):
                call_args, _ = split_args(toks, c + 1)
                for n in positions:
                    if n < len(call_args):
                        out += bare_literals(call_args[n], funcs, toks, follow=False)
    return out


def read_folders(root, folders):
    files = {}
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d not in ("build",)]
            for name in filenames:
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(path, root)] = f.read()
    return files


def label_literals(expr, funcs, toks):
    """The literals of a label's expression: those no call holds, and those a naming helper takes."""
    out = bare_literals(expr, funcs, toks)
    for k, t in enumerate(expr):
        if t[0] == "id" and t[1] in LABEL_HELPERS and k + 1 < len(expr) and expr[k + 1][1] == "(":
            for a in split_args(expr, k + 1)[0]:
                out += [x for x in a if x[0] == "str" and re.search(r"[A-Za-z]", x[1])]
    return out


def undo_labels(root, window_lists, funcs):
    """(place, text) of every literal that becomes an undo step's label."""
    lists = {rel: tokens(text) for rel, text in read_folders(root, UNDO_LABEL_FOLDERS).items()}
    found = []

    for rel, toks in list(lists.items()) + list(window_lists.items()):
        in_layers = rel in lists
        for i, t in enumerate(toks):
            if t[0] != "id" or t[1] not in UNDO_LABEL_NAMES or (not in_layers and t[1] != "mergeLabel"):
                continue
            if i + 2 < len(toks) and toks[i + 1][1] == "=" and toks[i + 2][1] != "=":
                found += [("%s:%d" % (rel, x[2]), x[1]) for x in label_literals(expression_at(toks, i + 2, ";,"), funcs, toks)]
        if in_layers:
            for text, line in initializer_literals(toks, "labels") or []:
                found.append(("%s:%d" % (rel, line), text))
    saved = set(SHOWN_PARAMS)
    SHOWN_PARAMS.clear()
    SHOWN_PARAMS.add("label")
    try:
        params, _ = shown_parameters(lists, funcs)
    finally:
        SHOWN_PARAMS.clear()
        SHOWN_PARAMS.update(saved)
    for rel, toks in lists.items():
        for i, t in enumerate(toks):
            if t[0] != "id" or t[1] not in params or i + 1 >= len(toks) or toks[i + 1][1] != "(":
                continue
            args, _ = split_args(toks, i + 1)
            for n in positions_for(params, t[1], rel):
                if n < len(args):
                    found += [("%s:%d" % (rel, x[2]), x[1]) for x in label_literals(args[n], funcs, toks)]
    return sorted(set(found))


def shown_texts(root):
    files = read_sources(root)
    funcs = set(BASE_FUNCS)
    for text in files.values():
        for m in WRAPPER.finditer(text):
            funcs.add(m.group(1))
    token_lists = {rel: tokens(text) for rel, text in files.items()}
    shown = {}  # text -> first place
    unresolved = []

    def add(text, where):
        if text and text not in NOT_TEXTS:
            shown.setdefault(text, where)

    for rel, toks in token_lists.items():
        for i, t in enumerate(toks):
            if t[0] == "id" and t[1] in PLURAL_FUNCS and i + 1 < len(toks) and toks[i + 1][1] == "(":
                args, _ = split_args(toks, i + 1)
                forms = [a[0] for a in args[:2] if len(a) == 1 and a[0][0] == "str"]
                if len(forms) == 2:
                    add(forms[0][1], "%s:%d" % (rel, forms[0][2]))
                    PLURALS_SEEN.setdefault(forms[0][1], set()).add(forms[1][1])
                elif args and not (i > 0 and toks[i - 1][0] == "id"):
                    unresolved.append("%s:%d" % (rel, t[2]))
                continue
            if t[0] != "id" or t[1] not in funcs or i + 1 >= len(toks) or toks[i + 1][1] != "(":
                continue
            if i > 0 and toks[i - 1][1] in (".", "->") and t[1] in BASE_FUNCS - {"tr"}:
                continue
            arg = [tok for a in split_args(toks, i + 1)[0] for tok in a]
            lits = [a for a in arg if a[0] == "str"]
            if lits:
                for a in lits:
                    add(a[1], "%s:%d" % (rel, a[2]))
                continue
            ids = [a for a in arg if a[0] == "id"]
            if ids and (ids[0][1].startswith("k") and ids[0][1][1:2].isupper()):
                found = initializer_literals(toks, ids[0][1], before=i)
                if found is None:
                    for other_rel, other in token_lists.items():
                        if other_rel.endswith(".h") or other_rel.rsplit("/", 1)[0] == rel.rsplit("/", 1)[0]:
                            found = initializer_literals(other, ids[0][1])
                            if found is not None:
                                rel_found = other_rel
                                break
                else:
                    rel_found = rel
                if found is not None:
                    for text, line in found:
                        add(text, "%s:%d" % (rel_found, line))
                    continue
            unresolved.append("%s:%d" % (rel, t[2]))
    # Literals handed to a parameter the function translates itself.
    _, translating = shown_parameters(token_lists, funcs)
    for rel, toks in token_lists.items():
        for i, t in enumerate(toks):
            if t[0] != "id" or t[1] not in translating or i + 1 >= len(toks) or toks[i + 1][1] != "(":
                continue
            if i > 0 and toks[i - 1][1] in (".", "->"):
                continue
            positions = positions_for(translating, t[1], rel)
            if not positions:
                continue
            args, _ = split_args(toks, i + 1)
            for n in positions:
                if n >= len(args):
                    continue
                # The literal the argument is, or either branch of a choice between two.
                a = args[n]
                for j, x in enumerate(a):
                    if x[0] == "str" and (len(a) == 1 or (j > 0 and a[j - 1][1] in ("?", ":"))):
                        add(x[1], "%s:%d" % (rel, x[2]))
    extra_literals = set()
    for rel, ident, column, drop in TABLES:
        if rel not in token_lists:
            continue  # a tree without that file (the checker's own tests)
        found = initializer_literals(token_lists[rel], ident, rows=True)
        if not found:
            sys.exit("table %s not found in %s" % (ident, rel))
        for row in found:
            for n, (text, line) in enumerate(row):
                if n not in (column if isinstance(column, tuple) else (column,)):
                    continue
                for ch in drop:
                    text = text.replace(ch, "")
                extra_literals.add(text)
                add(text, "%s:%d" % (rel, line))
    for rel, labels, what in ((ACTIONBAR, header_labels, " (header label)"), (ORGANIZE, organize_labels, " (organize bar)")):
        if rel in files:
            for text in labels(files[rel]):
                extra_literals.add(text)
                add(text, rel + what)
    for where, text in undo_labels(root, token_lists, funcs):
        extra_literals.add(text)
        add(text, where + " (undo label)")
    all_literals = set(extra_literals)
    for toks in token_lists.values():
        for t in toks:
            if t[0] == "str":
                all_literals.add(t[1])
    return shown, all_literals, unresolved, funcs, token_lists


# The header's tool entries: (kind, id, label, symbol) rows; each label is shown whole (as a
# tooltip) and shortened as the header's buttons show it.
ACTIONBAR = "app/commands/actionbar.cpp"
ACTIONBAR_ROW = re.compile(r'\{\s*k(?:Tool|Cmd|Pal|Stamp)\s*,\s*"[^"]*"\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+),')


def compact_label(s, strip_ellipsis):
    """The header's short form of a tool label (as actionbar.cpp's compact_label makes it)."""
    if s != "Edit Text":
        if len(s) >= 2 and " (" in s:
            s = s[:s.find(" (")]
        for suffix in (" Text", " Markup", " Annotation"):
            if s.endswith(suffix) and len(suffix) < len(s):
                s = s[:-len(suffix)]
                break
        if strip_ellipsis and s.endswith("\u2026"):
            s = s[:-1]
    return s


# The organize bar's commands: (id, icon, button text or nullptr, label ...) rows.
ORGANIZE = "app/palettes/organize_grid.cpp"
ORGANIZE_ROW = re.compile(r'\{\s*\d+\s*,\s*(?:"[^"]*"|nullptr)\s*,\s*(?:"([^"]*)"|nullptr)\s*,\s*"((?:[^"\\]|\\.)*)"')


def organize_labels(text):
    out = set()
    for m in ORGANIZE_ROW.finditer(text):
        label = "".join(t[1] for t in tokens('"%s"' % m.group(2)) if t[0] == "str")
        if m.group(1):
            out.add(m.group(1))
        if label:
            out.add(label)
            out.add(compact_label(label.split(" \u2014 ")[0], True))
    return out


def header_labels(text):
    """Every text the header shows of its tool entries."""
    out = set()
    for m in ACTIONBAR_ROW.finditer(text):
        label = "".join(t[1] for t in tokens(m.group(1)) if t[0] == "str")
        cut = label.split(" \u2014 ")[0]
        out.add(label)
        for strip in (False, True):
            out.add(compact_label(cut, strip))
    return out


def read_known(path):
    """(file, text) pairs of untranslated_known.txt: a file, a tab and the text as a Python literal."""
    import ast
    out = set()
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                rel, text = line.rstrip("\n").split("\t", 1)
                out.add((rel, ast.literal_eval(text)))
    return out


def read_pot(path):
    """msgids of a PO or POT file (the header's empty msgid left out), and their msgid_plural."""
    from po_file import read_po
    entries = read_po(path)
    return [e.msgid for e in entries], {e.msgid: e.plural for e in entries}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    if len(args) != 2:
        sys.exit(__doc__)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    root, pot = args
    keys, pot_plurals = read_pot(pot)
    key_set = set(keys)
    shown, literals, unresolved, funcs, token_lists = shown_texts(root)
    missing = sorted(t for t in shown if t not in key_set)
    unused = sorted(k for k in keys if k not in literals)
    bare = untranslated_texts(token_lists, funcs)
    joined = joined_numbers(token_lists, funcs)
    known = read_known(os.path.join(os.path.dirname(os.path.abspath(__file__)), "untranslated_known.txt"))
    known_now = [b for b in bare if (b[0].rsplit(":", 1)[0], b[1]) in known]
    bare = [b for b in bare if (b[0].rsplit(":", 1)[0], b[1]) not in known]
    wrong_plural = sorted((k, sorted(v)) for k, v in PLURALS_SEEN.items()
                          if k in key_set and v != {pot_plurals.get(k)})
    wrong_plural += sorted((k, []) for k, v in pot_plurals.items() if v is not None and k not in PLURALS_SEEN)
    if "--unresolved" in flags:
        for u in unresolved:
            print("unresolved call: " + u)
    for t in missing:
        print("shown but not a key (%s): %r" % (shown[t], t))
    for k in unused:
        print("key that no source holds: %r" % k)
    for where, text in bare:
        print("shown without tr (%s): %r" % (where, text))
    for where, text in joined:
        print("number joined to a translated piece (%s): %r" % (where, text))
    if "--list-known" in flags:
        for where, text in known_now:
            print("known untranslated (%s): %r" % (where, text))
    for k, forms in wrong_plural:
        print("counted message %r: the sources give the plural %r, the template %r" % (k, forms, pot_plurals.get(k)))
    print("%d keys, %d shown texts found, %d not keys, %d keys unused, %d shown without tr (%d more known), "
          "%d joined to a number" % (len(keys), len(shown), len(missing), len(unused), len(bare), len(known_now),
                                     len(joined)))
    sys.exit(1 if missing or unused or bare or wrong_plural or joined else 0)


if __name__ == "__main__":
    main()
