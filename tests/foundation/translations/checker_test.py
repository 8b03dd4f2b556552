#!/usr/bin/env python3
"""The key checker on small source trees made here: a literal a dialog shows without the catalogue
fails it, the same text through tr with its key passes, a counted message must carry the
template's plural, an undo step's label in the document's layers must be a key, and a number joined
to a translated piece fails.

    checker_test.py CHECKER
"""
import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

POT_HEAD = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'


def run(source, keys, plurals=None):
    """The checker's exit status and output on a tree of one file app/dialog.cpp (or of the files a
    dictionary names by path)."""
    plurals = plurals or {}
    files = source if isinstance(source, dict) else {"app/dialog.cpp": source}
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        pot = os.path.join(root, "keys.pot")
        with open(pot, "w") as f:
            f.write(POT_HEAD)
            for k in keys:
                f.write('msgid "%s"\n' % k)
                if k in plurals:
                    f.write('msgid_plural "%s"\nmsgstr[0] ""\nmsgstr[1] ""\n\n' % plurals[k])
                else:
                    f.write('msgstr ""\n\n')
        r = subprocess.run([sys.executable, CHECKER, root, pot], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


HELPER = "DlgField card_field(int kind, const char* id, const std::u16string& label) { DlgField f; return f; }\n"
ALERT = "void alert(const std::string& title, const std::string& message) {}\n"
CASES = [
    # (what, source, keys, plurals, fails, output holds)
    ("a literal label", 'void f(DlgField& f) { f.label = u"Crop Margins"; }', [], None, True,
     "shown without tr (app/dialog.cpp:1): 'Crop Margins'"),
    ("a literal title", 'void f(DlgSpec& s) {\n  s.title = u"Insert Pages";\n}', [], None, True,
     "shown without tr (app/dialog.cpp:2): 'Insert Pages'"),
    ("a combo's items", 'void f(DlgField& f) { f.options = {u"Before Page", tr16("After Page")}; }', ["After Page"],
     None, True, "'Before Page'"),
    ("a helper's label", HELPER + 'void g() { card_field(1, "sign_identity", u"Sign as"); }', [], None, True,
     "shown without tr (app/dialog.cpp:2): 'Sign as'"),
    ("glued pieces", 'void f(DlgField& f, std::string n) { f.label = u16("Page " + n); }', [], None, True, "'Page '"),
    ("a painted text", 'void f(Canvas& c) { draw_text(c, "Separation Preview", 27, 17, 11); }', [], None, True,
     "'Separation Preview'"),
    ("an element's tooltip", 'void f(Element e) { set_prop(e, Prop::tooltip, "Find"); }', [], None, True, "'Find'"),
    ("a filled format", 'void f(std::string n) { alert(fill_format("Could not write %s.", {n})); }', [], None, True,
     "'Could not write %s.'"),
    ("a filled format through tr", 'void f(std::string n) { alert(fill_format(tr("Could not write %s."), {n})); }',
     ["Could not write %s."], None, False, "0 shown without tr"),
    ("a painted glyph letter", 'void f(Canvas& c) { draw_text(c, "B", 1, 2, 12); }', [], None, False,
     "0 shown without tr"),
    ("through tr", 'void f(DlgField& f) { f.label = veloui::tr16("Crop Margins"); }', ["Crop Margins"], None, False,
     "0 shown without tr"),
    ("a helper through tr", HELPER + 'void g() { card_field(1, "sign_identity", tr16("Sign as")); }', ["Sign as"],
     None, False, "0 shown without tr"),
    ("an id is no text", 'void f(DlgField& f) { f.id = "crop_top"; f.label = tr16("Top:"); }', ["Top:"], None, False,
     "0 shown without tr"),
    ("through tr but no key", 'void f(DlgField& f) { f.label = tr16("Crop Margins"); }', [], None, True,
     "shown but not a key"),
    ("a constant's text", ALERT + 'const char kGone[] = "That object is gone.";\nvoid g() { alert("Oops", kGone); }',
     [], None, True, "shown without tr (app/dialog.cpp:2): 'That object is gone.'"),
    ("a helper's returned sentence", ALERT + 'std::string why(int r) {\n  if (r) return "It sits across a span.";\n'
     '  return tr("No reason.");\n}\nvoid g(int r) { alert(tr("Oops"), why(r)); }', ["Oops", "No reason."], None, True,
     "shown without tr (app/dialog.cpp:3): 'It sits across a span.'"),
    ("a constant through tr", ALERT + 'const char kGone[] = "That object is gone.";\nvoid g() { alert(tr("Oops"), tr(kGone)); }',
     ["Oops", "That object is gone."], None, False, "0 shown without tr"),
    ("a number filler's format", ALERT + 'void g(int n) { alert(tr("Go to Page"), with_numbers("Page number (1 to %d):", {n})); }',
     ["Go to Page"], None, True, "shown without tr (app/dialog.cpp:2): 'Page number (1 to %d):'"),
    ("a format printed into a shown buffer", ALERT + 'void g(int n) {\n  char prompt[96];\n'
     '  std::snprintf(prompt, sizeof prompt, "Page number (1 to %d):", n);\n  alert(tr("Go to Page"), std::string(prompt));\n}',
     ["Go to Page"], None, True, "shown without tr (app/dialog.cpp:4): 'Page number (1 to %d):'"),
    ("a format printed into a buffer never shown", 'void g(char* out, int n) { std::snprintf(out, 8, "id%d", n); }',
     [], None, False, "0 shown without tr"),
    ("a number filler's format through tr", ALERT + 'void g(int n) { alert(tr("Go to Page"), with_numbers(tr("Page %d"), {n})); }',
     ["Go to Page", "Page %d"], None, False, "0 shown without tr"),
    ("a counted message", 'std::string f(int n) { return tr_count("%d page", "%d pages", n); }', ["%d page"],
     {"%d page": "%d pages"}, False, "0 shown without tr"),
    ("a counted message without its plural", 'std::string f(int n) { return tr_count("%d page", "%d pages", n); }',
     ["%d page"], None, True, "counted message '%d page'"),
    ("a step's label that is no key", {"edit/crop.cpp": 'void f(JournalStep& step, int n) {\n'
                                                        '  step.label = n == 1 ? "Crop Page" : "Crop Pages";\n}'},
     ["Crop Page"], None, True, "shown but not a key (edit/crop.cpp:2 (undo label)): 'Crop Pages'"),
    ("a step's labels that are keys", {"edit/crop.cpp": 'void f(JournalStep& step, int n) {\n'
                                                        '  step.label = n == 1 ? "Crop Page" : "Crop Pages";\n}'},
     ["Crop Page", "Crop Pages"], None, False, "0 not keys"),
    ("a label handed to a step's helper", {"edit/ops.cpp": 'R commit(Doc& d, std::string label) { S s; s.label = label; }\n'
                                                           'R g(Doc& d) { return commit(d, "Add Page"); }'},
     [], None, True, "'Add Page'"),
    ("a label a naming helper chooses", {"edit/ops.cpp": 'R commit(Doc& d, std::string label) { S s; s.label = label; }\n'
                                                         'R g(Doc& d, int n) { return commit(d, one_or_many(n, "Rotate Page", "Rotate Pages")); }'},
     ["Rotate Page"], None, True, "'Rotate Pages'"),
    ("typing's merged label", 'void f(Document* d) { d->mergeLabel = "Typing"; }', [], None, True,
     "(undo label)): 'Typing'"),
    ("a context menu's literal label", 'std::vector<CanvasMenuItem> menu(bool up) {\n'
     '  return {{"Delete", "obj_delete", true, false}, {"", "", false, true}, {tr("Duplicate"), "obj_dup", up, false}};\n}',
     ["Duplicate"], None, True, "shown without tr (app/dialog.cpp:2): 'Delete'"),
    ("a context menu's label glued from a count", 'std::vector<OrganizeMenuItem> menu(int k) {\n'
     '  std::vector<OrganizeMenuItem> m;\n  m.push_back({k < 2 ? tr("Rotate") : "Rotate " + std::to_string(k), false, 0});\n'
     '  return m;\n}', ["Rotate"], None, True, "shown without tr (app/dialog.cpp:3): 'Rotate '"),
    ("a context menu's labels through tr", 'std::vector<OrganizeMenuItem> menu(int k) {\n'
     '  std::vector<OrganizeMenuItem> m;\n  m.push_back({k < 2 ? tr("Rotate") : tr_count("Rotate %d Page", "Rotate %d Pages", k), false, 0});\n'
     '  m.push_back({"", true, -1});\n  return m;\n}', ["Rotate", "Rotate %d Page"], {"Rotate %d Page": "Rotate %d Pages"},
     False, "0 shown without tr"),
    ("a menu lambda's literal label", 'void f(Menu& menu) {\n'
     '  auto add = [&menu](const char* label, int id) { menu.items.push_back(AnnotationMenuItem{label, id}); };\n'
     '  add(tr("Open Note"), 1);\n  add("Create Note", 4);\n}', ["Open Note"], None, True,
     "shown without tr (app/dialog.cpp:4): 'Create Note'"),
    ("a number after a translated piece", 'std::string f(int n) { return tr("page ") + std::to_string(n); }',
     ["page "], None, True, "number joined to a translated piece (app/dialog.cpp:1): 'page '"),
    ("a number before a translated piece", 'std::string f(int n) {\n  return int_text(n) + std::string(veloui::tr(" pages"));\n}',
     [" pages"], None, True, "number joined to a translated piece (app/dialog.cpp:2): ' pages'"),
    ("a number inside the message", 'std::string f(int n) { return fill_format(tr("page %d"), {std::to_string(n)}); }',
     ["page %d"], None, False, "0 joined to a number"),
    ("a name joined to a translated piece", 'std::string f(const std::string& s) { return tr("Delete ") + s; }',
     ["Delete "], None, False, "0 joined to a number"),
    ("an open error's sentence without tr", ALERT + 'void g(std::string p) { alert("", file_message(p, "%s is broken.")); }',
     [], None, True, "shown without tr (app/dialog.cpp:2): '%s is broken.'"),
]


def main():
    failures = 0
    for what, source, keys, plurals, fails, holds in CASES:
        status, out = run(source, keys, plurals)
        if (status != 0) != fails or holds not in out:
            failures += 1
            print("FAIL %s: status %d, expected %s and %r in:\n%s" % (what, status, "failure" if fails else "success",
                                                                     holds, out))
        else:
            print("ok   %s" % what)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
