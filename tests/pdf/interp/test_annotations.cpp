// The annotation pass: placement of appearance streams, classification, the counters, the
// session's minted annotations and object overrides, popup parents, the single-annotation
// entry, a hostile page; and the appearance streams of annotations compared with MuPDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/interp/annot.h"
#include "pdf/model/journal.h"
#include "pdf/model/session_refs.h"
#include "platform/gfx/surface.h"

namespace {

using interp_test::make_pdf;
using interp_test::open_pdf;
using interp_test::PdfSpec;
using interp_test::stream_object;

// A 200 x 200 page drawn at scale 1 with its annotations.
struct Drawn {
  pdfi::RenderInfo info;
  std::unique_ptr<gfx::RasterSurface> surface;
  // Colour at PDF point (x, y) as 0xRRGGBB on white.
  std::uint32_t at(double x, double y) {
    const std::uint32_t v = surface->rgba_at(static_cast<int>(x), static_cast<int>(200 - y));
    const std::uint32_t a = v & 255;
    auto over_white = [&](std::uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
    return (over_white(v >> 24) << 16) | (over_white((v >> 16) & 255) << 8) | over_white((v >> 8) & 255);
  }
};

Drawn draw(pdfm::Doc& doc, float min_note_px = 0, bool annotations = true) {
  Drawn d;
  d.surface = gfx::RasterSurface::make(200, 200);
  pdfi::RenderOptions o;
  o.draw_annotations = annotations;
  o.min_note_px = min_note_px;
  const int before = d.surface->canvas().save_count();
  pdfi::draw_page(doc, 0, &d.surface->canvas(), &o, &d.info);
  EXPECT_EQ(d.surface->canvas().save_count(), before);
  return d;
}

// A form of bbox [0 0 100 50] that fills it with one colour.
std::string fill_form(const char* rgb, const std::string& bbox = "[0 0 100 50]", const std::string& extra = "") {
  return stream_object("/Type /XObject /Subtype /Form /BBox " + bbox + " " + extra,
                       std::string(rgb) + " rg -1000 -1000 3000 3000 re f");
}

// Journal steps that make minted objects live and list annotations on page 0, as the editor does.
int mint(pdfm::Doc& doc, const std::string& text, const std::string& stream = "", bool is_stream = false) {
  const int index = doc.mint_object(text, stream, is_stream);
  pdfm::JournalEntry live;
  live.kind = pdfm::JournalEntry::MintedLive;
  live.mint_index = index;
  doc.journal().commit(doc, pdfm::JournalStep{"mint", {live}});
  return index;
}
int number_of(const pdfm::Doc& doc, int index) { return doc.model.minted[static_cast<size_t>(index)].number; }
void list_on_page(pdfm::Doc& doc, int index) {
  pdfm::JournalEntry add;
  add.kind = pdfm::JournalEntry::AnnotListAdd;
  add.annot_page = 0;
  add.annot_minted = index;
  doc.journal().commit(doc, pdfm::JournalStep{"annotate", {add}});
}
std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// make_pdf's document with more catalog entries (optional content).
std::string make_pdf_with_catalog(const PdfSpec& spec, const std::string& catalog_extra) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + spec.media_box + " /Resources " + spec.resources + " /Contents " +
          spec.contents + " " + spec.page_extra + " >>",
      stream_object("", spec.content)};
  objs.insert(objs.end(), spec.objects.begin(), spec.objects.end());
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

// -- Placement

TEST(AnnotationPlacement, BoxMappedOntoRectangle) {
  struct Case {
    const char* what;
    double bbox[4], m[6], rect[4];
    bool ok;
    double expect[6];
  };
  const double I[6] = {1, 0, 0, 1, 0, 0};
  const Case cases[] = {
      {"rotating matrix", {0, 0, 100, 50}, {0, 1, -1, 0, 0, 0}, {0, 0, 50, 100}, true, {1, 0, 0, 1, 50, 0}},
      {"rectangle high to low", {0, 0, 100, 50}, {I[0], I[1], I[2], I[3], I[4], I[5]}, {100, 200, 50, 20}, true,
       {0.5, 0, 0, 3.6, 50, 20}},
      {"box off the origin", {10, 10, 60, 40}, {1, 0, 0, 1, 0, 0}, {110, 120, 190, 190}, true,
       {1.6, 0, 0, 70.0 / 30, 110 - 16, 120 - 700.0 / 30}},
      {"empty box only moves", {5, 5, 5, 5}, {1, 0, 0, 1, 0, 0}, {10, 20, 30, 40}, true, {1, 0, 0, 1, 5, 15}},
      {"zero-width rectangle", {0, 0, 100, 50}, {1, 0, 0, 1, 0, 0}, {10, 10, 10, 50}, false, {}},
      {"zero-height rectangle", {0, 0, 100, 50}, {1, 0, 0, 1, 0, 0}, {10, 10, 50, 10}, false, {}},
      {"overflowing matrix", {0, 0, 1e10, 1}, {1e308, 0, 0, 1, 0, 0}, {0, 0, 10, 10}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Matrix out{9, 9, 9, 9, 9, 9};
    ASSERT_EQ(pdfi::appearance_placement(c.bbox, c.m, c.rect, &out), c.ok);
    if (!c.ok) continue;
    const double got[6] = {out.a, out.b, out.c, out.d, out.e, out.f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.expect[i], 1e-9) << i;
  }
}

// -- Classification

TEST(AnnotationClassification, KindsFlagsStatesAndPopups) {
  PdfSpec spec;
  spec.content = "";
  spec.objects = {
      fill_form("0 0 1"),                                                                          // 5
      stream_object("/Subtype /Form /BBox [0 0 100 50 7]", "0 g 0 0 10 10 re f"),                  // 6
      stream_object("/Subtype /Form /BBox [0 0 100]", "0 g 0 0 10 10 re f"),                       // 7
      stream_object("/Subtype /Form /BBox [0 0 /x 100 50]", "0 g 0 0 10 10 re f"),                 // 8
      stream_object("/Subtype /Form /BBox [0 0 100 50] /Matrix [2 0 0 2 0]", "0 g 0 0 1 1 re f"),  // 9
  };
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  QPDF* q = doc->qpdf.get();
  struct Case {
    const char* annot;
    const char* parent;  // "" for none
    int kind;
    bool drawable;
  };
  const Case cases[] = {
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> >>", "", 0, true},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 2 >>", "", 1, false},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 32 >>", "", 1, false},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 34 >>", "", 1, false},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 1 >>", "", 0, true},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 4 >>", "", 0, true},
      {"<< /Subtype /Square /Rect [0 0 100 50] /AP << /N 5 0 R >> /F 2.0 >>", "", 0, true},
      {"<< /Subtype /Stamp /Rect [10 10 10 50] /AP << /N 5 0 R >> >>", "", 4, false},
      {"<< /Subtype /Stamp /Rect [0 0 100 50] /AP << /N 6 0 R >> >>", "", 4, false},
      {"<< /Subtype /Stamp /Rect [0 0 100 50] /AP << /N 7 0 R >> >>", "", 4, false},
      {"<< /Subtype /Stamp /Rect [0 0 100 50] /AP << /N 8 0 R >> >>", "", 0, true},
      {"<< /Subtype /Stamp /Rect [0 0 100 50] /AP << /N 9 0 R >> >>", "", 0, true},
      {"<< /Subtype /Stamp /Rect [0 0 100] /AP << /N 5 0 R >> >>", "", 4, false},
      {"<< /Subtype /Stamp /Rect [0 0 100 /x] /AP << /N 5 0 R >> >>", "", 4, false},
      // Appearance states.
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << /A 5 0 R /B 5 0 R >> >> /AS /B >>", "", 0, true},
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << /A 5 0 R >> >> >>", "", 0, true},
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << /A 5 0 R /B 5 0 R >> >> >>", "", 4, false},
      {"<< /Subtype /Text /Rect [0 0 9 9] /AP << /N << /A 5 0 R /B 5 0 R >> >> >>", "", 5, true},
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N << /A 5 0 R >> >> /AS /C >>", "", 4, false},
      {"<< /Subtype /Square /Rect [0 0 9 9] /AP << /N << /A 5 0 R >> >> /AS /C >>", "", 5, true},
      {"<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /D 5 0 R /R 5 0 R >> >>", "", 4, false},
      // Without appearance streams.
      {"<< /Subtype /Link /Rect [0 0 9 9] >>", "", 4, false},
      {"<< /Subtype /Square /Rect [0 0 9 9] >>", "", 5, true},
      {"<< /Subtype /Circle /Rect [0 0 9] >>", "", 4, false},
      {"<< /Subtype /Highlight /Rect [0 0 9 9] >>", "", 5, true},
      {"<< /Subtype /FreeText /Rect [0 0 9 9] >>", "", 5, true},
      {"42", "", 4, false},
      // Popups: the parent's /Open decides over the popup's own.
      {"<< /Subtype /Popup /Rect [0 0 9 9] /Open false >>", "<< /Subtype /Text /Open true >>", 5, true},
      {"<< /Subtype /Popup /Rect [0 0 9 9] /Open true >>", "<< /Subtype /Text /Open false >>", 2, false},
      {"<< /Subtype /Popup /Rect [0 0 9 9] >>", "", 2, false},
      {"<< /Subtype /Popup /Rect [0 0 9 9] /Open true >>", "", 3, false},
      {"<< /Subtype /Popup /Rect [0 0 9 9] /Open true /AP << /N 5 0 R >> >>", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annot);
    QPDFObjectHandle a = QPDFObjectHandle::parse(q, c.annot);
    QPDFObjectHandle parent = *c.parent ? QPDFObjectHandle::parse(q, c.parent) : QPDFObjectHandle::newNull();
    pdfi::AnnotInfo info;
    QPDFObjectHandle ap;
    gfx::Matrix placement;
    int kind = -1;
    EXPECT_EQ(pdfi::classify_annotation(a, &info, &ap, &placement, &kind, parent), c.kind == 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(info.drawable, c.drawable);
    if (c.kind == 0) {
      EXPECT_TRUE(ap.isStream());
    }
  }

  // The info record: normalized rectangle, flags and subtype.
  pdfi::AnnotInfo info;
  int kind = -1;
  pdfi::classify_annotation(
      QPDFObjectHandle::parse(q, "<< /Subtype /Highlight /Rect [100 200 50 20] /F 24 /AP << /N 9 0 R >> >>"), &info,
      nullptr, nullptr, &kind, QPDFObjectHandle::newNull());
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(info.subtype, "/Highlight");
  EXPECT_TRUE(info.is_highlight);
  EXPECT_TRUE(info.no_zoom);
  EXPECT_TRUE(info.no_rotate);
  EXPECT_EQ(std::vector<double>(info.rect, info.rect + 4), (std::vector<double>{50, 20, 100, 200}));
  // A /Matrix of five numbers is the identity: the box alone decides the placement.
  gfx::Matrix placement;
  QPDFObjectHandle ap;
  pdfi::classify_annotation(QPDFObjectHandle::parse(q, "<< /Subtype /Stamp /Rect [0 0 50 25] /AP << /N 9 0 R >> >>"),
                            &info, &ap, &placement, &kind, QPDFObjectHandle::newNull());
  EXPECT_EQ(placement, (gfx::Matrix{0.5, 0, 0, 0.5, 0, 0}));
}

TEST(AnnotationPass, CountersAndDrawing) {
  PdfSpec spec;
  spec.content = "";
  spec.objects = {
      fill_form("0 0 1"),                                                                            // 5
      "<< /Type /Annot /Subtype /Stamp /Rect [10 150 60 190] /AP << /N 5 0 R >> >>",                 // 6 drawn
      "<< /Type /Annot /Subtype /Stamp /Rect [70 150 120 190] /AP << /N 5 0 R >> /F 2 >>",           // 7 hidden
      "<< /Type /Annot /Subtype /Link /Rect [130 150 180 190] >>",                                   // 8 nothing
      "<< /Type /Annot /Subtype /Popup /Rect [10 90 60 130] >>",                                     // 9 closed
      "<< /Type /Annot /Subtype /Stamp /Rect [70 90 120 130] /AP << /N 5 0 R >> /F 8 >>",            // 10 no-zoom
      "<< /Type /Annot /Subtype /Stamp /Rect [130 90 180 130] /AP << /N 5 0 R >> /OC 13 0 R >>",     // 11 oc off
      "<< /Type /Annot /Subtype /Popup /Rect [10 30 60 70] /Open true >>",                           // 12 no parent
      "<< /Type /OCG /Name (off) >>",                                                                // 13
  };
  spec.page_extra = "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 99 0 R 5]";
  const std::string pdf = make_pdf_with_catalog(spec, "/OCProperties << /OCGs [13 0 R] /D << /OFF [13 0 R] >> >>");
  auto doc = open_pdf(pdf);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->annotation_count(0), 9);
  EXPECT_EQ(doc->file_annotation_count(0), 9);

  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_drawn, 2);
  EXPECT_EQ(d.info.annots_hidden, 1);
  EXPECT_EQ(d.info.annots_no_appearance, 3);  // the link, the missing object, the number
  EXPECT_EQ(d.info.annots_popup_closed, 1);
  EXPECT_EQ(d.info.annots_popup_no_appearance, 1);
  EXPECT_EQ(d.info.annots_oc_hidden, 1);
  EXPECT_EQ(d.info.annots_nozoom_norotate, 1);
  EXPECT_EQ(d.surface->rgba_at(0, 0) & 255, 0u);  // nothing outside the annotations
  EXPECT_EQ(d.at(35, 170), 0x0000FFu);
  EXPECT_EQ(d.at(95, 170), 0xFFFFFFu);   // hidden
  EXPECT_EQ(d.at(95, 110), 0x0000FFu);   // no-zoom is drawn at its normal size
  EXPECT_EQ(d.at(125, 110), 0xFFFFFFu);
  EXPECT_EQ(d.at(155, 110), 0xFFFFFFu);  // optional content off

  // Without the option the pass does not run.
  Drawn plain = draw(*doc, 0, false);
  EXPECT_EQ(plain.info.annots_drawn, 0);
  EXPECT_EQ(plain.at(35, 170), 0xFFFFFFu);
}

// An appearance wholly outside the part of the page a canvas shows (a tile) draws nothing, and
// its stream is not read: a broken one there counts no error on the tile, one on the whole
// page. What the tile shows is the whole page's drawing there.
TEST(AnnotationPass, AppearancesOffTheCanvasAreNotRead) {
  PdfSpec spec;
  spec.content = "0 1 0 rg 0 0 200 4 re f\n";
  spec.objects = {
      fill_form("0 0 1"),                                                                              // 5
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Filter /FlateDecode", "not flate"),  // 6
      "<< /Type /Annot /Subtype /Stamp /Rect [10 10 60 60] /AP << /N 5 0 R >> >>",                      // 7 shown
      "<< /Type /Annot /Subtype /Stamp /Rect [140 140 190 190] /AP << /N 6 0 R >> >>",                  // 8 broken
      "<< /Type /Annot /Subtype /Stamp /Rect [120 80 180 130] /AP << /N 5 0 R >> >>",                   // 9 across
  };
  spec.page_extra = "/Annots [7 0 R 8 0 R 9 0 R]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  Drawn whole = draw(*doc);
  EXPECT_EQ(whole.info.annots_drawn, 3);
  EXPECT_EQ(whole.info.errors, 1);

  // The tile: the page's lower half (PDF y 0..100 is device rows 100..200).
  auto tile = gfx::RasterSurface::make(200, 200);
  pdfi::RenderOptions o;
  o.draw_annotations = true;
  tile->canvas().clip_rect(gfx::Rect{0, 100, 200, 200});
  pdfi::RenderInfo info;
  pdfi::draw_page(*doc, 0, &tile->canvas(), &o, &info);
  tile->canvas().restore_to_count(1);
  EXPECT_EQ(info.annots_drawn, 3);
  EXPECT_EQ(info.errors, 0) << "the broken appearance off the tile was read";
  int differ = 0;
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 200; ++x) differ += tile->rgba_at(x, y) != whole.surface->rgba_at(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(tile->rgba_at(150, 110), whole.surface->rgba_at(150, 110));
  EXPECT_NE(tile->rgba_at(150, 110) & 255, 0u) << "the appearance across the tile's edge is drawn";
}

// A page of tens of thousands of links takes long to go through though none draws: the draw's
// safe point is asked before each annotation too, and ends the pass when it says so.
TEST(AnnotationPass, TheSafePointIsAskedBeforeEachAnnotation) {
  PdfSpec spec;
  spec.content = "0 0 1 rg 0 0 10 10 re f\n";
  spec.objects.push_back(fill_form("0 0 1"));
  std::string annots;
  for (int i = 0; i < 40; ++i) {
    spec.objects.push_back("<< /Type /Annot /Subtype /Link /Rect [10 10 20 20] >>");
    annots += std::to_string(6 + i) + " 0 R ";
  }
  spec.objects.push_back("<< /Type /Annot /Subtype /Stamp /Rect [100 100 150 150] /AP << /N 5 0 R >> >>");
  annots += std::to_string(6 + 40) + " 0 R";
  spec.page_extra = "/Annots [" + annots + "]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  for (const int stop_at : {0, 10}) {
    SCOPED_TRACE(stop_at ? "ended at the tenth annotation" : "never ended");
    int asked = 0;
    Drawn d;
    d.surface = gfx::RasterSurface::make(200, 200);
    pdfi::RenderOptions o;
    o.draw_annotations = true;
    // Three operators in the page's content, plus the stamp's appearance.
    o.safe_point = [&] { return ++asked != 3 + stop_at || stop_at == 0; };
    pdfi::draw_page(*doc, 0, &d.surface->canvas(), &o, &d.info);
    if (stop_at == 0) {
      EXPECT_GE(asked, 3 + 41) << "the annotations have no safe point";
      EXPECT_EQ(d.info.annots_no_appearance, 40);
      EXPECT_EQ(d.info.annots_drawn, 1);
      EXPECT_EQ(d.at(125, 125), 0x0000FFu);
    } else {
      EXPECT_EQ(asked, 3 + stop_at) << "the pass went on past a safe point that ended it";
      EXPECT_LT(d.info.annots_no_appearance, 40);
      EXPECT_EQ(d.info.annots_drawn, 0);
      EXPECT_EQ(d.at(125, 125), 0xFFFFFFu);
    }
    EXPECT_EQ(d.at(5, 5), 0x0000FFu);
  }
}

TEST(AnnotationPass, LinksReadFromTheBytesCountAsParsed) {
  // Links without an appearance are counted from the file's bytes in a document opened to be
  // drawn: every one so read must be classified as its parsed dictionary is, and the page drawn
  // and counted alike. Packed, only the link the update rewrote plainly is so read; the
  // object streams unpacked make the others plain objects too; the same bytes behind other
  // bytes before the header move every offset.
  std::ifstream in(std::string(VELO_SOURCE_DIR) + "/tests/pdf/model/fixtures/objstm_links.pdf", std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(packed.empty());
  // One object re-authored as it stands: every annotation is then parsed, as after any edit.
  pdfm::Doc parsed;
  pdfm::OpenResult r;
  parsed.open(&r, packed, "");
  ASSERT_TRUE(r.ok) << r.message;
  const QPDFObjGen info = parsed.qpdf->getTrailer().getKey("/Info").getObjGen();
  ASSERT_TRUE(info.isIndirect());
  pdfm::JournalStep step;
  step.label = "Edit";
  step.entries.push_back(pdfm::override_set_entry(parsed, info, parsed.qpdf->getObject(info).unparse(), "test"));
  parsed.journal().commit(parsed, std::move(step));
  ASSERT_FALSE(parsed.model.overrides.empty());
  const Drawn expected = draw(parsed);

  pdfm::Doc still_packed;
  still_packed.open(&r, packed, "");
  ASSERT_TRUE(r.ok) << r.message;
  pdfm::Doc unpacked;
  unpacked.unpack_stream_objects = 1;
  unpacked.open(&r, packed, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(unpacked.model.streams_unpacked);
  pdfm::Doc shifted;
  shifted.open(&r, "junk before the header\n" + std::string(unpacked.read_bytes()), "");
  ASSERT_TRUE(r.ok) << r.message;

  const struct {
    pdfm::Doc* doc;
    const char* name;
    std::set<int> unparsed;
  } cases[] = {
      // Those with an appearance (18 as its offset table's later pair reads), /F by reference or
      // as a real, and the one updated with an appearance are parsed.
      {&still_packed, "packed", {12}},
      {&unpacked, "unpacked", {10, 11, 12}},
      {&shifted, "shifted", {10, 11, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdfm::Doc* doc = c.doc;
    QPDFObjectHandle annots = pdfi::page_annots(doc->page(0));
    ASSERT_TRUE(annots.isArray());
    std::set<int> unparsed;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle a = annots.getArrayItem(i);
      const int quick = pdfi::unparsed_link_kind(*doc, a);
      if (quick < 0) continue;
      unparsed.insert(a.getObjGen().getObj());
      int kind = -1;
      pdfi::classify_annotation(a, nullptr, nullptr, nullptr, &kind, QPDFObjectHandle::newNull());
      EXPECT_EQ(quick, kind) << "object " << a.getObjGen().getObj();
    }
    EXPECT_EQ(unparsed, c.unparsed);
    Drawn d = draw(*doc);
    EXPECT_EQ(d.info.annots_drawn, expected.info.annots_drawn);
    EXPECT_EQ(d.info.annots_hidden, expected.info.annots_hidden);
    EXPECT_EQ(d.info.annots_no_appearance, expected.info.annots_no_appearance);
    EXPECT_EQ(d.info.annots_synthesized, expected.info.annots_synthesized);
    int differing = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) differing += d.surface->rgba_at(x, y) != expected.surface->rgba_at(x, y);
    EXPECT_EQ(differing, 0);
  }
  // A document with an object re-authored reads every annotation through QPDF.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(pdfi::unparsed_link_kind(parsed, pdfi::page_annots(parsed.page(0)).getArrayItem(i)), -1);
}

TEST(AnnotationPass, EachAnnotationStartsFromAFreshState) {
  // The page leaves a clip, a colour, a hidden marked-content section and an unbalanced q open.
  PdfSpec spec;
  spec.content = "q 0 0 1 1 re W n 1 0 0 rg /OC /MC0 BDC q q";
  spec.resources = "<< /Properties << /MC0 7 0 R >> >>";
  spec.objects = {
      stream_object("/Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"),  // 5: paints in the current colour
      "<< /Subtype /Square /Rect [50 50 150 150] /AP << /N 5 0 R >> >>",     // 6
      "<< /Type /OCG /Name (off) >>",                                       // 7
  };
  spec.page_extra = "/Annots [6 0 R]";
  auto doc = open_pdf(make_pdf_with_catalog(spec, "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>"));
  ASSERT_TRUE(doc);
  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_drawn, 1);
  EXPECT_EQ(d.at(100, 100), 0x000000u);  // default black, unclipped, not hidden
}

TEST(AnnotationPass, NoteIconEnlargement) {
  interp_test::Session s(PdfSpec{}, [] {
    pdfi::RenderOptions o;
    o.min_note_px = 10;
    return o;
  }());
  ASSERT_TRUE(s.ok());
  pdfi::AnnotInfo note;
  note.subtype = "/Text";
  const double small[4] = {50, 50, 54, 56};  // 4 x 6 canvas units at scale 1
  std::copy(small, small + 4, note.rect);
  const gfx::Matrix m = s.interp->note_icon_matrix(note);
  const gfx::Point centre = m.map(gfx::Point{52, 53});
  EXPECT_NEAR(centre.x, 52, 1e-9);
  EXPECT_NEAR(centre.y, 53, 1e-9);
  const gfx::Rect r = m.map_rect(gfx::Rect{50, 50, 54, 56});
  EXPECT_NEAR(r.height(), 10, 1e-9);
  EXPECT_NEAR(r.width(), 40.0 / 6, 1e-9);
  const double large[4] = {0, 0, 12, 5};
  std::copy(large, large + 4, note.rect);
  EXPECT_TRUE(s.interp->note_icon_matrix(note).is_identity());
  pdfi::AnnotInfo square = note;
  square.subtype = "/Square";
  std::copy(small, small + 4, square.rect);
  EXPECT_TRUE(s.interp->note_icon_matrix(square).is_identity());

  // Through the pass: the note's appearance grows about its centre.
  PdfSpec spec;
  spec.objects = {fill_form("1 0 0", "[0 0 4 6]"),
                  "<< /Subtype /Text /Rect [98 97 102 103] /AP << /N 5 0 R >> >>"};
  spec.page_extra = "/Annots [6 0 R]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  Drawn d = draw(*doc, 10);
  EXPECT_EQ(d.info.annots_icon_scaled, 1);
  EXPECT_EQ(d.at(100, 104.5), 0xFF0000u);  // beyond the 6-unit rectangle, inside the 10-unit one
  EXPECT_EQ(d.at(100, 106), 0xFFFFFFu);
  Drawn plain = draw(*doc, 0);
  EXPECT_EQ(plain.info.annots_icon_scaled, 0);
  EXPECT_EQ(plain.at(100, 104.5), 0xFFFFFFu);
}

// -- Session state: overrides, removed and minted annotations

TEST(AnnotationSession, OverridesAndRemovedAnnotations) {
  PdfSpec spec;
  spec.objects = {
      fill_form("0 0 1"),                                                                  // 5
      "<< /Subtype /Stamp /Rect [10 10 60 60] /AP << /N 5 0 R >> >>",                      // 6
      "<< /Subtype /Stamp /Rect [70 10 120 60] /AP << /N 5 0 R >> >>",                     // 7
      "<< /Subtype /Stamp /Rect [130 10 180 60] /AP << /N 5 0 R >> >>",                    // 8
  };
  spec.page_extra = "/Annots [6 0 R 7 0 R 8 0 R << /Subtype /Stamp /Rect [10 100 60 150] /AP << /N 5 0 R >> >>]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  pdfm::JournalEntry ovr;
  ovr.kind = pdfm::JournalEntry::OverrideSet;
  ovr.ovr_object = 6;
  ovr.ovr_after.text = "<< /Subtype /Stamp /Rect [10 10 60 60] /AP << /N 5 0 R >> /F 2 >>";
  ovr.ovr_after.parsed = QPDFObjectHandle::parse(doc->qpdf.get(), ovr.ovr_after.text);
  pdfm::JournalEntry null_ovr;  // an override holding the null object changes nothing
  null_ovr.kind = pdfm::JournalEntry::OverrideSet;
  null_ovr.ovr_object = 8;
  null_ovr.ovr_after.parsed = QPDFObjectHandle::newNull();
  doc->journal().commit(*doc, pdfm::JournalStep{"edit", {ovr, null_ovr}});

  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_hidden, 1);
  EXPECT_EQ(d.info.annots_drawn, 3);
  EXPECT_EQ(d.at(35, 35), 0xFFFFFFu);
  EXPECT_EQ(d.at(155, 35), 0x0000FFu);
  EXPECT_EQ(d.at(35, 125), 0x0000FFu);  // the direct dictionary is never overridden
  EXPECT_FALSE(pdfi::annotation_info(*doc, 0, 0).drawable);
  EXPECT_TRUE(pdfi::annotation_info(*doc, 0, 2).drawable);

  // Annotation 7 taken off the page: gone from the count, the indices and the drawing.
  pdfm::JournalEntry off;
  off.kind = pdfm::JournalEntry::AnnotListAdd;
  off.annot_page = 0;
  off.annot_on_disk = true;
  off.annot_object = QPDFObjGen(7, 0);
  doc->journal().commit(*doc, pdfm::JournalStep{"delete", {off}});
  EXPECT_EQ(doc->file_annotation_count(0), 3);
  EXPECT_EQ(doc->annotation_count(0), 3);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 1).rect[0], 130);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 2).rect[1], 100);
  EXPECT_FALSE(pdfi::annotation_info(*doc, 0, 3).drawable);
  d = draw(*doc);
  EXPECT_EQ(d.info.annots_drawn, 2);
  EXPECT_EQ(d.at(95, 35), 0xFFFFFFu);
  doc->journal().undo(*doc, nullptr);
  EXPECT_EQ(doc->annotation_count(0), 4);
}

TEST(AnnotationSession, MintedAnnotationsCountedAndDrawn) {
  PdfSpec spec;
  spec.objects = {fill_form("0 0 1"), "<< /Subtype /Stamp /Rect [10 10 20 20] /AP << /N 5 0 R >> >>"};
  spec.page_extra = "/Annots [6 0 R 6 0 R 6 0 R]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  const int ap = mint(*doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 99 >>",
                      "0 1 0 rg 0 0 10 10 re f", true);
  const int a1 = mint(*doc, "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /AP << /N " +
                                ref(number_of(*doc, ap)) + " >> >>");
  const int a2 = mint(*doc, "<< /Type /Annot /Subtype /Stamp /Rect [10 100 60 150] /F 2 >>");
  const int dead = doc->mint_object("<< /Subtype /Square /Rect [0 0 9 9] >>", "", false);  // never live
  list_on_page(*doc, a1);
  list_on_page(*doc, a2);
  doc->page(0).added_annotations.push_back(-1);
  doc->page(0).added_annotations.push_back(999);
  doc->page(0).added_annotations.push_back(dead);

  EXPECT_EQ(doc->annotation_count(0), 5);
  EXPECT_EQ(pdfi::minted_annotations(*doc, 0).size(), 2u);
  const pdfi::AnnotInfo first_minted = pdfi::annotation_info(*doc, 0, 3);
  EXPECT_EQ(first_minted.subtype, "/Square");
  EXPECT_TRUE(first_minted.drawable);
  EXPECT_EQ(first_minted.rect[0], 100);
  EXPECT_FALSE(pdfi::annotation_info(*doc, 0, 4).drawable);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 4).subtype, "/Stamp");
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 5).subtype, "");
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, -1).subtype, "");
  EXPECT_EQ(doc->annotation_count(7), 0);

  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_drawn, 4);
  EXPECT_EQ(d.info.annots_hidden, 1);
  EXPECT_EQ(d.at(125, 125), 0x00FF00u);
  // The minted stream's /Length is not trusted: the bytes are the stream.
  EXPECT_EQ(d.info.errors, 0);

  // Undoing the mint takes the annotation off the drawing.
  doc->journal().undo(*doc, nullptr);  // list a2
  doc->journal().undo(*doc, nullptr);  // list a1
  EXPECT_EQ(doc->annotation_count(0), 3);
}

TEST(AnnotationSession, MintedAppearanceWithMintedFontChain) {
  const char* kFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  std::string font_bytes;
  if (!mupdf_compare::read_file(kFont, &font_bytes)) GTEST_SKIP() << "needs " << kFont;
  PdfSpec spec;
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  const int file = mint(*doc, "<< /Length1 " + std::to_string(font_bytes.size()) + " >>", font_bytes, true);
  const int desc = mint(*doc, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [0 -200 1000 900] "
                              "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                                  ref(number_of(*doc, file)) + " >>");
  const int font = mint(*doc, "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
                              "/FontDescriptor " + ref(number_of(*doc, desc)) + " >>");
  const int ap = mint(*doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 160 40] /Resources << /Font << /F1 " +
                                ref(number_of(*doc, font)) + " >> >> >>",
                      "BT /F1 30 Tf 5 10 Td (Hello) Tj ET", true);
  const int annot = mint(*doc, "<< /Type /Annot /Subtype /FreeText /Rect [20 20 180 60] /AP << /N " +
                                   ref(number_of(*doc, ap)) + " >> >>");
  list_on_page(*doc, annot);

  // Materialized: stream, font, descriptor and program (met at depths 3, 5 and 7).
  QPDF scratch;
  scratch.emptyPDF();
  QPDFObjectHandle a = pdfi::minted_annotation(*doc, doc->model.minted[static_cast<size_t>(annot)], scratch);
  ASSERT_TRUE(a.isDictionary());
  QPDFObjectHandle n = a.getKey("/AP").getKey("/N");
  ASSERT_TRUE(n.isStream());
  QPDFObjectHandle f1 = n.getDict().getKey("/Resources").getKey("/Font").getKey("/F1");
  ASSERT_TRUE(f1.isDictionary());
  EXPECT_EQ(f1.getKey("/BaseFont").getName(), "/LiberationSans");
  QPDFObjectHandle ff = f1.getKey("/FontDescriptor").getKey("/FontFile2");
  ASSERT_TRUE(ff.isStream());
  EXPECT_EQ(ff.getRawStreamData()->getSize(), font_bytes.size());

  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_drawn, 1);
  EXPECT_EQ(d.info.fonts_embedded, 1);
  EXPECT_GT(d.info.glyphs_drawn, 0);
  EXPECT_EQ(d.info.errors, 0);
}

TEST(AnnotationSession, MintedReferencesCyclesAndDepth) {
  auto doc = open_pdf(make_pdf(PdfSpec{}));
  ASSERT_TRUE(doc);
  // Two objects naming each other.
  const int a = mint(*doc, "<< /Name /A >>");
  const int b = mint(*doc, "<< /Name /B /Next " + ref(number_of(*doc, a)) + " >>");
  doc->model.minted[static_cast<size_t>(a)].text = "<< /Name /A /Next " + ref(number_of(*doc, b)) + " >>";
  {
    QPDF scratch;
    scratch.emptyPDF();
    doc->reserve_minted_numbers(scratch);
    std::map<int, QPDFObjectHandle> cache;
    QPDFObjectHandle oa = pdfi::resolve_minted(*doc, number_of(*doc, a), scratch, cache, 0);
    ASSERT_TRUE(oa.isDictionary());
    QPDFObjectHandle ob = oa.getKey("/Next");
    ASSERT_TRUE(ob.isDictionary());
    EXPECT_EQ(ob.getKey("/Name").getName(), "/B");
    EXPECT_EQ(ob.getKey("/Next").getObjGen(), oa.getObjGen());  // the cached object, not a copy
    EXPECT_EQ(cache.size(), 2u);
    // File numbers and numbers past the depth are not resolved.
    EXPECT_TRUE(pdfi::resolve_minted(*doc, 3, scratch, cache, 0).isNull());
    std::map<int, QPDFObjectHandle> fresh;
    EXPECT_TRUE(pdfi::resolve_minted(*doc, number_of(*doc, a), scratch, fresh, 9).isNull());
  }

  // A chain of five from an appearance dictionary: four are materialized.
  std::vector<int> chain(5);
  for (int i = 4; i >= 0; --i) {
    const std::string next = i == 4 ? "/End true" : "/Next " + ref(number_of(*doc, chain[static_cast<size_t>(i + 1)]));
    chain[static_cast<size_t>(i)] = mint(*doc, "<< /Link " + std::to_string(i + 1) + " " + next + " >>");
  }
  const int ap = mint(*doc, "<< /Subtype /Form /BBox [0 0 1 1] /Chain " + ref(number_of(*doc, chain[0])) + " >>", "", true);
  const int annot = mint(*doc, "<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N " + ref(number_of(*doc, ap)) + " >> >>");
  QPDF scratch;
  scratch.setSuppressWarnings(true);
  scratch.emptyPDF();
  QPDFObjectHandle ann = pdfi::minted_annotation(*doc, doc->model.minted[static_cast<size_t>(annot)], scratch);
  ASSERT_TRUE(ann.isDictionary());
  QPDFObjectHandle link = ann.getKey("/AP").getKey("/N").getDict().getKey("/Chain");
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(link.isDictionary()) << i;
    EXPECT_EQ(link.getKey("/Link").getIntValue(), i);
    link = link.getKey("/Next");
  }
  // The fifth stays a reference to its (empty) placeholder.
  EXPECT_EQ(link.getObjectID(), number_of(*doc, chain[4]));
  EXPECT_FALSE(link.hasKey("/End"));

  // Unparsable or non-dictionary minted annotations are skipped without a counter.
  const int bad = mint(*doc, "<< /Subtype /Stamp /Rect [0 0 9 9] ");
  const int number = mint(*doc, "17");
  list_on_page(*doc, bad);
  list_on_page(*doc, number);
  EXPECT_TRUE(pdfi::minted_annotation(*doc, doc->model.minted[static_cast<size_t>(bad)], scratch).isNull());
  Drawn d = draw(*doc);
  EXPECT_EQ(d.info.annots_no_appearance + d.info.annots_drawn + d.info.annots_hidden, 0);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 0).subtype, "");
}

// -- Popups

TEST(AnnotationPopups, ParentsThroughAnnotsAndMinted) {
  PdfSpec spec;
  spec.objects = {
      "<< /Subtype /Text /Rect [10 10 30 30] /Popup 6 0 R /Open true >>",   // 5 parent of 6
      "<< /Subtype /Popup /Rect [40 10 140 60] /Open false >>",             // 6
      "<< /Subtype /Text /Rect [10 100 30 120] /Popup 8 1 R /Open true >>", // 7 names 8 with another generation
      "<< /Subtype /Popup /Rect [40 100 140 150] /Open false >>",           // 8
  };
  spec.page_extra = "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  QPDFObjectHandle annots = pdfi::page_annots(doc->page(0));
  ASSERT_TRUE(annots.isArray());
  QPDFObjectHandle p6 = pdfi::popup_parent(annots.getArrayItem(1), annots);
  ASSERT_TRUE(p6.isDictionary());
  EXPECT_EQ(p6.getObjGen(), QPDFObjGen(5, 0));
  EXPECT_TRUE(pdfi::popup_is_open(annots.getArrayItem(1), p6));
  EXPECT_TRUE(pdfi::popup_parent(annots.getArrayItem(3), annots).isNull());
  // The direct popup has no identity to be named by.
  EXPECT_TRUE(pdfi::popup_parent(QPDFObjectHandle::parse("<< /Subtype /Popup >>"), annots).isNull());

  // A minted popup whose parent is a file annotation finds no parent; one whose parent is
  // minted finds it.
  const int lonely = mint(*doc, "<< /Subtype /Popup /Rect [40 150 140 190] /Open true >>");
  const int child = mint(*doc, "<< /Subtype /Popup /Rect [150 150 190 190] >>");
  const int parent = mint(*doc, "<< /Subtype /Square /Rect [150 10 190 50] /Open true /Popup " +
                                    ref(number_of(*doc, child)) + " >>");
  list_on_page(*doc, lonely);
  list_on_page(*doc, child);
  list_on_page(*doc, parent);
  QPDF scratch;
  scratch.emptyPDF();
  EXPECT_TRUE(pdfi::minted_popup_parent(*doc, 0, doc->model.minted[static_cast<size_t>(lonely)], scratch).isNull());
  QPDFObjectHandle found = pdfi::minted_popup_parent(*doc, 0, doc->model.minted[static_cast<size_t>(child)], scratch);
  ASSERT_TRUE(found.isDictionary());
  EXPECT_EQ(found.getKey("/Subtype").getName(), "/Square");

  Drawn d = draw(*doc);
  // File: 6 open through its parent, 8 closed; the two notes synthesized. Minted: the lonely
  // popup cannot be synthesized, the child is open through its parent. Open popups without an
  // appearance are drawable on their own but not painted with the page (the viewer's note
  // windows show them).
  EXPECT_EQ(d.info.annots_popup_closed, 1);
  EXPECT_EQ(d.info.annots_popup_no_appearance, 3);
  EXPECT_EQ(d.info.annots_synthesized, 3);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 1).drawable, true);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 3).drawable, false);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 4).drawable, false);
  EXPECT_EQ(pdfi::annotation_info(*doc, 0, 5).drawable, true);
}

// -- The single-annotation entry

TEST(AnnotationEntry, DrawsOneAnnotationByIndex) {
  PdfSpec spec;
  spec.content = "1 0 0 rg 0 0 200 200 re f";
  spec.objects = {fill_form("0 0 1"), "<< /Subtype /Stamp /Rect [10 10 60 60] /AP << /N 5 0 R >> >>",
                  "<< /Subtype /Stamp /Rect [100 100 150 150] /AP << /N 5 0 R >> >>"};
  spec.page_extra = "/Annots [6 0 R 7 0 R]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  const int ap = mint(*doc, "<< /Subtype /Form /BBox [0 0 1 1] >>", "0 1 0 rg 0 0 1 1 re f", true);
  list_on_page(*doc, mint(*doc, "<< /Subtype /Stamp /Rect [10 100 60 150] /AP << /N " + ref(number_of(*doc, ap)) +
                                     " >> >>"));
  struct Case {
    int index;
    double x, y;
    std::uint32_t colour;
  };
  for (const Case& c : {Case{1, 125, 125, 0x0000FF}, Case{2, 35, 125, 0x00FF00}}) {
    auto surface = gfx::RasterSurface::make(200, 200);
    gfx::Canvas& canvas = surface->canvas();
    const int before = canvas.save_count();
    const gfx::Matrix m = canvas.matrix();
    pdfi::RenderInfo info;
    pdfm::draw_annotation(*doc, 0, c.index, &canvas, nullptr, &info);
    EXPECT_EQ(canvas.save_count(), before);
    EXPECT_EQ(canvas.matrix(), m);
    EXPECT_EQ(info.annots_drawn, 1);
    EXPECT_EQ(info.ops_executed, 3);  // the appearance only, no page content
    EXPECT_EQ(surface->rgba_at(static_cast<int>(c.x), static_cast<int>(200 - c.y)), (c.colour << 8) | 0xFF);
    EXPECT_EQ(surface->rgba_at(35, 165), 0u);  // nothing of the other annotations
  }
  pdfi::RenderInfo untouched;
  untouched.errors = 7;
  auto surface = gfx::RasterSurface::make(10, 10);
  pdfm::draw_annotation(*doc, 0, 3, &surface->canvas(), nullptr, &untouched);
  pdfm::draw_annotation(*doc, 0, -1, &surface->canvas(), nullptr, &untouched);
  pdfm::draw_annotation(*doc, 5, 0, &surface->canvas(), nullptr, &untouched);
  pdfm::draw_annotation(*doc, 0, 0, nullptr, nullptr, &untouched);
  EXPECT_EQ(untouched.errors, 7);
  EXPECT_EQ(untouched.annots_drawn, 0);
}

// -- Hostile pages

TEST(AnnotationHostile, ThousandsOfAnnotationsAndSelfReferencingAppearances) {
  PdfSpec spec;
  spec.objects = {
      // 5: invokes itself; 6 and 7 invoke each other; 8 invokes 5 twice.
      stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>", "0 0 5 5 re f /X Do"),
      stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Y 7 0 R >> >>", "/Y Do /Y Do"),
      stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Y 6 0 R >> >>", "/Y Do /Y Do"),
      stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>", "/X Do /X Do"),
  };
  std::string annots = "/Annots [";
  for (int i = 0; i < 4000; ++i) {
    const int form = 5 + i % 4;
    switch (i % 5) {
      case 0: annots += "<< /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " + std::to_string(form) + " 0 R >> >> "; break;
      case 1: annots += "<< /Subtype /Popup /Rect [0 0 10 10] /Open true >> "; break;
      case 2: annots += "null 42 (x) "; break;
      case 3: annots += std::to_string(1000 + i) + " 0 R "; break;
      default: annots += "<< /Subtype /Stamp /Rect [0 0 1000000000 1] /AP << /N << /A 5 0 R >> >> /AS /A >> "; break;
    }
  }
  spec.page_extra = annots + "]";
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  // A minted appearance that invokes itself: not owned by the document, so only the budgets end it.
  const int ap = mint(*doc, "<< /Subtype /Form /BBox [0 0 1 1] >>", "/Me Do", true);
  doc->model.minted[static_cast<size_t>(ap)].text =
      "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Me " + ref(number_of(*doc, ap)) + " >> >> >>";
  for (int i = 0; i < 20; ++i)
    list_on_page(*doc, mint(*doc, "<< /Subtype /Stamp /Rect [0 0 9 9] /AP << /N " + ref(number_of(*doc, ap)) + " >> >>"));
  Drawn d = draw(*doc);
  EXPECT_GT(d.info.annots_drawn, 0);
  EXPECT_GT(d.info.budget_forms, 0);  // cycles and the minted self-invocation cut
  EXPECT_GT(d.info.annots_popup_no_appearance, 0);
  EXPECT_GT(d.info.annots_no_appearance, 0);
  EXPECT_GT(doc->annotation_count(0), 4000);
}

// -- Graphics-state font

TEST(GStateFont, FontEntryAppliedLastAndOnlyWhenLoaded) {
  PdfSpec spec;
  spec.resources =
      "<< /ExtGState << /G1 << /Font [6 0 R 24] >> /G2 << /Font [5 0 R /x] >> /G3 << /Font [6 0 R 12 9] >> "
      "/G4 << /Font [<< /Type /Font /Subtype /Type1 /BaseFont /Courier >> 8.5] >> >> >>";
  spec.objects = {"(not a font)", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  interp_test::Session s(spec);
  ASSERT_TRUE(s.ok());
  s.run_text("/G1 gs");
  ASSERT_TRUE(s.interp->gstate.font);
  const auto helvetica = s.interp->gstate.font;
  EXPECT_EQ(s.interp->gstate.font_size, 24);
  s.run_text("/G2 gs");  // not a font dictionary and not a number: both kept
  EXPECT_EQ(s.interp->gstate.font, helvetica);
  EXPECT_EQ(s.interp->gstate.font_size, 24);
  s.run_text("/G3 gs");  // three elements: ignored
  EXPECT_EQ(s.interp->gstate.font_size, 24);
  s.run_text("/G4 gs");
  EXPECT_NE(s.interp->gstate.font, helvetica);
  EXPECT_FLOAT_EQ(s.interp->gstate.font_size, 8.5f);
  s.run_text("/G1 gs");
  EXPECT_EQ(s.interp->gstate.font, helvetica);  // cached by object
  EXPECT_EQ(s.interp->stats.errors, 0);

  // Text shown with the font from the dictionary alone, no Tf.
  PdfSpec page = spec;
  page.content = "BT /G1 gs 10 100 Td (Hi) Tj ET";
  pdfi::RenderInfo info;
  interp_test::draw_trace(page, &info);
  EXPECT_EQ(info.glyphs_drawn, 2);
  EXPECT_EQ(info.errors, 0);
}

// -- Appearance streams compared with MuPDF

// Each page of fixtures/make_annotation_fixtures.py drawn with annotations at 150 dpi and by
// "mutool draw -r 150". Tolerance: a pixel differs when it lies outside its 3 x 3 neighbourhood's
// colour envelope in MuPDF's picture widened by 12 levels (edge anti-aliasing stays inside; a
// misplaced, flipped or missing appearance does not); at most 0.5 % of a page may differ and
// the mean channel difference must stay below 2 levels. Measured: no unexplained pixel, mean
// difference under 1 level on every page.
TEST(AnnotationReference, AppearanceStreamsMatchMupdf) {
  if (!mupdf_compare::tool_exists("python3") || !mupdf_compare::tool_exists("mutool"))
    GTEST_SKIP() << "python3 and mutool are the referees";
  const std::string dir = mupdf_compare::temp_dir("velo-annotations");
  ASSERT_FALSE(dir.empty());
  const std::string pdf = dir + "/annotations.pdf";
  ASSERT_EQ(mupdf_compare::run_fixture_script("make_annotation_fixtures.py", pdf), 0);
  std::string bytes;
  ASSERT_TRUE(mupdf_compare::read_file(pdf, &bytes));
  auto doc = open_pdf(bytes);
  ASSERT_TRUE(doc);
  const char* kCases[] = {"placement", "matrix and offset box", "states and flags", "optional content",
                          "rotated page", "resources, alpha and nested form"};
  ASSERT_EQ(doc->model.pages.size(), std::size(kCases));
  for (int page = 0; page < static_cast<int>(std::size(kCases)); ++page) {
    SCOPED_TRACE(kCases[page]);
    pdfi::RenderOptions o;
    o.scale = 150.0f / 72;
    o.draw_annotations = true;
    double w = 0, h = 0;
    pdfi::page_display_size(doc->page(page), &w, &h);
    auto surface = gfx::RasterSurface::make(static_cast<int>(std::ceil(w * o.scale - 1e-6)),
                                            static_cast<int>(std::ceil(h * o.scale - 1e-6)));
    ASSERT_TRUE(surface);
    surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
    pdfi::RenderInfo info;
    pdfi::draw_page(*doc, page, &surface->canvas(), &o, &info);
    EXPECT_GT(info.annots_drawn, 0);
    EXPECT_EQ(info.errors, 0);
    mupdf_compare::Rgb ours;
    ours.width = surface->width();
    ours.height = surface->height();
    const std::vector<std::uint8_t> rgba = surface->read_rgba();
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) ours.px.insert(ours.px.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});

    const std::string out = dir + "/ref" + std::to_string(page) + ".ppm";
    const std::string cmd = "mutool draw -q -r 150 -c rgb -o '" + out + "' '" + pdf + "' " + std::to_string(page + 1) +
                            " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const mupdf_compare::Rgb ref = mupdf_compare::read_ppm(out);
    ASSERT_TRUE(ref.ok());
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const mupdf_compare::Diff diff = mupdf_compare::compare(ours, ref, 12);
    EXPECT_LE(diff.unexplained, 0.005) << "mean " << diff.mean;
    EXPECT_LT(diff.mean, 2.0);
  }
  mupdf_compare::remove_dir(dir);
}
