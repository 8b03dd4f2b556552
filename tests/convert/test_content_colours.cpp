// The colour rewrite of content streams, and the CMYK post-processing of exported PDFs.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "convert/cmyk_postprocess.h"
#include "convert/content_colours.h"
#include "foundation/image_codec.h"
#include "scene/render/process_run.h"

namespace {

using svgexport::ColourStart;
using svgexport::ContentNames;
using svgexport::SpaceFamily;

// Keys are 0xRRGGBB and values are C, M, Y, K from 0 to 1. Only pure red and the grey 0x80 are
// swatches, so any other colour in the cases below must come through unchanged.
svgexport::SwatchTable table() {
  svgexport::SwatchTable t;
  t[0xFF0000] = {0, 1, 1, 0};
  t[0x808080] = {0, 0, 0, 0.5};
  return t;
}

// The number beside a form says which colour spaces it takes from its caller: 1 for fill, 2 for
// stroke, the same bits inherited_colour_sides returns. Fm1 is not listed and so counts as
// inheriting nothing.
ContentNames names() {
  ContentNames n;
  n.spaces = {{"CS0", SpaceFamily::rgb}, {"CS1", SpaceFamily::gray}, {"ICC", SpaceFamily::other},
              {"Lab", SpaceFamily::other}, {"Cal", SpaceFamily::other}};
  n.inheriting_forms = {{"Fm0", 1}, {"Fm2", 2}};
  return n;
}

TEST(ContentColours, RewriteTable) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: nothing rewritten
    // Counts replaced colours only. Operators added to put a space or a colour back are not
    // included.
    int count;
    ColourStart start = {};
  };
  // Neither side's space is known at the start, as for a form whose caller has not been looked at.
  const ColourStart unknown{SpaceFamily::other, SpaceFamily::other};
  // A rewritten colour leaves DeviceCMYK as the current space, in which a later three-operand sc
  // would be misread. The original space is therefore written back before the next sc that is not
  // rewritten, and only once. Q brings back the state saved by q, so if that was already CMYK the
  // space is still owed after Q. An operator that sets its own space, such as k or cs, ends the
  // debt.
  const Case cases[] = {
      {"1 0 0 rg 0 0 10 10 re f", "0 1 1 0 k 0 0 10 10 re f", 1},
      {"1 0 0 RG", "0 1 1 0 K", 1},
      // 0.5 x 255 = 127.5 rounds to 128: the grey 128 matches.
      {"0.5 g 0.5 G", "0 0 0 0.5 k 0 0 0 0.5 K", 2},
      {"0.498 g", nullptr, 0},
      {"/CS0 cs 1 0 0 sc 0 1 0 sc 0 0 1 sc", "/CS0 cs /DeviceCMYK cs 0 1 1 0 scn /CS0 cs 0 1 0 sc 0 0 1 sc", 1},
      {"/CS0 cs 1 0 0 sc q /CS1 cs Q 0 0 1 sc", "/CS0 cs /DeviceCMYK cs 0 1 1 0 scn q /CS1 cs Q /CS0 cs 0 0 1 sc", 1},
      {"/CS1 CS 0.5 SC", "/CS1 CS /DeviceCMYK CS 0 0 0 0.5 SCN", 1},
      // Three operands under ICCBased, Lab or CalRGB are not RGB; one under a named RGB space is not grey.
      {"/ICC cs 1 0 0 sc /Lab cs 1 0 0 scn /Cal CS 1 0 0 SC /CS0 cs 0.5 sc", nullptr, 0},
      {"/Unknown cs 1 0 0 sc", nullptr, 0},
      // After a device operator was rewritten, a later sc finds its own space written back.
      {"1 0 0 rg 0 1 0 sc", "0 1 1 0 k /DeviceRGB cs 0 1 0 sc", 1},
      {"0.5 G 0.2 SC", "0 0 0 0.5 K /DeviceGray CS 0.2 SC", 1},
      {"1 0 0 rg 1 0 0 sc", "0 1 1 0 k /DeviceCMYK cs 0 1 1 0 scn", 2},
      {"1 0 0 rg q 0 1 0 rg Q 0 0 1 sc", "0 1 1 0 k q 0 1 0 rg Q /DeviceRGB cs 0 0 1 sc", 1},
      {"1 0 0 rg 0 0 0 1 k 0 1 0 0 sc", "0 1 1 0 k 0 0 0 1 k 0 1 0 0 sc", 1},
      {"1 0 0 rg 1 0 0 /P0 scn", "0 1 1 0 k /DeviceRGB cs 1 0 0 /P0 scn", 1},
      // A form that paints with the fill space it inherits gets the original colour first.
      {"1 0 0 rg /Fm0 Do /Fm1 Do 1 0 0 RG /Fm2 Do", "0 1 1 0 k 1 0 0 rg /Fm0 Do /Fm1 Do 0 1 1 0 K 1 0 0 RG /Fm2 Do", 2},
      {"0 0 0 1 k /P0 scn 2 1 0 0 rg 1e-3 0 0 rg", nullptr, 0},
      {"(1 0 0 rg \\) (x)) Tj <1 0 0 rg> Tj % 1 0 0 rg\n1 0 0 rg", "(1 0 0 rg \\) (x)) Tj <1 0 0 rg> Tj % 1 0 0 rg\n0 1 1 0 k", 1},
      // An inline image anywhere leaves the stream as it is.
      {"1 0 0 rg BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xff\0\0 EI", nullptr, 0},
      // A form starts in its caller's space, unknown here.
      {"1 0 0 sc 0.5 SC", nullptr, 0, unknown},
      {"1 0 0 rg 1 0 0 sc", "0 1 1 0 k /DeviceCMYK cs 0 1 1 0 scn", 2, unknown},
  };
  const ContentNames n = names();
  for (const Case& c : cases) {
    // The preset values show what a refusal touches: with nothing to rewrite, out keeps its old
    // text while count is still set to 0.
    std::string out = "untouched";
    int32_t count = -1;
    const bool ok = svgexport::rewrite_content_colours(c.in, table(), out, count, &n, c.start);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    EXPECT_EQ(count, c.count) << c.in;
    EXPECT_EQ(out, c.out ? c.out : "untouched") << c.in;
  }
}

// The result is a bit set: 1 if the fill space is used before the content sets it, 2 for the
// stroke space, 0 if neither.
TEST(ContentColours, InheritedSidesAndNumbers) {
  const ContentNames n = names();
  EXPECT_EQ(svgexport::inherited_colour_sides("1 0 0 sc"), 1);
  EXPECT_EQ(svgexport::inherited_colour_sides("/CS0 cs 1 sc 0 0 1 SC"), 2);
  // The rg between q and Q is undone by Q, so the sc after it paints in the inherited fill space.
  // The stroke side was set by G before SC uses it.
  EXPECT_EQ(svgexport::inherited_colour_sides("q 1 0 0 rg Q 1 0 0 sc 0 G 1 SC"), 1);
  EXPECT_EQ(svgexport::inherited_colour_sides("1 0 0 rg 1 0 0 RG 1 0 0 sc"), 0);
  // Inheritance passes through nested forms: Fm2 needs its caller's stroke space, and this content
  // has not set one before drawing it.
  EXPECT_EQ(svgexport::inherited_colour_sides("/Fm2 Do 1 0 0 rg", &n), 2);
  // The fill was set by g before the inline image. The stroke was not, so it is counted as
  // inherited.
  EXPECT_EQ(svgexport::inherited_colour_sides("0 g BI ID x EI"), 2);

  EXPECT_EQ(svgexport::rgb_key(1, 0, 0), 0xFF0000);
  // 0.5 x 255 = 127.5 rounds up to 128, which is 0x80 in each channel.
  EXPECT_EQ(svgexport::rgb_key(0.5, 0.5, 0.5), 0x808080);
  // An operand above 1 gives -1, which no 24-bit key can equal, so such a colour matches no
  // swatch.
  EXPECT_EQ(svgexport::rgb_key(1.01, 0, 0), -1);
  EXPECT_EQ(svgexport::format_operand(0.5), "0.5");
  EXPECT_EQ(svgexport::format_operand(1), "1");
  // Four decimals at most, with trailing zeros dropped: 0.33333 becomes "0.3333", and 0.99999
  // rounds up to a plain "1".
  EXPECT_EQ(svgexport::format_operand(0.33333), "0.3333");
  EXPECT_EQ(svgexport::format_operand(0.99999), "1");
  EXPECT_EQ(svgexport::format_operand(-2), "-2");
  std::vector<svgexport::ContentToken> tokens;
  // Brackets, braces and dictionary marks separate tokens but are not tokens themselves, which
  // leaves /N, /A, 1, 2, 3 and x.
  svgexport::tokenize_content("/N<</A 1>>[2 3]{x}", tokens);
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].text, "/N");
  EXPECT_EQ(tokens[1].text, "/A");
  EXPECT_EQ(tokens[5].text, "x");
  // Operands are gathered backwards from token 5 and returned in reading order. The 1 from the
  // dictionary is not among them.
  EXPECT_EQ(svgexport::trailing_operands(tokens, 5, 1), (std::vector<double>{2, 3}));
}

// -- The post-processor over whole files

const char* kSwatchSvg =
    "<svg se:swatches=\"[{&quot;name&quot;:&quot;R&quot;,&quot;hex&quot;:&quot;#ff0000&quot;,&quot;id&quot;:&quot;r&quot;,"
    "&quot;c&quot;:0,&quot;m&quot;:100,&quot;y&quot;:100,&quot;k&quot;:0}]\"><rect fill=\"#ff0000\"/></svg>";

// The decoded content of every page (streams joined) and of every form, in object order.
std::vector<std::string> contents_of(const std::string& pdf) {
  // Pages go in before forms, so for a one-page file index 0 is the page and the forms follow from
  // index 1.
  std::vector<std::string> out;
  QPDF q;
  q.setSuppressWarnings(true);
  q.processMemoryFile("test", pdf.data(), pdf.size());
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    std::string joined;
    // A page's streams are joined with nothing between them, so a test with several streams should
    // search the text and not compare all of it.
    for (QPDFObjectHandle s : page.getPageContents()) {
      auto buf = s.getStreamData(qpdf_dl_generalized);
      joined.append(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    }
    out.push_back(joined);
  }
  for (QPDFObjectHandle o : q.getAllObjects())
    if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
      auto buf = o.getStreamData(qpdf_dl_generalized);
      out.emplace_back(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
    }
  return out;
}

bool qpdf_check(const std::string& pdf) {
  // Without the qpdf tool the check counts as passed, so the other expectations of a test still
  // run.
  if (!testshell::tool_exists("qpdf")) return true;
  // mkstemp writes the real name over the X characters, so this has to be a writable array and not
  // a pointer to a literal.
  char name[] = "/tmp/cmyk-check-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  fwrite(pdf.data(), 1, pdf.size(), f);
  // Closing flushes the buffered bytes, which has to happen before qpdf opens the file by name. It
  // also closes fd, which fdopen took over.
  fclose(f);
  int status = -1;
  testshell::capture(std::string("qpdf --check '") + name + "' 2>&1", &status);
  std::remove(name);
  return status == 0;
}

TEST(CmykPostprocess, PagesFormsAndNamedSpaces) {
  // Page resources: an RGB-named space, an ICCBased one, a form that inherits the fill space and
  // one that sets its own.
  const std::string icc = testpdf::stream_obj("/N 3 /Alternate /DeviceRGB", std::string(128, '\0'));
  // The references rely on the order of the extra objects given to one_page_pdf: the first is
  // object 5, so Fm0 is 5, Fm1 is 6 and the ICC stream is 7.
  const std::string resources =
      "<< /ColorSpace << /CS0 /DeviceRGB /ICC [/ICCBased 7 0 R] /Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] >> "
      "/XObject << /Fm0 5 0 R /Fm1 6 0 R >> >>";
  const std::string page = "1 0 0 rg 0 0 9 9 re f /Fm0 Do /Fm1 Do /ICC cs 1 0 0 sc /Lab cs 1 0 0 sc "
                           "/CS0 cs 1 0 0 sc 0 1 0 sc 0 0 9 9 re f";
  // Uses sc without choosing a space first, so its meaning depends on the fill space at the point
  // of the Do.
  const std::string fm0 = testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 1 sc 0 0 9 9 re f");
  const std::string fm1 = testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << >>",
                                              "1 0 0 rg 0 0 9 9 re f 0 0 1 sc");
  const std::string pdf = testpdf::one_page_pdf(resources, page, {fm0, fm1, icc});
  int32_t count = -1;
  const std::string out = svgexport::postprocess_cmyk_pdf(pdf, kSwatchSvg, &count);
  ASSERT_NE(out, pdf);
  // The three are the page's opening rg, its sc under CS0, and the rg inside Fm1. The red set
  // again ahead of Fm0 is not counted.
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(qpdf_check(out));
  const std::vector<std::string> contents = contents_of(out);
  ASSERT_EQ(contents.size(), 3u);
  // Red is set again in RGB only before Fm0, which inherits it. The ICC and Lab colours keep their
  // operands although they read 1 0 0, because those numbers are not device RGB there.
  EXPECT_EQ(contents[0], "0 1 1 0 k 0 0 9 9 re f 1 0 0 rg /Fm0 Do /Fm1 Do /ICC cs 1 0 0 sc /Lab cs 1 0 0 sc "
                         "/CS0 cs /DeviceCMYK cs 0 1 1 0 scn /CS0 cs 0 1 0 sc 0 0 9 9 re f");
  EXPECT_EQ(contents[1], "0 0 1 sc 0 0 9 9 re f");  // inherits: left alone
  // Fm1 set its own RGB fill, which is now CMYK, so its later sc needs the space written back
  // inside the form.
  EXPECT_EQ(contents[2], "0 1 1 0 k 0 0 9 9 re f /DeviceRGB cs 0 0 1 sc");
}

TEST(CmykPostprocess, StreamsOfOnePageShareTheirState) {
  // The colour is set in the first content stream and the space it left is used in the second. PDF
  // reads the Contents array as one stream, so the rewrite has to carry its state from object 4 to
  // object 5.
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents [4 0 R 5 0 R] >>",
      testpdf::stream_obj("", "1 0 0 rg"), testpdf::stream_obj("", "0 0 1 sc 0 0 9 9 re f")};
  int32_t count = 0;
  const std::string out = svgexport::postprocess_cmyk_pdf(testpdf::make_pdf(objs), kSwatchSvg, &count);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(qpdf_check(out));
  const std::vector<std::string> contents = contents_of(out);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_NE(contents[0].find("0 1 1 0 k"), std::string::npos) << contents[0];
  EXPECT_NE(contents[0].find("/DeviceRGB cs 0 0 1 sc"), std::string::npos) << contents[0];
}

// Each case must return exactly the bytes it was given and a count of 0. The count is set even
// when the file is not processed.
TEST(CmykPostprocess, GivesTheInputBack) {
  const std::string pdf = testpdf::one_page_pdf("<< >>", "1 0 0 rg 0 0 9 9 re f");
  int32_t count = -1;
  EXPECT_EQ(svgexport::postprocess_cmyk_pdf(pdf, "<svg><rect fill='#ff0000'/></svg>", &count), pdf);  // no swatches
  EXPECT_EQ(count, 0);
  EXPECT_EQ(svgexport::postprocess_cmyk_pdf("%PDF-1.7 not really", kSwatchSvg, &count), "%PDF-1.7 not really");
  EXPECT_EQ(count, 0);
  const std::string green = testpdf::one_page_pdf("<< >>", "0 1 0 rg 0 0 9 9 re f");
  EXPECT_EQ(svgexport::postprocess_cmyk_pdf(green, kSwatchSvg, &count), green);  // nothing matches
  EXPECT_EQ(count, 0);
  // The red here does match a swatch, but the inline image makes the rewrite leave the whole
  // stream alone.
  const std::string inline_image = testpdf::one_page_pdf("<< >>", "1 0 0 rg BI /W 1 /H 1 /CS /G /BPC 8 ID x EI");
  EXPECT_EQ(svgexport::postprocess_cmyk_pdf(inline_image, kSwatchSvg, &count), inline_image);
  EXPECT_EQ(count, 0);
  // Encrypted: written by QPDF with a user password, then given back untouched.
  QPDF q;
  // QPDF reads from this memory without copying it, so pdf has to stay alive until the writer is
  // done.
  q.processMemoryFile("plain", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  // The user password is not empty and postprocess_cmyk_pdf takes no password, so it cannot open
  // the result.
  w.setR6EncryptionParameters("u", "o", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  auto buf = w.getBufferSharedPointer();
  // The bytes are copied into a string, since the function under test takes its input that way.
  const std::string encrypted(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
  EXPECT_EQ(svgexport::postprocess_cmyk_pdf(encrypted, kSwatchSvg, &count), encrypted);
  EXPECT_EQ(count, 0);
}

TEST(CmykPostprocess, SwatchDrawingThroughVelotool) {
  for (const char* tool : {"qpdf", "pdftoppm"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = testshell::temp_dir("cmyk-drawing");
  // A swatch fill, a swatch stroke, a colour of no swatch, and a swatch colour inside an
  // opacity group (a form XObject).
  std::ofstream(dir + "/s.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:se='urn:se' width='200' height='100' "
         "se:swatches=\"[{&quot;name&quot;:&quot;Red&quot;,&quot;hex&quot;:&quot;#FF0000&quot;,&quot;id&quot;:&quot;s1&quot;,"
         "&quot;c&quot;:0,&quot;m&quot;:100,&quot;y&quot;:100,&quot;k&quot;:0}]\">"
         "<rect x='10' y='10' width='80' height='80' fill='#ff0000' se:fill-swatch='s1'/>"
         "<rect x='110' y='10' width='80' height='80' fill='#0000ff' stroke='#ff0000' stroke-width='4'/>"
         "<g opacity='0.5'><circle cx='100' cy='50' r='20' fill='#ff0000'/></g></svg>";
  scenetest::ToolRun r = scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/s.svg", "-o", dir + "/c.pdf", "--cmyk"});
  ASSERT_EQ(r.exit_code, 0);
  // The first rectangle's fill, the second one's stroke and the circle in the group make three.
  // The blue fill belongs to no swatch and is not counted.
  EXPECT_NE(r.out.find("\"rewritten\":3"), std::string::npos) << r.out;
  // The same drawing without --cmyk gives the RGB file that the pictures are compared with.
  ASSERT_EQ(scenetest::run({VELOTOOL_PATH, "svg-to-pdf", dir + "/s.svg", "-o", dir + "/p.pdf"}).exit_code, 0);
  int status = -1;
  testshell::capture("qpdf --check '" + dir + "/c.pdf'", &status);
  EXPECT_EQ(status, 0);
  // The QDF form has its streams uncompressed, so the operators can be searched for as plain text.
  const std::string qdf = testshell::capture("qpdf --qdf --object-streams=disable '" + dir + "/c.pdf' -");
  EXPECT_NE(qdf.find("0 1 1 0 k"), std::string::npos);
  EXPECT_NE(qdf.find("0 1 1 0 K"), std::string::npos);
  // The same picture as the RGB export, but for poppler's own CMYK conversion of the red.
  ASSERT_EQ(std::system(("pdftoppm -r 72 -png '" + dir + "/c.pdf' '" + dir + "/c' && pdftoppm -r 72 -png '" + dir +
                         "/p.pdf' '" + dir + "/p'").c_str()),
            0);
  std::string a, b;
  ASSERT_TRUE(testshell::read_file(dir + "/c-1.png", &a));
  ASSERT_TRUE(testshell::read_file(dir + "/p-1.png", &b));
  int wa = 0, ha = 0, wb = 0, hb = 0;
  bool alpha = false;
  std::vector<uint8_t> pa, pb;
  ASSERT_TRUE(wic_decode_bgra(a, wa, ha, pa, alpha));
  ASSERT_TRUE(wic_decode_bgra(b, wb, hb, pb, alpha));
  // Equal sizes are required before the loop, which runs over the length of pa and uses the same
  // index in pb.
  ASSERT_EQ(wa, wb);
  ASSERT_EQ(ha, hb);
  int worst = 0;
  // The largest difference in any single byte counts, not an average, so even one small shape that
  // is missing or has the wrong colour stands out.
  for (size_t i = 0; i < pa.size(); ++i) worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
  // 40 of 255 leaves room for the converted red, while a lost red shape on white would differ by
  // far more.
  EXPECT_LE(worst, 40);
  testshell::remove_dir(dir);
}

}  // namespace
