// Colour spaces and the colour operators: a table of spaces, operators and the colours they
// give, plus the paints that must draw nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "pdf/interp/colour.h"

using namespace interp_test;

namespace {

// Expected CMYK colours come from the library's own converter, so a table row that uses this
// checks which four components reach the converter, not the RGB numbers it yields.
gfx::Color4f cmyk(double c, double m, double y, double k) {
  gfx::Color4f out;
  pdfi::cmyk_to_rgb(c, m, y, k, &out.r, &out.g, &out.b);
  return out;
}

// References 5 0 R to 10 0 R depend on the order of the objects in spaces_spec(). /Idx holds three
// RGB entries (red, green, blue) for indices 0 to 2. /Short declares the same range but supplies
// two bytes of the nine needed, so even entry 0 lacks its blue byte.
const char* kSpaces =
    "<< /ColorSpace << "
    "/Lab [/Lab << /WhitePoint [0.9642 1 0.8249] >>] "
    "/Idx [/Indexed /DeviceRGB 2 <FF000000FF000000FF>] "
    "/Short [/Indexed /DeviceRGB 2 <FF00>] "
    "/Spot [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] "
    "/BadFn [/Separation /Spot /DeviceRGB << /FunctionType 7 >>] "
    "/Two [/DeviceN [/A /B] /DeviceRGB 5 0 R] "
    "/TwoSampled [/DeviceN [/A /B] /DeviceGray 7 0 R] "
    "/None [/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] "
    "/AllNone [/DeviceN [/None /None] /DeviceGray 5 0 R] "
    "/Rgb3 [/ICCBased 6 0 R] "
    "/Gray1 [/ICCBased 8 0 R] "
    "/Cmyk4 [/ICCBased 9 0 R] "
    "/Deep 10 0 R "
    ">> /Pattern << /P1 << /PatternType 1 >> >> >>";

// The first entry of objects becomes object 5 and the rest follow in order, so a new one belongs
// at the end; inserting it earlier would shift the references in kSpaces. The sample table for
// object 7 is built with an explicit length of 4 because its last byte is NUL, which would
// otherwise end the string after three bytes.
PdfSpec spaces_spec() {
  PdfSpec s;
  s.resources = kSpaces;
  s.objects = {
      stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }"),  // 5: (a, b) -> (a, b, 0)
      stream_object("/N 3", "not a profile"),                                               // 6
      stream_object("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
                    std::string("\xff\x80\x80\x00", 4)),  // 7: 1 - (a + b) / 2
      stream_object("/N 1", "x"),                         // 8
      stream_object("/N 4", ""),                          // 9: empty profile
  };
  // 10: ten nested Indexed spaces.
  std::string deep = "/DeviceRGB";
  // Each pass wraps the previous space as the base of a new one with a single entry of zero bytes.
  // Followed all the way down, index 0 would end at RGB black, so the 0.5 grey expected in the
  // table shows that the nesting was not followed to the end.
  for (int i = 0; i < 10; ++i) deep = "[/Indexed " + deep + " 0 <00000000>]";
  s.objects.push_back(deep);
  return s;
}

// One row: the content to run and the fill colour it must leave. The tolerance applies to red,
// green and blue separately; the alpha in expected is not compared, since the loop requires
// exactly 1 for every row.
struct ColourCase {
  const char* name;
  const char* content;
  gfx::Color4f expected;
  double tolerance;
};

}  // namespace

TEST(InterpColour, FillColourTable) {
  // Some rows traced: Lab L = 50 gives Y = ((50 + 16) / 116)^3 = 0.184, which sRGB encodes as
  // 0.466. /Spot at 0.5 interpolates C0 to C1 linearly, giving CMYK (0, 0.5, 0, 0). /TwoSampled at
  // (1, 1) reads the last corner of its table, 0; using the first input alone would give about
  // 0.5.
  const ColourCase cases[] = {
      {"grey", "0.25 g", {0.25f, 0.25f, 0.25f, 1}, 1e-6},
      {"grey clamps", "1.5 g", {1, 1, 1, 1}, 1e-6},
      {"rgb", "0.1 0.2 0.3 rg", {0.1f, 0.2f, 0.3f, 1}, 1e-6},
      {"rg with too few operands changes nothing", "0.3 g 1 0 rg", {0.3f, 0.3f, 0.3f, 1}, 1e-6},
      {"two components for RGB give the grey of the first", "/DeviceRGB cs 0.2 0.4 sc", {0.2f, 0.2f, 0.2f, 1}, 1e-6},
      {"sc without a space: three numbers are RGB", "0.1 0.2 0.3 sc", {0.1f, 0.2f, 0.3f, 1}, 1e-6},
      {"cmyk black", "0 0 0 1 k", cmyk(0, 0, 0, 1), 1e-6},
      {"cs DeviceCMYK starts black", "/DeviceCMYK cs", cmyk(0, 0, 0, 1), 1e-6},
      {"Lab white", "/Lab cs 100 0 0 sc", {1, 1, 0.9998f, 1}, 2e-4},
      {"Lab black", "/Lab cs 0 0 0 sc", {0, 0, 0, 1}, 1e-6},
      {"Lab mid grey", "/Lab cs 50 0 0 sc", {0.466f, 0.466f, 0.466f, 1}, 2e-3},
      {"Indexed truncates the index", "/Idx cs 2.7 sc", {0, 0, 1, 1}, 1e-6},
      {"Indexed raises a negative index", "/Idx cs -1 sc", {1, 0, 0, 1}, 1e-6},
      {"Indexed lowers an index above hival", "/Idx cs 9 sc", {0, 0, 1, 1}, 1e-6},
      {"a short lookup gives 0 for missing bytes", "/Short cs 0 sc", {1, 0, 0, 1}, 1e-6},
      {"Separation through a type 2 tint into CMYK", "/Spot cs 0.5 sc", cmyk(0, 0.5, 0, 0), 1e-6},
      {"Separation starts at full tint", "/Spot cs", cmyk(0, 1, 0, 0), 1e-6},
      {"an invalid tint transform falls back to 1 - tint", "/BadFn cs 0.25 sc", {0.75f, 0.75f, 0.75f, 1}, 1e-6},
      {"DeviceN of two colorants uses both through its calculator", "/Two cs 0.2 0.7 sc", {0.2f, 0.7f, 0, 1}, 1e-6},
      {"DeviceN of two colorants through a two-input table", "/TwoSampled cs 1 1 sc", {0, 0, 0, 1}, 1e-6},
      {"ICCBased with 3 components ignores the profile", "/Rgb3 cs 0.1 0.2 0.3 sc", {0.1f, 0.2f, 0.3f, 1}, 1e-6},
      {"ICCBased with 1 component is grey", "/Gray1 cs 0.4 sc", {0.4f, 0.4f, 0.4f, 1}, 1e-6},
      {"ICCBased with 4 components and no profile is CMYK", "/Cmyk4 cs 0 1 0 0 sc", cmyk(0, 1, 0, 0), 1e-6},
      {"ten nested Indexed spaces give the neutral grey", "/Deep cs 0 sc", {0.5f, 0.5f, 0.5f, 1}, 1e-6},
      {"Pattern cs leaves the reset black", "0.5 g /Pattern cs", {0, 0, 0, 1}, 1e-6},
      {"a missing pattern gives the neutral grey", "/Pattern cs /Nope scn", {0.5f, 0.5f, 0.5f, 1}, 1e-6},
  };
  for (const ColourCase& c : cases) {
    // A new session for each row keeps the colour space and colour set by one row from reaching
    // the next, which matters for rows that rely on the initial state, such as sc without a space.
    Session ses(spaces_spec());
    ASSERT_TRUE(ses.ok());
    ses.run_text(c.content);
    const gfx::Color4f got = ses.interp->gstate.fill.color;
    EXPECT_NEAR(got.r, c.expected.r, c.tolerance) << c.name;
    EXPECT_NEAR(got.g, c.expected.g, c.tolerance) << c.name;
    EXPECT_NEAR(got.b, c.expected.b, c.tolerance) << c.name;
    EXPECT_EQ(got.a, 1.0f) << c.name;
  }
}

TEST(InterpColour, Counters) {
  Session ses(spaces_spec());
  ASSERT_TRUE(ses.ok());
  // Selecting a space converts its initial colour, so each cs or CS followed by sc or SC counts
  // two conversions. That gives two for /Spot (type 2), two for /Two (calculator), two fallbacks
  // for /BadFn and two for /Lab.
  ses.run_text("/Spot cs 0.5 sc /Two CS 0.1 0.1 SC /BadFn cs 0.3 sc /Lab cs 50 0 0 sc 0 0 0 1 k 1 0 rg");
  const pdfi::RenderInfo& st = ses.interp->stats;
  EXPECT_EQ(st.tint_type2, 2);   // cs and sc
  EXPECT_EQ(st.tint_other, 2);   // CS and SC
  EXPECT_EQ(st.tint_fallbacks, 2);
  EXPECT_EQ(st.lab_converted, 2);
  // The three that must be there are the two /Spot results, whose alternate space is DeviceCMYK,
  // and the k operator.
  EXPECT_GE(st.cmyk_converted, 3);
  // The single error is the final rg with two operands. The invalid tint function of /BadFn is
  // counted as a fallback and not as an error.
  EXPECT_EQ(st.errors, 1);

  // The session continues, so counters keep their earlier values; a count of 1 here also shows
  // that every space used above was resolved.
  ses.run_text("/Nowhere CS");
  EXPECT_TRUE(ses.interp->gstate.stroke.unknown_space);
  EXPECT_EQ(ses.interp->stats.unresolved_spaces, 1);
  // /P1 exists in the resources, unlike the /Nope of the colour table. It is set without any
  // component numbers, hence no tint.
  ses.run_text("/Pattern cs /P1 scn");
  EXPECT_TRUE(ses.interp->gstate.fill.is_pattern);
  EXPECT_FALSE(ses.interp->gstate.fill.has_tint);
}

TEST(InterpColour, NoneColorantsPaintNothing) {
  PdfSpec s = spaces_spec();
  // Each rectangle has its own size, so its far corner identifies it in the trace. The 12 by 12
  // one, painted with an ordinary Separation, is the control: it proves that fills do show up in
  // the trace, so the missing corners mean something. The only stroke uses /None, so no stroke may
  // appear at all.
  s.content =
      "/None cs 1 sc 0 0 10 10 re f "
      "/AllNone cs 1 1 sc 0 0 11 11 re f "
      "/Spot cs 1 sc 0 0 12 12 re f "
      "/None CS 1 SC 0 0 m 5 5 l S";
  const std::string t = draw_trace(s);
  EXPECT_EQ(t.find("L10 10"), std::string::npos);
  EXPECT_EQ(t.find("L11 11"), std::string::npos);
  EXPECT_NE(t.find("L12 12"), std::string::npos);
  EXPECT_EQ(t.find("stroke-path"), std::string::npos);
}

TEST(InterpColour, ProjectionEntry) {
  QPDF q;
  q.emptyPDF();
  // Starting values outside 0 to 1 make any write visible: r must still be -1 after the failing
  // calls for no components and for Pattern.
  float r = -1, g = -1, b = -1;
  EXPECT_FALSE(pdfi::color_to_rgb(&q, QPDFObjectHandle::newName("/DeviceRGB"), {}, &r, &g, &b, nullptr));
  EXPECT_FALSE(pdfi::color_to_rgb(&q, QPDFObjectHandle::newName("/Pattern"), {1}, &r, &g, &b, nullptr));
  EXPECT_FALSE(pdfi::color_to_rgb(&q, QPDFObjectHandle::newName("/DeviceRGB"), {1}, nullptr, &g, &b, nullptr));
  EXPECT_EQ(r, -1);
  // 1, 0.5 and 0 are exact in binary, so the results can be compared without a tolerance.
  ASSERT_TRUE(pdfi::color_to_rgb(&q, QPDFObjectHandle::newName("/DeviceRGB"), {1, 0.5, 0}, &r, &g, &b, nullptr));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(b, 0);
  // 0.001 lies on the linear part of the sRGB curve: 0.001 * 12.92 = 0.01292. Input above 1 is
  // clamped.
  EXPECT_FLOAT_EQ(pdfi::srgb_encode(0.001), 0.01292f);
  EXPECT_EQ(pdfi::srgb_encode(2), 1.0f);
  EXPECT_EQ(pdfi::name_text("/Cyan"), "Cyan");
  EXPECT_EQ(pdfi::name_text("Cyan"), "Cyan");
  // The number between the two names is skipped and does not end the list.
  EXPECT_EQ(pdfi::colorant_names(QPDFObjectHandle::parse("[/DeviceN [/A 3 /B] /DeviceRGB 0]")),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(pdfi::colorant_names(QPDFObjectHandle::parse("[/Separation /A /DeviceRGB]")).empty());
}

TEST(InterpColour, CalculatorBudgetStopsThePage) {
  std::string program = "{";
  // Every pair pushes a number and drops it again, so 120,000 operators run while the stack stays
  // shallow and the tint remains as the result. Only the amount of work can stop this program.
  for (int i = 0; i < 60000; ++i) program += " 1 pop";
  program += " }";
  PdfSpec s;
  s.resources = "<< /ColorSpace << /Slow [/Separation /Ink /DeviceGray 5 0 R] >> >>";
  s.objects = {stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1]", program)};
  // The first rectangle comes before the costly colour and must be drawn; the last comes after it
  // and must not be. Nothing is asserted about the 6 by 6 one between them.
  s.content = "0 0 5 5 re f /Slow cs 0.5 sc 0 0 6 6 re f 0 0 7 7 re f";
  pdfi::RenderInfo info;
  const std::string t = draw_trace(s, &info);
  EXPECT_EQ(info.budget_calculator, 1);
  EXPECT_GT(info.operators_not_run, 0);
  EXPECT_NE(t.find("L5 5"), std::string::npos);
  EXPECT_EQ(t.find("L7 7"), std::string::npos);
}

TEST(InterpColour, RememberedCmykConversionsStayExact) {
  // Two hundred colours, converted once, then again in another order: the remembered ones
  // (and those that displaced each other) give the first answers bit for bit.
  std::vector<std::array<float, 3>> first;
  auto convert = [](int i) {
    std::array<float, 3> rgb{};
    // The moduli 7, 11, 13 and 5 share no factor, so the tuples repeat only after 5,005 steps and
    // all two hundred are distinct. Cyan, magenta and yellow cover 0 to 1, while black goes up to
    // 4 / 8 = 0.5.
    pdfi::cmyk_to_rgb((i % 7) / 6.0, (i % 11) / 10.0, (i % 13) / 12.0, (i % 5) / 8.0, &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
  };
  for (int i = 0; i < 200; ++i) first.push_back(convert(i));
  // Running backwards asks for the latest colours first and the oldest last; the next loop then
  // jumps by three, giving yet another order of lookups.
  for (int i = 199; i >= 0; --i) EXPECT_EQ(convert(i), first[static_cast<std::size_t>(i)]) << i;
  for (int i = 0; i < 200; i += 3) EXPECT_EQ(convert(i), first[static_cast<std::size_t>(i)]) << i;
  // Negative zero is another key than zero but the same colour.
  std::array<float, 3> a{}, b{};
  pdfi::cmyk_to_rgb(0.0, 0.5, 0.5, 0, &a[0], &a[1], &a[2]);
  pdfi::cmyk_to_rgb(-0.0, 0.5, 0.5, 0, &b[0], &b[1], &b[2]);
  EXPECT_EQ(a, b);
}

// Colours of a four-component ICC profile set in turn, each twice and between others: every one
// is the profile's own conversion of its components, whatever was converted before it.
TEST(InterpColour, IccCmykColoursSetInTurn) {
  const char* path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::ifstream in(path, std::ios::binary);
  const std::string profile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as an empty string, so a machine without this
  // profile skips the test instead of failing it.
  if (profile.empty()) GTEST_SKIP() << "no CMYK profile at " << path;
  PdfSpec s;
  s.resources = "<< /ColorSpace << /C [/ICCBased 5 0 R] >> >>";
  s.objects = {stream_object("/N 4", profile)};
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  const std::array<std::array<int, 4>, 4> colours = {
      {{255, 0, 0, 0}, {0, 128, 255, 0}, {10, 20, 30, 40}, {0, 0, 0, 255}}};
  // Parsing with the session's document lets the reference 5 0 R resolve. The id is then used to
  // convert directly through the shared converter, which supplies the expected bytes.
  const unsigned index = ses.interp->icc_profile_id(QPDFObjectHandle::parse(ses.interp->qpdf, "[/ICCBased 5 0 R]"));
  ASSERT_NE(index, 0u);
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : colours) {
      // The operands are written with six decimals, enough to get the byte back by rounding: 128 /
      // 255 becomes 0.501961, and times 255 that is 128.00006.
      ses.run_text("/C cs " + std::to_string(c[0] / 255.0) + " " + std::to_string(c[1] / 255.0) + " " +
                   std::to_string(c[2] / 255.0) + " " + std::to_string(c[3] / 255.0) + " sc");
      const std::uint8_t src[4] = {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(c[3])};
      std::uint8_t want[4] = {0, 0, 0, 255};
      ASSERT_TRUE(
          pdfi::shared_converter().transform_profile(index, colr::kPixelCmyk8, colr::kPixelRgba8, 1, src, want));
      const gfx::Color4f got = ses.interp->gstate.fill.color;
      EXPECT_EQ(std::lround(got.r * 255), want[0])
          << round << ": " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
      EXPECT_EQ(std::lround(got.g * 255), want[1]);
      EXPECT_EQ(std::lround(got.b * 255), want[2]);
    }
  }
}

// An image of a DeviceN space whose tint transform is a calculator, 64 x 64 samples of 4,096
// distinct tuples (more than fit the image's colour memo without colliding): every pixel
// shows its own tuple's colour, (a, b, a * b) for components a and b. The same again with
// each row's tuples in repeated pairs, and through other programs of the same function, one
// of them branching.
TEST(InterpColour, TintedImageSamplesKeepTheirOwnColours) {
  // All three leave a, b and a * b on the stack. The branch in the last one doubles and then
  // halves products below 0.25, so 0.1 goes to 0.2 and back, and the same expected colours hold.
  const char* programs[] = {
      "{ 2 copy mul }",
      "{ 1 index 1 index mul }",
      "{ 1 index 1 index mul dup 0.25 lt { 2 mul 0.5 mul } if }",
  };
  for (const char* program : programs) {
    for (const bool pairs : {false, true}) {
      // Column x, row y: (4x + 1, 255 - 4y - 1) — unlike neighbours in both components; in
      // pairs, columns 2i and 2i + 1 share column 2i's.
      auto a_of = [&](int x) { return 4 * (pairs ? x & ~1 : x) + 1; };
      auto b_of = [](int y) { return 255 - 4 * y - 1; };
      std::string hex;
      const char* digits = "0123456789ABCDEF";
      auto put = [&](int v) {
        hex += digits[v >> 4];
        hex += digits[v & 15];
      };
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          put(a_of(x));
          put(b_of(y));
        }
      }
      hex += ">";
      PdfSpec spec;
      // Page, image matrix and surface are all 64 by 64, so each sample covers exactly one pixel
      // and can be compared by its own row and column.
      spec.media_box = "[0 0 64 64]";
      spec.content = "64 0 0 64 0 0 cm /Im Do";
      spec.resources = "<< /XObject << /Im 5 0 R >> >>";
      spec.objects.push_back(stream_object(
          "/Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 /Filter /ASCIIHexDecode "
          "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 6 0 R]",
          hex));
      spec.objects.push_back(stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", program));
      auto doc = open_pdf(make_pdf(spec));
      ASSERT_TRUE(doc);
      pdfi::RenderOptions o;
      auto surface = gfx::RasterSurface::make(64, 64);
      ASSERT_TRUE(surface);
      surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
      pdfi::draw_page(*doc, 0, &surface->canvas(), &o, nullptr);
      const std::vector<std::uint8_t> rgba = surface->read_rgba();
      ASSERT_EQ(rgba.size(), 64u * 64u * 4u);
      int worst = 0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          const double a = a_of(x) / 255.0, b = b_of(y) / 255.0;
          // For column 31, row 32 the components are 125 and 126, and the blue byte is 125 * 126 /
          // 255 = 61.8, rounded to 62.
          const int want[3] = {int(std::lround(a * 255)), int(std::lround(b * 255)), int(std::lround(a * b * 255))};
          const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4];
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - want[c]));
        }
      }
      // One level is left for rounding. Neighbouring distinct samples differ by at least 4 in red
      // or green, so a pixel showing its neighbour's colour still fails.
      EXPECT_LE(worst, 1) << program << (pairs ? ", pairs" : "");
    }
  }
}
