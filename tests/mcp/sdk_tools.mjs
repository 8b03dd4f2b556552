// A user's editing session through the official SDK client over standard input/output: open a
// corpus file, act on it with the tools, save, and let the peer tools (qpdf, poppler) referee.
// Usage: node sdk_tools.mjs /path/to/velomark /path/to/corpus
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [velomark, corpus] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "velomark-sdk-tools-"));
// A copy the user may write: the corpus is read-only, and its mode would come along, which the
// program rightly refuses to save over.
const copyWritable = (from, to) => {
  fs.copyFileSync(from, to);
  fs.chmodSync(to, 0o644);
};
const tracemonkey = path.join(corpus, "pdfjs", "tracemonkey.pdf");

const run = (tool, args) => execFileSync(tool, args, { encoding: "utf8", maxBuffer: 1 << 26 });
const words = (text) => text.split(/\s+/).filter(Boolean);

// A one-page PDF of 72 by 72 points, written here so the tests need no stored fixture.
function squarePdf(file) {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
  ];
  let out = "%PDF-1.7\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, out, "latin1");
}

// A 200 by 100 pixel RGB PNG, red, written here as well.
function redPng(file) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(200, 0);
  header.writeUInt32BE(100, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 100 }, () => Buffer.concat([Buffer.from([0]), Buffer.alloc(600, 0)])));
  for (let y = 0; y < 100; ++y) for (let x = 0; x < 200; ++x) rows[y * 601 + 1 + x * 3] = 255;
  fs.writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", header),
      chunk("IDAT", zlib.deflateSync(rows)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Reading: the page's words are pdftotext's, and a found word's glyph range.
async function reading(ok) {
  const text = await ok("page_text", { page: 0 });
  const referee = words(run("pdftotext", ["-f", "1", "-l", "1", tracemonkey, "-"]));
  const ours = new Set(words(text));
  const shared = referee.filter((word) => ours.has(word)).length;
  assert.ok(shared >= referee.length * 0.9, `page 0 shares ${shared} of pdftotext's ${referee.length} words`);
  const found = JSON.parse(await ok("find_text", { query: "Specialization", page: 0 }));
  assert.ok(found.count >= 1);
  assert.deepEqual(Object.keys(found.matches[0]), ["page", "location", "length", "text"]);
  assert.equal(found.matches[0].length, "Specialization".length);
  assert.equal(found.matches[0].text, "Specialization");

}


// qpdf's objects of a file, by "N 0 R".
function qpdfObjects(file) {
  const objects = {};
  for (const [key, entry] of Object.entries(JSON.parse(run("qpdf", ["--json", "--json-key=qpdf", file])).qpdf[1]))
    objects[key.replace(/^obj:/, "")] = entry.value ?? entry.stream?.dict;
  return objects;
}

// The annotation dictionaries of a page (1-based), as qpdf reads them.
function annotations(file, page) {
  const objects = qpdfObjects(file);
  const pages = JSON.parse(run("qpdf", ["--json", "--json-key=pages", file])).pages;
  let annots = objects[pages[page - 1].object]["/Annots"] ?? [];
  if (typeof annots === "string") annots = objects[annots];
  return annots.map((ref) => (typeof ref === "string" ? objects[ref] : ref));
}

const near = (a, b, tolerance = 2) => Math.abs(a - b) <= tolerance;

// pdftotext -bbox words of page 1: [{word, xMin, yMin, xMax, yMax}] in top-left points.
function bboxWords(file) {
  const html = run("pdftotext", ["-bbox", "-f", "1", "-l", "1", file, "-"]);
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map(
    (m) => ({ word: m[5], xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4] }),
  );
}

// On page 0 of a copy: every annotation tool, then undo and redo through them; saved and read
// back by qpdf and poppler.
async function annotating(call, ok, work) {
  const file = path.join(work, "annotated.pdf");
  copyWritable(tracemonkey, file);
  await ok("open_pdf", { path: file });
  assert.match(await ok("add_note", { page: 0, text: "Look here", x: 300, y: 300 }), /^Added note #\d+ on page 0\.$/);
  assert.match(
    await ok("draw_shape", { page: 0, kind: "square", x0: 100, y0: 100, x1: 200, y1: 150 }),
    /^Drew square #\d+ on page 0\.$/,
  );
  assert.match(await ok("draw_ink", { page: 0, points: [[50, 400], [80, 420], [120, 410]] }), /\(3 points\)\.$/);
  assert.match(await ok("add_stamp", { page: 0, name: "/Draft", x: 400, y: 600 }), /^Added stamp #\d+ on page 0\.$/);
  const found = JSON.parse(await ok("find_text", { query: "Specialization", page: 0 }));
  const hit = found.matches[0];
  assert.match(
    await ok("markup_text", { page: 0, location: hit.location, length: hit.length }),
    /^Added highlight markup #\d+ on page 0\.$/,
  );
  const boxes = JSON.parse(await ok("find_text", { query: "trace", page: 0 })).count;
  assert.ok(boxes >= 2);
  assert.equal(
    await ok("annotate_words", { query: "trace", page: 0, kind: "box" }),
    `Marked ${boxes} of ${boxes} occurrence(s) of "trace" as box.`,
  );
  const listed = JSON.parse(await ok("list_annotations", {}));
  assert.ok(listed.length >= 5 + boxes);
  await ok("save", {});
  run("qpdf", ["--check", file]);
  const annots = annotations(file, 1);
  const of = (subtype) => annots.filter((a) => a["/Subtype"] === subtype);
  assert.ok(of("/Text").some((a) => a["/Contents"] === "u:Look here"), JSON.stringify(of("/Text")));
  const squares = of("/Square");
  assert.equal(squares.length, boxes + 1);
  assert.ok(
    squares.some((a) => [100, 642, 200, 692].every((v, i) => near(a["/Rect"][i], v))),
    JSON.stringify(squares.map((a) => a["/Rect"])),
  );
  assert.equal(of("/Ink").length, 1);
  assert.equal(of("/Stamp").length, 1);
  const highlight = of("/Highlight");
  assert.equal(highlight.length, 1);
  const word = bboxWords(tracemonkey).find((w) => w.word === "Specialization");
  const quads = highlight[0]["/QuadPoints"];
  const xs = quads.filter((_, i) => i % 2 === 0);
  const ys = quads.filter((_, i) => i % 2 === 1).map((y) => 792 - y);
  assert.ok(Math.min(...xs) <= word.xMin + 2 && Math.max(...xs) >= word.xMax - 2, JSON.stringify([quads, word]));
  assert.ok(Math.min(...ys) <= word.yMin + 2 && Math.max(...ys) >= word.yMax - 2, JSON.stringify([quads, word]));

  // The same markup again toggles it off; undo and redo step through the journal.
  assert.match(
    await ok("markup_text", { page: 0, location: hit.location, length: hit.length }),
    /^Removed 1 existing highlight markup\(s\) on page 0 — that range was already marked\.$/,
  );
  assert.match(await ok("undo"), /^Undid /);
  assert.match(await ok("redo"), /^Redid /);
  assert.match(await ok("undo"), /^Undid /);
  await ok("save", { path: path.join(work, "annotated-again.pdf") });
  assert.equal(annotations(path.join(work, "annotated-again.pdf"), 1).filter((a) => a["/Subtype"] === "/Highlight").length, 1);
}

// Text edits on page 0, refereed by pdftotext's words and boxes and by pdftoppm's pixels.
async function editing(call, ok, work) {
  const file = path.join(work, "edited.pdf");
  copyWritable(tracemonkey, file);
  await ok("open_pdf", { path: file });
  assert.equal(
    await ok("add_text", { page: 0, text: "Zebrafish", x: 72, y: 100 }),
    "Inserted \"Zebrafish\" on page 0 at [72, 100] (12 pt) — one labelled step.",
  );
  const target = JSON.parse(await ok("find_text", { query: "Languages", page: 0 })).matches[0];
  assert.match(
    await ok("edit_text", { page: 0, location: target.location, length: target.length, text: "Dialects" }),
    /^Replaced glyphs \[\d+, \d+\) on page 0\.$/,
  );
  const other = JSON.parse(await ok("find_text", { query: "Dynamic", page: 0 })).matches[0];
  assert.match(
    await ok("restyle_text", { page: 0, location: other.location, length: other.length, color: [1, 0, 0] }),
    /: colour \[1, 0, 0\] — one labelled step\.$/,
  );
  await ok("save", {});
  run("qpdf", ["--check", file]);
  const placed = bboxWords(file).find((w) => w.word === "Zebrafish");
  assert.ok(placed && near(placed.xMin, 72), JSON.stringify(placed));
  const text = words(run("pdftotext", ["-f", "1", "-l", "1", file, "-"]));
  assert.ok(text.includes("Dialects") && !text.slice(0, 12).includes("Languages"), text.slice(0, 12).join(" "));
  run("pdftoppm", ["-r", "36", "-f", "1", "-l", "1", "-singlefile", file, path.join(work, "edited")]);
  const ppm = fs.readFileSync(path.join(work, "edited.ppm"));
  const header = ppm.toString("latin1", 0, 20).split(/\s+/);
  const pixels = ppm.subarray(ppm.length - Number(header[1]) * Number(header[2]) * 3);
  let red = 0;
  for (let i = 0; i < pixels.length; i += 3) if (pixels[i] > 180 && pixels[i + 1] < 80 && pixels[i + 2] < 80) ++red;
  assert.ok(red > 5, `${red} red pixels`);
  for (let i = 0; i < 3; ++i) assert.match(await ok("undo"), /^Undid /);
  await ok("save", { path: path.join(work, "unedited.pdf") });
  assert.ok(!bboxWords(path.join(work, "unedited.pdf")).some((w) => w.word === "Zebrafish"));
}

// Forms: field names as qpdf lists them; a fill and two toggles saved; two undos restore.
async function forms(call, ok, work) {
  for (const name of ["qpdf/sample-form.pdf", "pdfjs/resetform.pdf"]) {
    const file = path.join(work, path.basename(name));
    copyWritable(path.join(corpus, name), file);
    await ok("open_pdf", { path: file });
    const ours = JSON.parse(await ok("form_fields", {}));
    const theirs = JSON.parse(run("qpdf", ["--json", "--json-key=acroform", file])).acroform;
    assert.equal(ours.acroForm, true);
    assert.deepEqual(
      [...new Set(ours.fields.map((f) => f.name))].sort(),
      [...new Set(theirs.fields.map((f) => f.fullname))].sort(),
    );
  }
  const file = path.join(work, "sample-form.pdf");
  await ok("open_pdf", { path: file });
  const value = (f, name) =>
    JSON.parse(run("qpdf", ["--json", "--json-key=acroform", f])).acroform.fields.find((x) => x.fullname === name).value;
  assert.equal(
    await ok("fill_form_text", { name: "Given Name Text Box", value: "Grace" }),
    "Filled text field \"Given Name Text Box\" — one labelled step. Call save to persist it.",
  );
  const box = "Language 1 Check Box";
  assert.match(await ok("toggle_form_checkbox", { name: box }), /^Checkbox "Language 1 Check Box" is now checked — /);
  await ok("save", {});
  assert.equal(value(file, "Given Name Text Box"), "u:Grace");
  assert.notEqual(value(file, box), "/Off");
  assert.match(await ok("toggle_form_checkbox", { name: box }), / is now unchecked — /);
  await ok("undo");
  await ok("undo");
  await ok("save", { path: path.join(work, "restored.pdf") });
  assert.equal(value(path.join(work, "restored.pdf"), box), "/Off");
  const refused = await call("fill_form_text", { name: "No Such Field", value: "x" });
  assert.equal(refused.error, true);
  assert.match(refused.text, /^The fill was refused: .* The document is unchanged\.$/);
}

async function main() {
  const transport = new StdioClientTransport({ command: velomark, args: ["--mcp-stdio"], stderr: "pipe" });
  const client = new Client({ name: "velomark-tools-test", version: "1.0.0" });
  await client.connect(transport);
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { error: result.isError === true, text: result.content[0].text };
  };
  const ok = async (name, args) => {
    const result = await call(name, args);
    assert.equal(result.error, false, `${name}: ${result.text}`);
    return result.text;
  };

  assert.deepEqual(await call("page_text", { page: 0 }), { error: true, text: "No PDF is open. Call open_pdf first." });
  const copy = path.join(work, "tracemonkey.pdf");
  copyWritable(tracemonkey, copy);
  assert.equal(await ok("open_pdf", { path: copy }), `Opened ${copy} — 14 page(s).`);
  assert.deepEqual(await call("undo"), { error: true, text: "Nothing to undo." });
  await reading(ok);

  // Rendering: 612x792 at 72 dpi, the size pdftoppm gives.
  const png = path.join(work, "page0.png");
  const rendered = await ok("render_page", { page: 0, path: png, dpi: 72 });
  assert.match(rendered, new RegExp(`^Rendered page 0 at 72 dpi → .*page0\\.png \\(612×792 px, \\d+ bytes\\)\\.$`));
  run("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", tracemonkey, path.join(work, "ref")]);
  assert.deepEqual(pngSize(png), pngSize(path.join(work, "ref.png")));
  assert.deepEqual(pngSize(png), [612, 792]);
  const big = path.join(work, "big.png");
  assert.match(await ok("render_page", { page: 0, path: big, dpi: 600 }), /\(5100×6600 px, /);

  // Pages: delete the second, move the first to the end, rotate, add a blank page; save.
  await ok("page_delete", { pages: [1] });
  await ok("page_move", { from: 0, to: 12 });
  assert.match(await ok("page_rotate", { pages: [0], degrees: 90 }), /Current rotation — 0: 90°\.$/);
  await ok("page_add", { after: -1 });
  const saved = path.join(work, "pages.pdf");
  assert.match(await ok("save", { path: saved }), /^Saved \d+ byte\(s\) to .*pages\.pdf\.$/);
  run("qpdf", ["--check", saved]);
  assert.match(run("pdfinfo", [saved]), /Pages:\s+14\n/);
  // pdftotext's words of a page, sorted: its reading order may differ once the file is rewritten.
  const pageText = (file, page) =>
    words(run("pdftotext", ["-f", String(page), "-l", String(page), file, "-"])).sort().join(" ");
  assert.equal(pageText(saved, 1), "");
  assert.equal(pageText(saved, 2), pageText(tracemonkey, 3));
  assert.equal(pageText(saved, 14), pageText(tracemonkey, 1));
  const rotations = JSON.parse(run("qpdf", ["--json", "--json-key=pages", saved])).pages.map((p) => p.object);
  assert.equal(rotations.length, 14);
  assert.match(run("pdfinfo", ["-f", "2", "-l", "2", saved]), /Page\s+2 rot:\s+90/);

  // extract_pages: a one-page file qpdf accepts; the open document keeps its pages.
  const extracted = path.join(work, "one.pdf");
  assert.match(await ok("extract_pages", { pages: [13], path: extracted }), /^Extracted 1 page\(s\) → /);
  run("qpdf", ["--check", extracted]);
  assert.match(run("pdfinfo", [extracted]), /Pages:\s+1\n/);
  assert.equal(pageText(extracted, 1), pageText(tracemonkey, 1));

  // Undo walks the four page steps back; saving gives the original pages again.
  for (let i = 0; i < 4; ++i) assert.match(await ok("undo"), /^Undid /);
  assert.deepEqual(await call("undo"), { error: true, text: "Nothing to undo." });
  assert.match(await ok("redo"), /^Redid /);
  await ok("undo");
  await ok("save", {});
  run("qpdf", ["--check", copy]);
  assert.equal(pageText(copy, 1), pageText(tracemonkey, 1));

  // Files: a text file is not overwritten; a PDF with a second name is written in place, so that
  // the other name sees the new version too.
  const notes = path.join(work, "notes.txt");
  fs.writeFileSync(notes, "keep me");
  const refused = await call("save", { path: notes });
  assert.equal(refused.error, true);
  assert.equal(refused.text, `${notes} exists and is not a PDF file; choose another path.`);
  assert.equal(fs.readFileSync(notes, "utf8"), "keep me");
  const link = path.join(work, "link.pdf");
  fs.linkSync(saved, link);
  const linkedIno = fs.statSync(saved).ino;
  await ok("save", { path: saved });
  assert.equal(fs.statSync(saved).ino, linkedIno);
  assert.deepEqual(fs.readFileSync(link), fs.readFileSync(saved));
  run("qpdf", ["--check", link]);

  // A FIFO is refused at once instead of blocking the server.
  const fifo = path.join(work, "fifo.pdf");
  execFileSync("mkfifo", [fifo]);
  const started = Date.now();
  assert.deepEqual(await call("open_pdf", { path: fifo }), { error: true, text: "The file could not be read." });
  assert.ok(Date.now() - started < 5000);

  // A 72-point page at 20000 dpi is refused before anything is drawn.
  const square = path.join(work, "square.pdf");
  squarePdf(square);
  await ok("open_pdf", { path: square });
  assert.deepEqual(await call("render_page", { page: 0, path: path.join(work, "huge.png"), dpi: 20000 }), {
    error: true,
    text:
      "The page did not render (degenerate/oversized page, or an encode failure). " +
      "(20000×20000 px is over the limit of 10000 px a side and 64 million pixels)",
  });
  assert.ok(!fs.existsSync(path.join(work, "huge.png")));

  // A file that needs a password answers as a cancelled prompt: the runner has no window to ask in.
  const locked = path.join(corpus, "qpdf", "enc-long-password.pdf");
  assert.deepEqual(await call("open_pdf", { path: locked }), { error: true, text: `Cannot read file at ${locked}.` });

  // A PDF placed as a graphic: centred at the asked width, its height from the page's shape.
  const host = path.join(work, "host.pdf");
  copyWritable(tracemonkey, host);
  await ok("open_pdf", { path: host });
  assert.equal(
    await ok("place_image", { page: 0, path: extracted, width: 50 }),
    "Placed one.pdf on page 0 at [281, 364, 50×65] pt — one labelled step.",
  );
  const picture = path.join(work, "red.png");
  redPng(picture);
  assert.equal(
    await ok("place_image", { page: 1, path: picture, width: 50 }),
    "Placed red.png on page 1 at [281, 384, 50×25] pt — one labelled step.",
  );
  await ok("save", {});
  run("qpdf", ["--check", host]);
  assert.match(run("pdfimages", ["-list", "-f", "2", "-l", "2", host]), /\n\s+2\s+\d+\s+image\s+200\s+100\s/);

  // Watermarks as annotations on every page, then none; doc_info and list_fonts answer JSON.
  assert.equal(await ok("apply_watermark", { text: "DRAFT" }), "Watermark applied to 14 page(s) — one labelled step.");
  await ok("save", {});
  for (const page of [1, 14])
    assert.equal(annotations(host, page).filter((a) => a["/Subtype"] === "/Watermark").length, 1, `page ${page}`);
  assert.equal(
    await ok("remove_watermarks", {}),
    "Remove Watermarks applied to 14 page(s) — one labelled step.",
  );
  await ok("save", {});
  for (const page of [1, 14])
    assert.equal(annotations(host, page).filter((a) => a["/Subtype"] === "/Watermark").length, 0, `page ${page}`);
  assert.match((await call("remove_watermarks", {})).text, /^There is no removable watermark in this document\./);
  assert.equal(JSON.parse(await ok("doc_info", {})).pageCount, 14);
  assert.deepEqual(Object.keys(JSON.parse(await ok("list_fonts", {}))), ["count", "fonts"]);

  for (const section of [annotating, editing, forms]) {
    await section(call, ok, work);
    console.log(`${section.name}: ok`);
  }
  await client.close();
}

try {
  await main();
  console.log("sdk tools session: ok");
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
