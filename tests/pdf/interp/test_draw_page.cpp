// The page drawing entries: page matrix and rotation, the drawn box, canvas balance,
// statistics records and pictures.
#include <gtest/gtest.h>

#include <fstream>

#include "block_psnr.h"
#include "common/deflate.h"
#include "interp_fixture.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/surface.h"

using namespace interp_test;

TEST(InterpPage, RotationMapsTheBoxTopLeftToTheOrigin) {
  struct Case {
    int rotation;
    gfx::Point top_left_to, bottom_left_to;
  };
  // Box 10 20 110 220 (100 x 200), scale 2.
  const Case cases[] = {
      {0, {0, 0}, {0, 400}},
      {90, {400, 0}, {0, 0}},
      {180, {200, 400}, {200, 0}},
      {270, {0, 200}, {400, 200}},
  };
  for (const Case& c : cases) {
    PdfSpec s;
    s.media_box = "[10 20 110 220]";
    s.page_extra = "/Rotate " + std::to_string(c.rotation);
    pdfi::RenderOptions o;
    o.scale = 2;
    Session ses(s, o);
    ASSERT_TRUE(ses.ok());
    const gfx::Point tl = ses.interp->page_matrix.map({10, 220});
    const gfx::Point bl = ses.interp->page_matrix.map({10, 20});
    EXPECT_NEAR(tl.x, c.top_left_to.x, 1e-9) << c.rotation;
    EXPECT_NEAR(tl.y, c.top_left_to.y, 1e-9) << c.rotation;
    EXPECT_NEAR(bl.x, c.bottom_left_to.x, 1e-9) << c.rotation;
    EXPECT_NEAR(bl.y, c.bottom_left_to.y, 1e-9) << c.rotation;
  }
}

TEST(InterpPage, PictureTakesTheCropBoxAndClipsToIt) {
  PdfSpec s;
  s.media_box = "[0 0 200 200]";
  s.page_extra = "/CropBox [50 50 150 100] /Rotate 90";
  s.content = "1 0 0 rg 0 0 200 200 re f";
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  pdfi::RenderOptions o;
  o.scale = 2;
  gfx::PicturePtr pic = pdfi::record_page_picture(*doc, 0, o, nullptr);
  ASSERT_TRUE(pic);
  // Crop box 100 x 50, rotated: 50 x 100, at scale 2.
  EXPECT_EQ(pic->cull(), (gfx::Rect{0, 0, 100, 200}));

  auto surface = gfx::RasterSurface::make(120, 220);
  ASSERT_TRUE(surface);
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pic->playback(surface->canvas());
  EXPECT_EQ(surface->rgba_at(50, 100), 0xFF0000FFu);  // red inside (R in the low byte)
  EXPECT_EQ(surface->rgba_at(110, 100), 0xFFFFFFFFu);  // nothing past the box
  EXPECT_EQ(surface->rgba_at(50, 210), 0xFFFFFFFFu);
}

TEST(InterpPage, OutOfRangePagesAndNullCanvas) {
  PdfSpec s;
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  EXPECT_EQ(pdfi::record_page_picture(*doc, -1, {}, nullptr)->op_count(), 0u);
  EXPECT_EQ(pdfi::record_page_picture(*doc, 1, {}, nullptr)->op_count(), 0u);
  pdfi::RenderInfo info;
  info.errors = 7;
  pdfi::draw_page(*doc, 0, nullptr, nullptr, &info);
  EXPECT_EQ(info.errors, 7);  // untouched
}

TEST(InterpPage, UnparsablePageWritesZeroCounters) {
  PdfSpec s;
  s.contents = "5";
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  pdfi::RenderInfo info;
  info.errors = 7;
  pdfi::draw_page(*doc, 0, &canvas, nullptr, &info);
  EXPECT_EQ(info, pdfi::RenderInfo{});
  EXPECT_EQ(trace.text(), "");
}

TEST(InterpPage, UnbalancedSavesDoNotLeakToTheCaller) {
  PdfSpec s;
  s.content = "q q q 0 0 10 10 re W n 2 0 0 2 0 0 cm";
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  canvas.save();
  canvas.translate(5, 5);
  const int count = canvas.save_count();
  const gfx::Matrix m = canvas.matrix();
  pdfi::draw_page(*doc, 0, &canvas, nullptr, nullptr);
  EXPECT_EQ(canvas.save_count(), count);
  EXPECT_EQ(canvas.matrix(), m);
  // The page matrix starts from the canvas matrix.
  EXPECT_NE(trace.text().find("m=[1 0 0 -1 5 205]"), std::string::npos);
}

TEST(InterpPage, StatisticsAreCountedAndSummed) {
  PdfSpec s;
  s.content = "0 0 5 5 re f foo 1 l /X gs";
  pdfi::RenderInfo info;
  draw_trace(s, &info);
  EXPECT_EQ(info.ops_executed, 5);
  EXPECT_EQ(info.unknown_ops, 1);
  EXPECT_EQ(info.errors, 2);

  pdfi::RenderInfo a, b;
  a.text_hook_taken = 3;
  a.patterns_uncoloured = 4;
  a.errors = 1;
  b.text_hook_taken = 10;
  b.text_hook_declined = 10;
  b.patterns_uncoloured = 10;
  b.errors = 2;
  b.strokes_widened = INT32_MAX;
  a.strokes_widened = 5;
  a += b;
  EXPECT_EQ(a.text_hook_taken, 3);
  EXPECT_EQ(a.text_hook_declined, 0);
  EXPECT_EQ(a.patterns_uncoloured, 4);
  EXPECT_EQ(a.errors, 3);
  EXPECT_EQ(a.strokes_widened, INT32_MAX);  // saturates
  EXPECT_STREQ(pdfi::RenderInfo::name(0), "ops_executed");
  EXPECT_STREQ(pdfi::RenderInfo::name(86), "strokes_widened");
  EXPECT_NE(a.to_json().find("\"errors\":3"), std::string::npos);
}

TEST(InterpPage, RangeReplaysStateAndClipsBeforeIt) {
  PdfSpec s;
  s.content = "1 0 0 rg 0 0 50 50 re W n 0 0 10 10 re f 0 0 20 20 re f 0 0 30 30 re f";
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  // Operators: 0 rg, 1 re, 2 W, 3 n, 4 re, 5 f, 6 re, 7 f, 8 re, 9 f.
  pdfi::draw_page_range(*doc, 0, 6, 8, &canvas, nullptr, nullptr);
  const std::string& t = trace.text();
  EXPECT_NE(t.find("clip-path op=intersect rule=nonzero aa=1"), std::string::npos);
  EXPECT_EQ(t.find("L10 10"), std::string::npos);
  EXPECT_NE(t.find("L20 20 L0 20 Z color=(1 0 0 1)"), std::string::npos);
  EXPECT_EQ(t.find("L30 30"), std::string::npos);
  EXPECT_EQ(canvas.save_count(), 1);
}

TEST(InterpPage, SeparationRequestNamesThePlate) {
  std::vector<pdfm::SpotInk> inks(1);
  inks[0].name = "PANTONE 123 C";
  PdfSpec s;
  auto doc = open_pdf(make_pdf(s));
  ASSERT_TRUE(doc);
  pdfi::SeparationRequest req;
  pdfi::RenderOptions o;
  o.separation = &req;
  req.inks = &inks;
  req.plate = 4;
  EXPECT_EQ(pdfi::Interp(*doc, nullptr, o).plate_name, "PANTONE 123 C");
  req.plate = 1;
  EXPECT_EQ(pdfi::Interp(*doc, nullptr, o).plate_name, "Magenta");
  req.plate = 5;  // inks + 4: off
  EXPECT_FALSE(pdfi::Interp(*doc, nullptr, o).separation_preview);
  EXPECT_EQ(pdfi::Interp(*doc, nullptr, o).plate_index, -1);
}

TEST(InterpPage, PageDrawnOnceRunsAsItsWholeParseWouldAndIsNotKept) {
  // Long enough for many stretches of parsed operators, with a clip and colours set long
  // before their use; a page with a damaged stream is parsed whole (its suspect operators are
  // set apart from the whole parse) and kept; a page without content draws nothing either way.
  std::string long_content = "q 0 0 150 150 re W n BT /F1 1 Tf ET 0.2 0.4 0.6 rg\n";
  for (int i = 0; i < 20000; ++i) {
    long_content += std::to_string(i % 190) + " " + std::to_string((i / 190) % 190) + " 2 2 re";
    long_content += i % 997 == 0 ? " 0.9 0 " + std::to_string(i % 7) + " rg f\n" : " f\n";
  }
  long_content += "Q 0 1 0 rg 5 5 m 195 195 l S";
  struct Case {
    const char* name;
    std::string content, contents;
    std::vector<std::string> objects;
    bool kept;
  };
  const Case cases[] = {
      {"long", long_content, "4 0 R", {}, false},
      {"damaged", "1 0 0 rg 0 0 9 9 re f", "[4 0 R 5 0 R]",
       {stream_object("/Filter /FlateDecode", "0 1 0 rg 0 0 5 5 re f")}, true},
      {"no content", "", "5", {}, false},
  };
  for (const Case& c : cases) {
    PdfSpec s;
    s.content = c.content;
    s.contents = c.contents;
    s.objects = c.objects;
    std::string traces[2];
    pdfi::RenderInfo infos[2];
    for (int transient = 0; transient < 2; ++transient) {
      auto doc = open_pdf(make_pdf(s));
      ASSERT_TRUE(doc) << c.name;
      gfx::TraceDevice trace;
      gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
      pdfi::RenderOptions o;
      o.transient_content = transient == 1;
      pdfi::draw_page(*doc, 0, &canvas, &o, &infos[transient]);
      traces[transient] = trace.text();
      EXPECT_EQ(doc->page(0).parsed, transient == 0 ? c.contents != "5" : c.kept) << c.name;
    }
    EXPECT_TRUE(traces[0] == traces[1]) << c.name;  // traces this long are not diffed
    EXPECT_EQ(infos[0], infos[1]) << c.name;
    if (c.kept) {
      EXPECT_EQ(infos[1].raw_content_streams, 1) << c.name;
    }
    if (c.content.size() > 100000) {
      std::size_t fills = 0;
      for (std::size_t p = traces[1].find("fill-path"); p != std::string::npos; p = traces[1].find("fill-path", p + 1))
        ++fills;
      EXPECT_EQ(fills, 20000u);
    }
  }
}

// A trailer whose /Encrypt is not a dictionary (a number, a reference to an array) is a damaged
// trailer, not a secret: both referees open the file as not encrypted, and so is it opened, with
// the repair noted; it was refused.
TEST(InterpPage, FileWhoseEncryptIsNoDictionaryOpensAsTheRefereesDrawIt) {
  PdfSpec spec;
  spec.media_box = "[0 0 100 50]";
  spec.resources = "<< /Font << /F 5 0 R >> >>";
  spec.content = "0 0 1 rg 10 10 80 30 re f 1 g BT /F 12 Tf 14 20 Td (Opened) Tj ET";
  spec.objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "[1 2 3]"};
  const std::string plain = make_pdf(spec);
  const std::string dir = mupdf_compare::temp_dir("velo-encrypt-entry");
  ASSERT_FALSE(dir.empty());
  for (const std::string value : {"5", "6 0 R"}) {
    SCOPED_TRACE(value);
    std::string bytes = plain;
    const std::size_t root = bytes.rfind("/Root 1 0 R");
    ASSERT_NE(root, std::string::npos);
    bytes.insert(root, "/Encrypt " + value + " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] ");
    auto doc = open_pdf(bytes);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->model.source_encrypted);
    EXPECT_TRUE(doc->model.damaged);
    EXPECT_FALSE(doc->model.repairs.empty());
    const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 72);
    ASSERT_TRUE(ours.ok());
    const std::string path = dir + "/encrypt.pdf";
    {
      std::ofstream f(path, std::ios::binary);
      f << bytes;
      ASSERT_TRUE(f.good());
    }
    for (const char* tool : {"mutool", "pdftoppm"}) {
      if (!mupdf_compare::tool_exists(tool)) continue;
      const mupdf_compare::Rgb ref = std::string(tool) == "mutool" ? mupdf_compare::mutool_page(path, dir, 0, 72)
                                                                   : block_psnr::pdftoppm_page(path, dir, 0, 72);
      ASSERT_TRUE(ref.ok()) << tool;
      const block_psnr::Score s = block_psnr::score(ours, ref);
      EXPECT_GT(s.mean, 30) << tool;
    }
  }
  mupdf_compare::remove_dir(dir);
}

// A worker's draw strokes or fills a path of thousands of pieces with the document let go
// however little of the page it covers (a dashed rule drawn as one path held it for 15 ms),
// and a path of a few pieces held; the pixels are those of the draw made held.
namespace {

// A page of `content` drawn holding the document and drawn by a worker that lets it go: how many
// times the worker let go, whether both gave the same pixels, and the held draw's counts. Also
// drawn by a worker before the page is parsed (as the page drawn ahead, its content parsed while
// it runs): its let-goes before its first operator, whether its pixels are the held draw's, and
// the operators it ran when the document changed during its second let-go.
struct LetGoDraw {
  bool drawn = false;
  int let_go = 0;
  bool same = false;
  pdfi::RenderInfo held_info;
  int streamed_let_go_first = 0;
  bool streamed_same = false;
  std::int64_t ops_run_when_overtaken = -1;
};
LetGoDraw draw_held_and_let_go(const PdfSpec& spec) {
  LetGoDraw out;
  auto doc = open_pdf(make_pdf(spec));
  auto unparsed = open_pdf(make_pdf(spec));
  if (!doc || !unparsed) return out;
  const auto draw = [](pdfm::Doc& d, const pdfi::RenderOptions& options, pdfi::RenderInfo* info) {
    auto surface = gfx::RasterSurface::make_white(200, 200);
    pdfi::draw_page(d, 0, &surface->canvas(), &options, info);
    return surface->read_rgba();
  };
  const std::vector<std::uint8_t> held = draw(*doc, pdfi::RenderOptions{}, &out.held_info);
  pdfi::RenderOptions options;
  options.let_go = [&out](const std::function<void()>& work) {
    ++out.let_go;
    work();
    return true;
  };
  out.same = draw(*doc, options, nullptr) == held;
  pdfi::RenderOptions streamed;
  streamed.transient_content = true;
  int operators = 0;
  streamed.safe_point = [&operators] { return ++operators > 0; };
  streamed.let_go = [&](const std::function<void()>& work) {
    if (operators == 0) ++out.streamed_let_go_first;
    work();
    return true;
  };
  out.streamed_same = draw(*unparsed, streamed, nullptr) == held;
  auto overtaken = open_pdf(make_pdf(spec));
  if (!overtaken) return out;
  int let_goes = 0;
  streamed.let_go = [&let_goes](const std::function<void()>& work) {
    work();
    return ++let_goes < 2;
  };
  pdfi::RenderInfo info;
  draw(*overtaken, streamed, &info);
  out.ops_run_when_overtaken = info.ops_executed;
  out.drawn = true;
  return out;
}

LetGoDraw draw_held_and_let_go(const std::string& content) {
  PdfSpec spec;
  spec.content = content;
  return draw_held_and_let_go(spec);
}

}  // namespace

TEST(InterpPage, APathOfThousandsOfPiecesIsPaintedWithTheDocumentLetGo) {
  const auto pieces = [](int n, const char* paint) {
    std::string c = "0 0 0.6 RG 0.2 0.5 0.2 rg 0.5 w\n";
    for (int i = 0; i < n; ++i) c += std::to_string(10 + i % 90 * 2) + " " + std::to_string(50 + i / 90 % 3 * 4) + " m " +
                                     std::to_string(11 + i % 90 * 2) + " " + std::to_string(50 + i / 90 % 3 * 4) + " l\n";
    return c + paint + "\n";
  };
  struct Case {
    const char* what;
    std::string content;
    int let_go;  // let-goes of the draw
  };
  const std::vector<Case> cases{{"a stroke of 5,000 pieces", pieces(5000, "S"), 1},
                                {"a fill of 5,000 pieces", pieces(5000, "f"), 1},
                                {"a stroke of 40 pieces", pieces(40, "S"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LetGoDraw d = draw_held_and_let_go(c.content);
    ASSERT_TRUE(d.drawn);
    EXPECT_TRUE(d.same) << "the page differs from one drawn holding the document";
    EXPECT_EQ(d.let_go, c.let_go);
  }
}

// A form's long content (a figure's, a megabyte inflating for milliseconds) is inflated and
// tokenised with the document let go on a worker, to the pixels of the draw that holds it; short
// content stays held, and damaged Flate data is read by QPDF held, as before. A change while the
// form's content was let go ends the draw before any of the form runs.
TEST(InterpPage, AFormsLongContentIsInflatedAndTokenisedWithTheDocumentLetGo) {
  const auto fills = [](int n) {
    std::string c;
    for (int i = 0; i < n; ++i) {
      const unsigned v = unsigned(i) * 2654435761u;
      c += std::to_string(v % 7 / 6.0).substr(0, 5) + " " + std::to_string(v / 7 % 5 / 4.0).substr(0, 5) + " 0.4 rg " +
           std::to_string(v / 35 % 180) + " " + std::to_string(v / 6300 % 180) + " " + std::to_string(3 + v % 17) + " " +
           std::to_string(2 + v / 17 % 13) + " re f\n";
    }
    return c;
  };
  const auto form_page = [](const std::string& entries, const std::string& data) {
    PdfSpec spec;
    spec.content = "q 0.9 0 0 0.9 10 10 cm /Fm Do Q 0 0 1 rg 5 5 20 20 re f\n";
    spec.resources = "<< /XObject << /Fm 5 0 R >> >>";
    spec.objects = {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + entries, data)};
    return spec;
  };
  const std::string many = fills(3000), few = fills(20);
  const std::string deflated = testzlib::deflate(many);
  ASSERT_GT(deflated.size(), std::size_t{8} << 10);
  struct Case {
    const char* what;
    PdfSpec spec;
    int let_go;  // let-goes of the draw; -1: not counted
    bool form_drawn;
  };
  const std::vector<Case> cases{
      {"long Flate content", form_page("/Filter /FlateDecode", deflated), 2, true},
      {"long content unfiltered", form_page("", many), 1, true},
      {"short Flate content", form_page("/Filter /FlateDecode", testzlib::deflate(few)), 0, true},
      {"Flate content broken off", form_page("/Filter /FlateDecode", deflated.substr(0, deflated.size() / 2)), -1, true},
      {"Flate content damaged from its start", form_page("/Filter /FlateDecode", "garbage " + many), -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LetGoDraw d = draw_held_and_let_go(c.spec);
    ASSERT_TRUE(d.drawn);
    EXPECT_TRUE(d.same) << "the page differs from one drawn holding the document";
    EXPECT_TRUE(d.streamed_same) << "the page parsed while it runs differs from one drawn holding the document";
    if (c.let_go >= 0) {
      EXPECT_EQ(d.let_go, c.let_go);
    }
    // The held draw runs the form's operators, or none of them when QPDF could not read it.
    const std::int64_t page_ops = 10;
    EXPECT_EQ(d.held_info.ops_executed > page_ops, c.form_drawn);
    // Overtaken at the second let-go (the form's tokenising, or its inflating after the page's
    // content was let go): the form runs nothing.
    if (c.let_go == 2) {
      EXPECT_LE(d.ops_run_when_overtaken, page_ops);
    }
  }
}

// An inline image as large as a scan is tokenised and has its filters and samples run with the
// document let go, to the same pixels; a small one stays held.
TEST(InterpPage, ALargeInlineImageIsDecodedWithTheDocumentLetGo) {
  const auto inline_image = [](int w, int h, const char* space, int comps) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string c = "q 180 0 0 180 10 10 cm BI /W " + std::to_string(w) + " /H " + std::to_string(h) + " /CS /" + space +
                    " /BPC 8 /F /AHx ID\n";
    for (int i = 0; i < w * h * comps; ++i) {
      const int v = (i * 37 + i / (w * comps) * 11) & 255;
      c += kHex[v >> 4];
      c += kHex[v & 15];
      if (i % 40 == 39) c += '\n';
    }
    return c + ">\nEI Q\n";
  };
  struct Case {
    const char* what;
    std::string content;
    bool let_go;
  };
  const std::vector<Case> cases{{"600 x 500 grey samples", inline_image(600, 500, "G", 1), true},
                                {"400 x 300 RGB samples", inline_image(400, 300, "RGB", 3), true},
                                {"8 x 8 grey samples", inline_image(8, 8, "G", 1), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LetGoDraw d = draw_held_and_let_go(c.content);
    ASSERT_TRUE(d.drawn);
    ASSERT_EQ(d.held_info.inline_images_drawn, 1);
    EXPECT_TRUE(d.same) << "the page differs from one drawn holding the document";
    EXPECT_EQ(d.let_go > 0, c.let_go);
    // The page drawn before it is parsed decodes its content and tokenises it, the image's data
    // with it, each with the document let go before running an operator.
    EXPECT_TRUE(d.streamed_same) << "the page parsed while it runs differs from one drawn holding the document";
    EXPECT_EQ(d.streamed_let_go_first, c.let_go ? 2 : 0) << "let-goes before the first operator";
    // A change while the content was tokenised ends the draw before any of it runs.
    EXPECT_EQ(d.ops_run_when_overtaken, c.let_go ? 0 : d.held_info.ops_executed);
  }
}
