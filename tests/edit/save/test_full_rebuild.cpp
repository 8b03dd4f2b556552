/*
 * Opens PDFs built in memory or taken from the corpus, changes them through the journal or a
 * security request, has assemble_full write the whole file anew, and reads the result back with
 * qpdf. Successful saves go through rebuild, which also validates the bytes against the model,
 * while refusals call assemble_full directly because rebuild expects success. Reopened is the qpdf
 * view used for the detailed checks. It reads from the result's byte string, so that string has to
 * stay unchanged while the view is in use. One test also runs the incremental writer on the same
 * model and compares the drawn pages.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <string>

#include "edit/save/full_rebuild.h"
#include "edit/save/security.h"
#include "save_test_util.h"

namespace {

using savetest::TempDir;

// Reopens saved bytes for inspection.
struct Reopened {
  // The handles in pages belong to q, and q reads objects from the caller's buffer when they are
  // first asked for. The struct and the byte string must both outlive the use of a handle.
  QPDF q;
  std::vector<QPDFObjectHandle> pages;
  explicit Reopened(const std::string& bytes, const char* password = "") {
    q.setSuppressWarnings(true);
    q.processMemoryFile("saved", bytes.data(), bytes.size(), password);
    for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(q).getAllPages()) pages.push_back(p.getObjectHandle());
  }
};

using savetest::kHelvetica;
using savetest::text_page;
using savetest::two_pages;
// Pages 3 and 5 with contents 4 and 6, as pages_pdf numbers them; the font is object 7.
const std::string kFont = "<< /Font << /F1 7 0 R >> >>";

// Returns the result even when the save failed, since EXPECT does not end the test. A caller that
// indexes the notes or reopens the bytes relies on a successful save.
pdfm::SaveResult rebuild(const pdfm::Doc& doc, const pdfm::SaveOptions& options = {}) {
  pdfm::SaveResult r = pdfm::assemble_full(doc, options);
  EXPECT_TRUE(r.ok) << r.message;
  if (r.ok) {
    const pdfm::ValidateResult v = pdfm::validate(r.bytes, doc);
    EXPECT_TRUE(v.ok) << v.message;
  }
  return r;
}

TEST(FullRebuild, DefaultOptionsKeepStreamsAndAddNoNotes) {
  pdfm::Doc doc;
  // One page takes objects 3 and 4, so the added font is object 5 here, not 7 as with two pages.
  ASSERT_TRUE(savetest::open_bytes(doc, testpdf::pages_pdf({"<< /Font << /F1 5 0 R >> >>"}, {"x"}, {kHelvetica})));
  savetest::rotate(doc, 0, 90);
  const pdfm::SaveResult r = rebuild(doc);
  EXPECT_EQ(r.stats.tier, 3);
  EXPECT_TRUE(r.stats.notes.empty());
  EXPECT_EQ(r.stats.pages_rotated, 1);
  Reopened out(r.bytes);
  EXPECT_EQ(out.q.getPDFVersion(), "1.7");
  EXPECT_EQ(out.pages[0].getKey("/Rotate").getIntValue(), 90);
  // The content is the single byte x. A raw length of 1 shows that it was kept as it was, since
  // Flate adds a header and a checksum and would make it longer.
  EXPECT_EQ(out.pages[0].getKey("/Contents").getRawStreamData()->getSize(), 1u);
  // Deterministic: the same model gives the same bytes.
  EXPECT_EQ(pdfm::assemble_full(doc, {}).bytes, r.bytes);
}

TEST(FullRebuild, PagesInTheModelsOrderWithBoxesAndNewPages) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  // The values are page records, not object numbers.
  savetest::set_order(doc, {1, 0});
  // A blank page added since opening: tombstoned record, then inserted.
  const int blank = doc.add_blank_page_record(300, 400);
  pdfm::JournalEntry add;
  add.kind = pdfm::JournalEntry::PageInsert;
  add.add_page = blank;
  // Two pages are in the order already, so position 2 is the end and the blank page comes back as
  // out.pages[2].
  add.add_position = 2;
  savetest::commit(doc, add);
  pdfm::JournalEntry crop;
  crop.kind = pdfm::JournalEntry::PageCrop;
  crop.crop_page = blank;
  crop.crop_had_after = true;
  crop.crop_edited_after = true;
  // The crop covers the whole 300 by 400 page, yet it still counts as a crop and has to be
  // written.
  crop.crop_after = {0, 0, 300, 400};
  savetest::commit(doc, crop);
  const pdfm::SaveResult r = rebuild(doc);
  EXPECT_EQ(r.stats.pages_cropped, 1);
  Reopened out(r.bytes);
  ASSERT_EQ(out.pages.size(), 3u);
  EXPECT_EQ(out.pages[0].getKey("/Contents").getStreamData(qpdf_dl_all)->getSize(), text_page("Bravo").size());
  QPDFObjectHandle added = out.pages[2];
  EXPECT_EQ(added.getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
  // The boxes are compared as text: the media box has whole numbers, the edited crop box six
  // decimals.
  EXPECT_EQ(added.getKey("/CropBox").unparse(), "[ 0.000000 0.000000 300.000000 400.000000 ]");
  EXPECT_EQ(added.getKey("/Resources").unparse(), "<< >>");
  EXPECT_EQ(added.getKey("/Contents").getStreamData(qpdf_dl_all)->getSize(), 0u);
  // One flat page tree.
  QPDFObjectHandle root = out.q.getRoot().getKey("/Pages");
  EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), 3);
  for (QPDFObjectHandle p : out.pages) EXPECT_EQ(p.getKey("/Parent").getObjGen(), root.getObjGen());
}

TEST(FullRebuild, AuthoredStreamsAreFlateCompressedUnlessUncompress) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  std::string long_op;
  for (int i = 0; i < 40; ++i) long_op += "0 0 m 100 100 l S ";
  savetest::append_content(doc, 0, long_op);
  savetest::mint_live(doc, "<< /Type /Metadata >>", std::string(500, 'x'), true);
  pdfm::SaveResult r = rebuild(doc);
  Reopened out(r.bytes);
  QPDFObjectHandle contents = out.pages[0].getKey("/Contents");
  EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(), "/FlateDecode");
  // The expected text comes from the model after the edit, so the check covers the old content and
  // the appended operator together.
  const std::string want = pdfc::concat_streams(doc.page(0).content);
  std::shared_ptr<Buffer> got = contents.getStreamData(qpdf_dl_all);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->getBuffer()), got->getSize()), want);
  EXPECT_EQ(r.stats.pages_content, 1);
  EXPECT_EQ(r.stats.objects_minted, 1);

  pdfm::SaveOptions plain;
  plain.streams = pdfm::StreamMode::uncompress;
  // This replaces the buffer that out reads from, so nothing more may be read through out or
  // contents from here on.
  r = rebuild(doc, plain);
  Reopened raw(r.bytes);
  EXPECT_FALSE(raw.pages[0].getKey("/Contents").getDict().hasKey("/Filter"));
  ASSERT_EQ(r.stats.notes.size(), 1u);
  // Changing one option is enough for a note, which also names the object stream mode left at its
  // default.
  EXPECT_EQ(r.stats.notes[0], "tier-3 options: streams=uncompress objstm=preserve");

  pdfm::SaveOptions all;
  all.streams = pdfm::StreamMode::recompress;
  all.object_streams = pdfm::ObjectStreamMode::generate;
  all.recompress_images = true;
  all.image_target_dpi = 150;
  r = rebuild(doc, all);
  ASSERT_FALSE(r.stats.notes.empty());
  // The quality of 0.75 is not set by the test, so the text fixes that value too.
  EXPECT_EQ(r.stats.notes.back(), "tier-3 options: streams=recompress objstm=generate images(dpi=150 q=0.75)");
}

TEST(FullRebuild, EncryptionAppliedRemovedOrKept) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  pdfm::SecurityRequest req;
  req.owner_password = "owner";
  req.allow_print = false;
  ASSERT_TRUE(pdfm::set_security(doc, req).ok);
  // Security is a pending change in the model; no page edit is needed for the rebuild to apply it.
  pdfm::SaveResult r = rebuild(doc);
  ASSERT_EQ(r.stats.notes.size(), 1u);
  EXPECT_EQ(r.stats.notes[0], "CO-763: AES-256 R6 encryption applied (no open password)");
  {
    // The inner scope ends this view before r is assigned again below. The empty password works
    // here because no open password was requested.
    Reopened out(r.bytes);
    int R = 0, P = 0;
    ASSERT_TRUE(out.q.isEncrypted(R, P));
    EXPECT_EQ(R, 6);
    EXPECT_FALSE(out.q.allowPrintHighRes());
    EXPECT_TRUE(out.q.allowExtractAll());
  }
  // The reopened file must not open without a set open password.
  req.user_password = "user";
  ASSERT_TRUE(pdfm::set_security(doc, req).ok);
  r = rebuild(doc);
  EXPECT_EQ(r.stats.notes[0], "CO-763: AES-256 R6 encryption applied (open password set)");
  // The constructor throws while qpdf processes the file with an empty password.
  EXPECT_ANY_THROW(Reopened(r.bytes, ""));
  // A plaintext result fails validation while encryption is pending.
  pdfm::Doc plain;
  ASSERT_TRUE(savetest::open_bytes(plain, two_pages()));
  savetest::mint_live(plain, "<< /Unused true >>");
  const pdfm::SaveResult unencrypted = rebuild(plain);
  // The bytes come from plain but are checked against doc, whose model still asks for encryption.
  EXPECT_FALSE(pdfm::validate(unencrypted.bytes, doc).ok);
  EXPECT_NE(pdfm::validate(unencrypted.bytes, doc).message.find("not encrypted"), std::string::npos);

  pdfm::Doc rc4;
  // The skip ends the test at this point, so without the corpus file the AES checks above have
  // still run.
  if (!savetest::open_bytes(rc4, testpdf::read_file(savetest::corpus("qpdf/enc-R3,V2,O=master.pdf")), "master"))
    GTEST_SKIP() << "corpus file enc-R3,V2,O=master.pdf absent";
  savetest::rotate(rc4, 0, 90);
  r = rebuild(rc4);
  ASSERT_EQ(r.stats.notes.size(), 1u);
  EXPECT_EQ(r.stats.notes[0], "kept RC4 encryption; set security to upgrade");
  Reopened kept(r.bytes);
  int R = 0, P = 0;
  ASSERT_TRUE(kept.q.isEncrypted(R, P));
  EXPECT_EQ(R, 3);

  pdfm::SecurityRequest off;
  // Removal has to be requested: without a request the save above kept the RC4 encryption.
  off.encrypt = false;
  ASSERT_TRUE(pdfm::set_security(rc4, off).ok);
  r = rebuild(rc4);
  EXPECT_EQ(r.stats.notes[0], "CO-763: encryption removed");
  EXPECT_FALSE(Reopened(r.bytes).q.isEncrypted());
}

TEST(FullRebuild, EditedOutlineWithDestinationsCountsAndRemovedItems) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  pdfm::Outline o;
  o.loaded = o.edited = true;
  // Adds a bookmark and returns its index. A page of 0 or more is a page record, -1 gives a
  // destination without a usable page, and -2 gives no destination. A parent must be added before
  // its kids, which are linked to it by index.
  auto item = [&](const char* title, int parent, bool open, int page) {
    pdfm::Bookmark b;
    b.title = title;
    b.parent = parent;
    b.open = open;
    b.has_destination = page >= -1;
    b.page_record = page;
    b.has_top = true;
    // The top of 50 becomes the middle value in /XYZ null 50 null.
    b.top = 50;
    o.bookmarks.push_back(b);
    const int index = static_cast<int>(o.bookmarks.size() - 1);
    if (parent < 0) {
      o.roots.push_back(index);
    } else {
      // The parent is reached by index, as push_back may have moved the bookmarks.
      o.bookmarks[static_cast<size_t>(parent)].kids.push_back(index);
    }
    return index;
  };
  const int top = item("Top \xC3\xA9", -1, false, 1);
  item("Kid 1", top, true, 0);
  item("Kid 2", top, true, -1);  // its page is not in the order
  const int gone = item("Gone", top, true, -2);
  // The deleted item stays among its parent's kids, so the writer has to leave it out itself.
  o.bookmarks[static_cast<size_t>(gone)].deleted = true;
  item("Second", -1, true, -2);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OutlineReplace;
  e.outline_before = doc.model.outline;
  e.outline_after = o;
  savetest::commit(doc, e);
  const pdfm::SaveResult r = rebuild(doc);
  // Five items less the deleted one: Top, Kid 1, Kid 2 and Second.
  EXPECT_EQ(r.stats.outline_items, 4);
  EXPECT_EQ(r.stats.outline_written, 4);
  Reopened out(r.bytes);
  QPDFObjectHandle root = out.q.getRoot().getKey("/Outlines");
  EXPECT_EQ(root.getKey("/Count").getIntValue(), 2);  // two top items, the first closed
  QPDFObjectHandle first = root.getKey("/First");
  EXPECT_EQ(first.getKey("/Title").getUTF8Value(), "Top \xC3\xA9");
  // A closed item carries its count as a negative number: Kid 1 and Kid 2 make -2.
  EXPECT_EQ(first.getKey("/Count").getIntValue(), -2);
  EXPECT_EQ(first.getKey("/Dest").getArrayItem(0).getObjGen(), out.pages[1].getObjGen());
  EXPECT_EQ(first.getKey("/Dest").unparse().find("/XYZ null 50 null"), first.getKey("/Dest").unparse().find("/XYZ"));
  // Gone was added after Kid 2, so finding Kid 2 here shows that the links skip the deleted item.
  QPDFObjectHandle kid2 = first.getKey("/Last");
  EXPECT_EQ(kid2.getKey("/Title").getUTF8Value(), "Kid 2");
  EXPECT_FALSE(kid2.hasKey("/Dest"));
  EXPECT_EQ(kid2.getKey("/Prev").getKey("/Title").getUTF8Value(), "Kid 1");
  EXPECT_EQ(root.getKey("/Last").getKey("/Title").getUTF8Value(), "Second");
  EXPECT_FALSE(root.getKey("/Last").hasKey("/Next"));
}

TEST(FullRebuild, RefusalsCarryTheirTexts) {
  pdfm::Doc doc;
  ASSERT_TRUE(savetest::open_bytes(doc, two_pages()));
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::OverrideSet;
  e.ovr_object = 6;
  // The dictionary is never closed, so it cannot be parsed.
  e.ovr_after.text = "<< /Type /Font";
  savetest::commit(doc, e);
  pdfm::SaveResult r = pdfm::assemble_full(doc, {});
  EXPECT_FALSE(r.ok);
  // rfind with position 0 tests for a prefix, which leaves the rest of the message free to vary.
  EXPECT_EQ(r.message.rfind("pdf save: tier 3: a re-authored object does not re-parse: ", 0), 0u) << r.message;
  EXPECT_TRUE(r.bytes.empty());
  // Takes the broken override back, so that the next refusal comes from the minted object alone.
  doc.journal().undo(doc, nullptr);

  savetest::mint_live(doc, "<< /Broken ");
  r = pdfm::assemble_full(doc, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("pdf save: tier 3 rebuild failed: ", 0), 0u) << r.message;
}

// Pixels of page `page` (from 1) of a file, as pdftoppm draws them at 50 dpi.
std::string pixels(const TempDir& dir, const std::string& name, const std::string& bytes, int page) {
  // The name serves both the PDF and the image, so calls sharing a folder need different names to
  // keep their files apart.
  const std::string pdf = dir.file(name + ".pdf", bytes);
  const std::string out = dir.path + "/" + name;
  // With -singlefile the output name gets no page number, which lets the image be read as
  // name.ppm.
  savetest::run("pdftoppm -r 50 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" + pdf +
                "' '" + out + "'");
  return testpdf::read_file(out + ".ppm");
}

TEST(FullRebuild, DuplicateDrawsTheSameByBothTiers) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  pdfm::Doc doc;
  const std::string square =
      "<< /Type /Annot /Subtype /Square /Rect [ 10 10 120 80 ] /C [ 1 0 0 ] /BS << /W 4 >> /AP << /N 7 0 R >> >>";
  const std::string ap = testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [ 10 10 120 80 ]", "1 0 0 RG 4 w 12 12 106 66 re S");
  // The texts are numbered from 1: page 3 has content 4, font 5 and annotation 6, whose appearance
  // is object 7.
  std::string bytes = testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots [ 6 0 R ] >>",
       testpdf::stream_obj("", text_page("Alpha")), kHelvetica, square, ap});
  ASSERT_TRUE(savetest::open_bytes(doc, bytes));
  savetest::append_content(doc, 0, "0 0 1 rg 150 150 30 30 re f");
  const int copy = savetest::duplicate(doc, 0, 1);
  savetest::rotate(doc, copy, 90);
  savetest::append_content(doc, 0, "0 1 0 rg 150 10 30 30 re f");  // the source changes after the copy
  const std::string incremental = savetest::save_checked(doc);
  const pdfm::SaveResult full = rebuild(doc);
  ASSERT_FALSE(incremental.empty());
  TempDir dir;
  const std::string a = pixels(dir, "inc", incremental, 2), b = pixels(dir, "full", full.bytes, 2);
  // Two empty images would compare equal, so the drawing must be shown to have worked.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(pixels(dir, "inc1", incremental, 1), pixels(dir, "full1", full.bytes, 1));
  // The copy is rotated and lacks the green square given to the source later, so the two pages
  // must differ.
  EXPECT_NE(a, pixels(dir, "full1b", full.bytes, 1));
  Reopened out(full.bytes);
  QPDFObjectHandle annots = out.pages[1].getKey("/Annots");
  ASSERT_EQ(annots.getArrayNItems(), 1);
  EXPECT_EQ(annots.getArrayItem(0).getKey("/P").getObjGen(), out.pages[1].getObjGen());
  // The copy needs an annotation object of its own, since /P can name just one page.
  EXPECT_NE(annots.getArrayItem(0).getObjGen(), out.pages[0].getKey("/Annots").getArrayItem(0).getObjGen());
}

}  // namespace
