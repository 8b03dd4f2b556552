#!/usr/bin/env python3
"""Word documents for the .docx import's tests and bench, written into the folder given.

Real documents come from python-docx (python3-docx): headings, bold, italic and underlined
runs, numbered and bulleted lists, a table, page breaks, an A4 and a Letter document. The
styles name their fonts, and the template's theme-font attributes are removed (a reader that
knows themes would prefer them to the names). Hostile and broken packages are written by hand:
a main part inflating to 1 GiB (declared truly, and declared as 1,000 bytes), a main part
nested 100,000 deep, a billion-laughs DTD, 2,000 list items counting from 2,000,000,000 in
letters, an empty file, a file that is not a ZIP archive, a package without its main part,
malformed XML and a body without paragraphs.

With --libreoffice CORPUS_DIR (needs pdftotext and soffice) it also writes .docx files that
LibreOffice makes: HTML built from the text of a few of the corpus's pdf.js pages, with a
heading, lists and bold words, converted by `soffice --convert-to docx` (lo_*.docx).

usage: make_docx_fixtures.py OUT_DIR [--hostile-only | --real-only] [--libreoffice CORPUS_DIR]
"""
import html
import re
import shutil
import subprocess
import tempfile
import os
import struct
import sys
import zipfile
import zlib

W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
LOREM = ("The quick brown fox jumps over the lazy dog while seven wizards quietly judge boxing "
         "matches and a sphinx of black quartz hears my vow. ")


def strip_theme_fonts(document):
    """Drops the theme-font attributes of every rFonts in the style part."""
    root = document.styles.element
    for rfonts in root.iter('{%s}rFonts' % W):
        for attr in list(rfonts.attrib):
            if attr.endswith('Theme') or attr.endswith('theme'):
                del rfonts.attrib[attr]


def name_fonts(document, body_font, heading_font):
    for style in document.styles:
        try:
            font = style.font
        except AttributeError:
            continue
        if style.name.startswith('Heading') or style.name == 'Title':
            font.name = heading_font
        elif style.type == 1 or style.name == 'Normal':  # paragraph styles
            font.name = body_font
    strip_theme_fonts(document)
    defaults = document.styles.element.find('{%s}docDefaults' % W)
    if defaults is not None:
        for rfonts in defaults.iter('{%s}rFonts' % W):
            rfonts.set('{%s}ascii' % W, body_font)
            rfonts.set('{%s}hAnsi' % W, body_font)


def make_a4(path):
    import docx
    from docx.enum.text import WD_BREAK
    from docx.shared import Mm, Pt
    d = docx.Document()
    name_fonts(d, 'Times New Roman', 'Arial')
    s = d.sections[0]
    s.page_width, s.page_height = Mm(210), Mm(297)
    s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = Mm(25)
    d.add_heading('Annual report of the harbour office', level=1)
    p = d.add_paragraph('This paragraph holds ')
    p.add_run('bold words').bold = True
    p.add_run(', ')
    p.add_run('italic words').italic = True
    p.add_run(' and ')
    p.add_run('underlined words').underline = True
    p.add_run('. ' + LOREM * 3)
    d.add_heading('Numbered steps', level=2)
    for step in ('Unload the cargo', 'Weigh the crates', 'Sign the manifest'):
        d.add_paragraph(step, style='List Number')
    d.add_heading('Bulleted notes', level=2)
    for note in ('Tides turn at noon', 'The crane is serviced on Mondays'):
        d.add_paragraph(note, style='List Bullet')
    table = d.add_table(rows=2, cols=2)
    for r, row in enumerate(table.rows):
        for c, cell in enumerate(row.cells):
            cell.text = 'Cell %d-%d' % (r + 1, c + 1)
    p = d.add_paragraph(LOREM * 2)
    p.add_run().add_break(WD_BREAK.PAGE)
    d.add_heading('Second page', level=1)
    for _ in range(12):
        d.add_paragraph(LOREM * 3).runs[0].font.size = Pt(12)
    d.add_page_break()
    d.add_paragraph('The last page holds a closing sentence.')
    d.save(path)


def make_letter(path):
    import docx
    from docx.shared import Inches
    d = docx.Document()
    name_fonts(d, 'Times New Roman', 'Times New Roman')
    s = d.sections[0]
    s.page_width, s.page_height = Inches(8.5), Inches(11)
    s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = Inches(1)
    for i in range(30):
        d.add_paragraph('Paragraph %d. %s' % (i + 1, LOREM * 2))
    d.save(path)


CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                 '<Override PartName="/word/numbering.xml" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>')
RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        'officeDocument" Target="word/document.xml"/></Relationships>')
DOC_RELS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'numbering" Target="numbering.xml"/></Relationships>')


def write_package(path, parts):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, data)


def body(inner):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="%s"><w:body>%s'
            '</w:body></w:document>' % (W, inner))


def plain_package(document_xml, extra=()):
    return [('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', RELS),
            ('word/_rels/document.xml.rels', DOC_RELS), ('word/document.xml', document_xml)] + list(extra)


def write_bomb(path, declared):
    """A package whose main part inflates to 1 GiB of spaces after an XML start tag; `declared`
    is the uncompressed size its headers state."""
    head = ('<w:document xmlns:w="%s"><w:body><w:p><w:r><w:t>' % W).encode()
    chunk = b' ' * (1 << 20)
    total = 1 << 30
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    # After a full flush the compressor starts afresh, so every full chunk compresses alike.
    out = [c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)]
    block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    count = (total - len(head)) // len(chunk)
    tail = b' ' * (total - len(head) - count * len(chunk))
    crc = zlib.crc32(head)
    for _ in range(count):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(tail, crc)
    data = out[0] + block * count + c.compress(tail) + c.flush()
    name = b'word/document.xml'
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0, crc, len(data), declared, len(name), 0) + name
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0, crc, len(data), declared,
                          len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    with open(path, 'wb') as f:
        f.write(local + data + central + end)


def make_hostile(out):
    write_bomb(os.path.join(out, 'bomb_declared.docx'), 1 << 30)
    write_bomb(os.path.join(out, 'bomb_understated.docx'), 1000)
    deep = 100000
    write_package(os.path.join(out, 'deep.docx'),
                  plain_package(body('<w:p>' + '<w:r>' * deep + '</w:r>' * deep + '</w:p>')))
    laughs = '<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY l0 "lollollollollollollollollollol">'
    for i in range(1, 10):
        laughs += '<!ENTITY l%d "%s">' % (i, ('&l%d;' % (i - 1)) * 10)
    laughs += ']><w:document xmlns:w="%s"><w:body><w:p><w:r><w:t>&l9;</w:t></w:r></w:p></w:body></w:document>' % W
    write_package(os.path.join(out, 'laughs.docx'), plain_package(laughs))
    numbering = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering xmlns:w="%s">'
                 '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="2000000000"/>'
                 '<w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%%1."/><w:pPr><w:ind w:left="1440" w:hanging="1080"/>'
                 '</w:pPr></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
                 '</w:numbering>' % W)
    items = ''.join('<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>'
                    'Item %d</w:t></w:r></w:p>' % i for i in range(2000))
    write_package(os.path.join(out, 'labels.docx'), plain_package(body(items), [('word/numbering.xml', numbering)]))
    open(os.path.join(out, 'empty.docx'), 'wb').close()
    with open(os.path.join(out, 'not_zip.docx'), 'w') as f:
        f.write('This is a plain text file, not a Word package.\n')
    write_package(os.path.join(out, 'no_main.docx'), [('[Content_Types].xml', CONTENT_TYPES), ('word/styles.xml', '<x/>')])
    write_package(os.path.join(out, 'malformed.docx'), plain_package(body('<w:p><w:r><w:t>open</w:r></w:p>')))
    write_package(os.path.join(out, 'no_paragraphs.docx'), plain_package(body('<w:sectPr/>')))


CORPUS_PAGES = (('tracemonkey.pdf', 1, 2), ('160F-2019.pdf', 1, 2))


def make_with_libreoffice(out, corpus):
    """HTML from corpus page text, turned into .docx by LibreOffice."""
    if not shutil.which('soffice') or not shutil.which('pdftotext'):
        sys.exit('--libreoffice needs soffice and pdftotext')
    work = tempfile.mkdtemp(prefix='docx-lo-')
    try:
        sources = []
        for name, first, last in CORPUS_PAGES:
            pdf = os.path.join(corpus, 'pdfjs', name)
            if not os.path.exists(pdf):
                continue
            text = subprocess.run(['pdftotext', '-f', str(first), '-l', str(last), pdf, '-'],
                                  capture_output=True, text=True, errors='replace').stdout
            words = [w for w in re.split(r'\s+', text) if w.isascii() and w.isprintable() and w]
            if len(words) < 60:
                continue
            stem = 'lo_' + os.path.splitext(name)[0].lower().replace('-', '_')
            parts = ['<html><body><h1>%s</h1>' % html.escape(' '.join(words[:6]))]
            body = words[6:]
            parts.append('<ol>' + ''.join('<li>%s</li>' % html.escape(' '.join(body[i:i + 5])) for i in (0, 5, 10)) + '</ol>')
            parts.append('<ul>' + ''.join('<li>%s</li>' % html.escape(' '.join(body[i:i + 5])) for i in (15, 20)) + '</ul>')
            rest = body[25:]
            for i in range(0, len(rest), 80):
                chunk = [html.escape(w) for w in rest[i:i + 80]]
                for j in range(0, len(chunk), 11):
                    chunk[j] = '<b>%s</b>' % chunk[j]
                parts.append('<p>%s</p>' % ' '.join(chunk))
            parts.append('</body></html>')
            src = os.path.join(work, stem + '.html')
            with open(src, 'w', encoding='utf-8') as f:
                f.write('\n'.join(parts))
            sources.append(src)
        if sources:
            subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
                            '--convert-to', 'docx:MS Word 2007 XML', '--outdir', out] + sources,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if '--hostile-only' not in sys.argv:
        make_a4(os.path.join(out, 'a4.docx'))
        make_letter(os.path.join(out, 'letter.docx'))
    if '--real-only' not in sys.argv:
        make_hostile(out)
    if '--libreoffice' in sys.argv:
        make_with_libreoffice(out, sys.argv[sys.argv.index('--libreoffice') + 1])


if __name__ == '__main__':
    main()
