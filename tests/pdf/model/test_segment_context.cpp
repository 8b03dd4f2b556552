// Segmentation contexts over real resource objects: the projection's scope chain and the
// editing operations' page context.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>

#include "pdf/model/content.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"

namespace {

using pdfc::CsSpace;

// Objects live in one QPDF so that streams and indirect references behave as in a file.
class Objects {
 public:
  // The QPDF has to be set up before it can own streams or indirect objects.
  Objects() { q_.emptyPDF(); }
  QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(text); }
  // Copies the keys one by one into the dictionary qpdf made for the stream, so entries already
  // there stay unless dict names them.
  QPDFObjectHandle stream(const std::string& dict, const std::string& data = "") {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&q_, data);
    QPDFObjectHandle d = QPDFObjectHandle::parse(dict);
    for (const auto& k : d.getKeys()) s.getDict().replaceKey(k, d.getKey(k));
    return s;
  }
  QPDFObjectHandle indirect(QPDFObjectHandle h) { return q_.makeIndirectObject(h); }
  QPDF& qpdf() { return q_; }

 private:
  QPDF q_;
};

// Only an indirect object has an id to record; a direct one is reached through its handle alone.
pdfm::ResourceRef ref(QPDFObjectHandle h) {
  pdfm::ResourceRef r;
  r.handle = h;
  r.direct = !h.isIndirect();
  if (h.isIndirect()) r.ref = h.getObjGen();
  return r;
}

// Returns the family and leaves the component count in n. The count is preset to -7, which no case
// expects, so a 0 seen by a test was really written by the reading.
CsSpace family_of(Objects& o, const std::string& text, int32_t* n) {
  CsSpace k = CsSpace::Unknown;
  *n = -7;
  pdfc::colour_space_family(o.parse(text), &k, n);
  return k;
}

TEST(SegmentContext, ColourSpaceFamilies) {
  Objects o;
  int32_t n;
  EXPECT_EQ(family_of(o, "/DeviceRGB", &n), CsSpace::DeviceRGB);
  EXPECT_EQ(n, 3);
  // The short names of inline images are understood too.
  EXPECT_EQ(family_of(o, "/G", &n), CsSpace::DeviceGray);
  EXPECT_EQ(family_of(o, "[/CalRGB <<>>]", &n), CsSpace::CalRGB);
  EXPECT_EQ(family_of(o, "[/Lab <<>>]", &n), CsSpace::Lab);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(family_of(o, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]", &n), CsSpace::Indexed);
  // An indexed colour is a single number, whatever the base space has; without its lookup table
  // the space is refused and the count is 0.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(family_of(o, "[/Indexed /DeviceRGB 1]", &n), CsSpace::Unknown);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(family_of(o, "[/Separation /Gold /DeviceCMYK null]", &n), CsSpace::Separation);
  // A colorant must be a name: the string here, and the number in the DeviceN list below, make the
  // space Unknown.
  EXPECT_EQ(family_of(o, "[/Separation (Gold) /DeviceCMYK null]", &n), CsSpace::Unknown);
  EXPECT_EQ(family_of(o, "[/DeviceN [/C /M /Spot] /DeviceCMYK null]", &n), CsSpace::DeviceN);
  // DeviceN has one component per colorant, so three names give 3.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(family_of(o, "[/DeviceN [/C 1] /DeviceCMYK null]", &n), CsSpace::Unknown);
  EXPECT_EQ(family_of(o, "[/Pattern /DeviceRGB]", &n), CsSpace::Pattern);
  EXPECT_EQ(n, 0);
  // A device space wrapped in an array of one reads the same as the bare name.
  EXPECT_EQ(family_of(o, "[/DeviceCMYK]", &n), CsSpace::DeviceCMYK);
  EXPECT_EQ(n, 4);
  // A family that needs parameters is not accepted as a bare name.
  EXPECT_EQ(family_of(o, "/Indexed", &n), CsSpace::Unknown);
  EXPECT_EQ(family_of(o, "[/Foo /Bar]", &n), CsSpace::Unknown);
  EXPECT_EQ(family_of(o, "[1 2]", &n), CsSpace::Unknown);
  EXPECT_EQ(family_of(o, "<< /N 3 >>", &n), CsSpace::Unknown);

  pdfc::CsSpace k = CsSpace::Unknown;
  // An ICC space takes its count from /N of the profile stream. With /N 4 that is 4; with 2, which
  // PDF does not allow, the family is kept but the count is 0. A plain dictionary in place of the
  // stream is refused.
  pdfc::colour_space_family(QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"),
                                                        o.indirect(o.stream("<< /N 4 >>"))}),
                            &k, &n);
  EXPECT_EQ(k, CsSpace::ICCBased);
  EXPECT_EQ(n, 4);
  pdfc::colour_space_family(QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"),
                                                        o.indirect(o.stream("<< /N 2 >>"))}),
                            &k, &n);
  EXPECT_EQ(k, CsSpace::ICCBased);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(family_of(o, "[/ICCBased << /N 3 >>]", &n), CsSpace::Unknown);
}

TEST(SegmentContext, ExtGStateReadings) {
  Objects o;
  double ca = 1, CA = 1;
  std::string bm = "/Normal";
  bool sm = false;
  // When /BM is an array, its first name is taken.
  pdfc::read_ext_gstate(o.parse("<< /ca 0.5 /CA 1 /BM [/Screen /Multiply] >>"), &ca, &CA, &bm);
  EXPECT_EQ(ca, 0.5);
  EXPECT_EQ(CA, 1);
  EXPECT_EQ(bm, "/Screen");
  // Entries of the wrong type change nothing, so the values from the reading before must still
  // stand; the checks in this test depend on that order.
  pdfc::read_ext_gstate(o.parse("<< /ca (x) /BM 3 >>"), &ca, &CA, &bm);
  EXPECT_EQ(ca, 0.5);
  EXPECT_EQ(bm, "/Screen");
  pdfc::read_soft_mask(o.parse("<< /SMask << /S /Luminosity >> >>"), &sm);
  EXPECT_TRUE(sm);
  // With no /SMask entry the mask stays as it was; only /None takes it away.
  pdfc::read_soft_mask(o.parse("<< /CA 1 >>"), &sm);
  EXPECT_TRUE(sm);
  pdfc::read_soft_mask(o.parse("<< /SMask /None >>"), &sm);
  EXPECT_FALSE(sm);
  pdfc::read_soft_mask(o.parse("[1]"), &sm);
  EXPECT_FALSE(sm);
  // Line style as w, J, j, M and d would set it; malformed entries leave the state alone.
  pdfc::GStateSnapshot st;
  pdfc::read_line_style(o.parse("<< /LW 10 /LC 1 /LJ 2 /ML 3.5 /D [[2 4] 1] >>"), &st);
  EXPECT_EQ(st.line_width, 10);
  EXPECT_EQ(st.line_cap, 1);
  EXPECT_EQ(st.line_join, 2);
  EXPECT_EQ(st.miter_limit, 3.5);
  EXPECT_EQ(st.dash, (std::vector<double>{2, 4}));
  EXPECT_EQ(st.dash_phase, 1);
  // Here /D lacks the inner array and the phase, so it is skipped as a whole and the old dash
  // stays.
  pdfc::read_line_style(o.parse("<< /LW (x) /D [2 4] /LC /Round >>"), &st);
  EXPECT_EQ(st.line_width, 10);
  EXPECT_EQ(st.line_cap, 1);
  EXPECT_EQ(st.dash, (std::vector<double>{2, 4}));
  // An empty dash array is valid and means a solid line, so it replaces the old dash.
  pdfc::read_line_style(o.parse("<< /D [[] 0] >>"), &st);
  EXPECT_TRUE(st.dash.empty());
}

TEST(SegmentContext, XObjectReadings) {
  Objects o;
  pdfc::XObjInfo info = pdfc::read_xobject(o.stream("<< /Subtype /Image /Width 1 >>"));
  EXPECT_EQ(info.kind, 0);
  info = pdfc::read_xobject(o.stream("<< /Subtype /Form /BBox [100 200 0 0] /Matrix [2 0 0 2 5 6] >>"));
  EXPECT_EQ(info.kind, 1);
  EXPECT_TRUE(info.has_bbox);
  // The corners are put in order, lower left first. The matrix is reported apart and is not
  // applied to the box.
  EXPECT_EQ(info.bbox, (pdfc::Box{0, 0, 100, 200}));
  EXPECT_EQ(info.matrix, (pdfc::Matrix{2, 0, 0, 2, 5, 6}));
  // Three numbers make no box and five make no matrix: the box is left out and the matrix falls
  // back to the identity, but the object is still a form.
  info = pdfc::read_xobject(o.stream("<< /Subtype /Form /BBox [0 0 1] /Matrix [1 0 0 1 0] >>"));
  EXPECT_EQ(info.kind, 1);
  EXPECT_FALSE(info.has_bbox);
  EXPECT_EQ(info.matrix, pdfc::kIdentityMatrix);
  // Kind 2 covers what is neither image nor form: a subtype that is not a name, another subtype,
  // or an object that is not a stream.
  EXPECT_EQ(pdfc::read_xobject(o.stream("<< /Subtype (Form) >>")).kind, 2);
  EXPECT_EQ(pdfc::read_xobject(o.stream("<< /Subtype /PS >>")).kind, 2);
  EXPECT_EQ(pdfc::read_xobject(o.parse("<< /Subtype /Image >>")).kind, 2);  // not a stream
}

TEST(SegmentContext, ProjectionScopeChain) {
  Objects o;
  pdfm::Doc doc;  // not opened: no overrides, handles map to themselves
  pdfp::ResScope page;
  page.ext_gstates["/GS0"] = ref(o.parse("<< /ca 0.25 >>"));
  page.ext_gstates["/GS1"] = ref(o.parse("<< /ca 0.75 /SMask /None >>"));
  page.color_spaces["/CS0"] = ref(o.parse("[/DeviceN [/A /B] /DeviceRGB null]"));
  page.xobjects["/Fm0"] = ref(o.indirect(o.stream("<< /Subtype /Form /BBox [0 0 10 10] >>")));
  pdfp::ResScope form;
  // A name missing in the form is looked up in the page: /CS0 and /Fm0 are found only through this
  // link, while /GS0 and /GS1 are decided by the form.
  form.parent = &page;
  form.ext_gstates["/GS0"] = ref(o.parse("<< /ca 0.5 /SMask << >> >>"));
  form.ext_gstates["/GS1"] = ref(o.parse("7"));  // innermost entry decides, even when unusable

  pdfc::GStateSnapshot start;
  start.line_width = 3;
  pdfc::SegmentContext ctx = pdfp::make_ctx(doc, "p0/4", &form, &start);
  EXPECT_EQ(ctx.key, "p0/4");
  EXPECT_EQ(ctx.initial.line_width, 3);
  ASSERT_TRUE(ctx.colour_space && ctx.ext_gstate && ctx.soft_mask && ctx.xobject);

  pdfc::ContentList list = pdfc::parse_content("/GS0 gs /CS0 cs 0 0 10 10 re f /GS1 gs /Fm0 Do /Nope Do");
  pdfc::Segmentation seg = pdfc::segment(list, ctx);
  ASSERT_EQ(seg.segments.size(), 5u);
  const auto& path = seg.segments[1];
  // The key may hold a slash itself; the segment index is simply added after it.
  EXPECT_EQ(path.oid, "p0/4/1");
  EXPECT_EQ(path.state.fill_alpha, 0.5);
  EXPECT_TRUE(path.state.soft_mask);
  EXPECT_EQ(path.state.fill.kind, CsSpace::DeviceN);
  // Choosing a space with cs sets up one component per colorant, two for /A and /B.
  EXPECT_EQ(path.state.fill.comps.size(), 2u);
  EXPECT_EQ(path.state.fill.cs_name, "/CS0");
  const auto& form_ref = seg.segments[3];
  EXPECT_EQ(form_ref.kind, pdfc::SegmentKind::FormRef);
  EXPECT_EQ(form_ref.state.fill_alpha, 0.5);  // /GS1 of the form is not a dictionary
  // The name of the last gs is recorded even though its entry could not be used.
  EXPECT_EQ(form_ref.state.gs_name, "/GS1");
  EXPECT_TRUE(form_ref.has_bbox);
  EXPECT_EQ(seg.unresolved_xobjects, 1u);

  pdfc::SegmentContext page_ctx = pdfp::make_ctx(doc, "p0", &page);
  EXPECT_EQ(page_ctx.initial, pdfc::GStateSnapshot{});
  // The same operators under the page scope alone: /GS0 now gives 0.25, and /GS1 is a real
  // dictionary that sets 0.75 and clears the mask.
  seg = pdfc::segment(list, page_ctx);
  EXPECT_EQ(seg.segments[1].state.fill_alpha, 0.25);
  EXPECT_EQ(seg.segments[3].state.fill_alpha, 0.75);
  EXPECT_FALSE(seg.segments[3].state.soft_mask);

  // A cyclic chain is a caller's mistake; lookups still end.
  pdfp::ResScope a, b;
  a.parent = &b;
  b.parent = &a;
  pdfc::SegmentContext cyc = pdfp::make_ctx(doc, "t", &a);
  // The name is in neither scope, so the search would follow the ring forever without a bound;
  // kind 2 is the answer for not found.
  EXPECT_EQ(cyc.xobject("/Missing").kind, 2);
}

// A two-page file made with QPDF: page 1 has resources of every kind the editing context
// reads, including an inherited ExtGState.
std::string make_pdf() {
  QPDF q;
  q.emptyPDF();
  QPDFObjectHandle img = QPDFObjectHandle::newStream(&q, std::string("\x80", 1));
  img.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  QPDFObjectHandle form = QPDFObjectHandle::newStream(&q, "0 0 m 1 1 l S");
  form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  form.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 50 40]"));
  QPDFObjectHandle icc = QPDFObjectHandle::newStream(&q, "profile");
  icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  // The handle refers to the document's own page tree node, so the key set on it after the loop
  // ends up in the written file.
  QPDFObjectHandle pages = q.getRoot().getKey("/Pages");
  for (int i = 0; i < 2; ++i) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
    QPDFObjectHandle res = QPDFObjectHandle::parse("<< >>");
    // Only the second page gets resources; the first keeps an empty dictionary and serves as the
    // contrast.
    if (i == 1) {
      QPDFObjectHandle xo = QPDFObjectHandle::newDictionary();
      xo.replaceKey("/Im0", img);
      xo.replaceKey("/Fm0", form);
      res.replaceKey("/XObject", xo);
      res.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< /GS0 << /ca 0.4 /BM /Darken /SMask /None >> >>"));
      QPDFObjectHandle cs = QPDFObjectHandle::newDictionary();
      cs.replaceKey("/CS0", QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"), icc}));
      res.replaceKey("/ColorSpace", cs);
    }
    page.replaceKey("/Resources", res);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, "q Q"));
    // The page is made indirect before it is added, and false appends it, so the pages keep the
    // loop's order.
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  // Set after the pages are added: adding pages pushes inherited attributes down.
  pages.replaceKey("/Resources", QPDFObjectHandle::parse("<< /ExtGState << /GSp << /CA 0.3 >> >> >>"));
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  auto buf = w.getBufferSharedPointer();
  // The bytes are copied out with their length, since a PDF may hold NULs and the buffer goes away
  // on return.
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

TEST(SegmentContext, EditingPageContext) {
  pdfm::Doc doc;
  pdfm::OpenResult res;
  doc.open(&res, make_pdf(), "");
  ASSERT_TRUE(res.ok) << res.message;
  ASSERT_EQ(doc.model.pages.size(), 2u);

  // Pages count from 0, so this is the page with the resources, and its key is p1.
  pdfc::SegmentContext ctx = pdfw::make_segment_context(doc, 1);
  EXPECT_EQ(ctx.key, "p1");
  EXPECT_EQ(ctx.initial, pdfc::GStateSnapshot{});
  ASSERT_TRUE(ctx.colour_space && ctx.ext_gstate && ctx.xobject);
  // Unlike the projection's context, this one has no soft mask lookup, so a gs does not change
  // soft_mask in this segmentation.
  EXPECT_FALSE(ctx.soft_mask);

  pdfc::ContentList list = pdfc::parse_content(
      "/GS0 gs /CS0 CS 0 0 m 5 5 l S /GSp gs q 10 0 0 10 0 0 cm /Im0 Do Q /Fm0 Do /Zz Do");
  pdfc::Segmentation seg = pdfc::segment(list, ctx);
  // The seven are the first state run, the path, the run from gs to cm, the image, Q, the form and
  // the unknown name.
  ASSERT_EQ(seg.segments.size(), 7u);
  const auto& path = seg.segments[1];
  EXPECT_EQ(path.oid, "p1/1");
  EXPECT_EQ(path.state.fill_alpha, 0.4);
  EXPECT_EQ(path.state.blend_mode, "/Darken");
  EXPECT_FALSE(path.state.soft_mask);
  EXPECT_EQ(path.state.stroke.kind, CsSpace::ICCBased);
  // Three components come from /N 3 of the profile stream.
  EXPECT_EQ(path.state.stroke.comps.size(), 3u);
  EXPECT_EQ(seg.segments[3].kind, pdfc::SegmentKind::ImageXObject);
  EXPECT_EQ(seg.segments[3].bbox, (pdfc::Box{0, 0, 10, 10}));
  // The page's own /ExtGState lacks /GSp, so the lookup has to go on to the page tree name by
  // name, not stop at the first dictionary it finds.
  EXPECT_EQ(seg.segments[3].state.stroke_alpha, 0.3);  // inherited from the page tree
  EXPECT_EQ(seg.segments[5].kind, pdfc::SegmentKind::FormRef);
  // Q has put back the matrix, so the form's box is not scaled by 10 as the image was.
  EXPECT_EQ(seg.segments[5].bbox, (pdfc::Box{0, 0, 50, 40}));
  EXPECT_EQ(seg.unresolved_xobjects, 1u);

  // Page 0 holds none of those names.
  pdfc::SegmentContext ctx0 = pdfw::make_segment_context(doc, 0);
  EXPECT_EQ(ctx0.key, "p0");
  EXPECT_EQ(ctx0.xobject("/Im0").kind, 2);

  // A record that does not exist: the key, and no lookups.
  pdfc::SegmentContext none = pdfw::make_segment_context(doc, 9);
  // The key is made from the index alone, so it is set even when there are only two pages; a
  // caller has to test the lookups before calling them.
  EXPECT_EQ(none.key, "p9");
  EXPECT_FALSE(none.xobject || none.colour_space || none.ext_gstate);
}

}  // namespace
