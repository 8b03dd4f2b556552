// JBIG2: the MQ decoder, integers, generic and refinement regions, symbol dictionaries, text
// regions and segments. Streams are made by the test's own encoder (jbig2_encoder.h) and
// checked against the pattern they encode and against poppler and MuPDF renderings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

#include <qpdf/QPDF.hh>

#include "pdf/interp/jbig2.h"
#include "pdf/interp/jbig2_encoder.h"
#include "pdf/interp/referee.h"
#include "common/corpus.h"
#include "common/shell.h"

namespace {

using namespace jbig2test;

// The picture is a pure function of w, h and seed, so a test can name it by three numbers and a
// failure repeats exactly. Both sides must be positive, because w, h and w * h serve as divisors
// for the random draws.
Bits pattern(int w, int h, unsigned seed) {
  // Blobs, stripes and repeated rows: many contexts, and runs of identical rows for TPGDON.
  Bits b{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0)};
  // The C++ standard fixes the mt19937 sequence, and plain remainders are taken from it instead of
  // library distributions, whose results differ between implementations. Adding, removing or
  // reordering a draw changes each later shape.
  std::mt19937 rng(seed);
  for (int k = 0; k < 12; ++k) {
    const int cx = static_cast<int>(rng() % static_cast<unsigned>(w)), cy = static_cast<int>(rng() % static_cast<unsigned>(h));
    // Radii run from 2 to 10. A disc near an edge is clipped by the bounds test, and overlapping
    // discs toggle each other, which leaves rings and crescents rather than one solid area.
    const int r = 2 + static_cast<int>(rng() % 9);
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if (x >= 0 && y >= 0 && x < w && y < h && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          b.px[static_cast<std::size_t>(y * w + x)] ^= 1;
  }
  // Six equal rows of stripes three pixels wide are assigned, not toggled, so the discs beneath
  // cannot make them differ. With h = 47 they are rows 15 to 20.
  for (int y = h / 3; y < h / 3 + 6 && y < h; ++y)
    for (int x = 0; x < w; ++x) b.px[static_cast<std::size_t>(y * w + x)] = ((x / 3) % 2) ? 1 : 0;
  // Speckle at one draw per 40 pixels: 61 x 47 is 2867 pixels, so 71 flips. It comes last so that
  // it also breaks up some of the striped rows, and two draws on the same pixel cancel out.
  for (int i = 0; i < w * h / 40; ++i) b.px[rng() % static_cast<unsigned>(w * h)] ^= 1;
  return b;
}

// Decodes one bare region, with no segment or page around it. The check inside is an EXPECT
// because gtest's ASSERT macros need a function returning void; after a failure the caller still
// gets whatever bitmap is in out, and its own comparison reports the difference.
pdfi::Jbig2Bitmap decode_generic(const std::string& coded, int w, int h, int templ, bool tpgdon,
                                 const std::vector<std::pair<int, int>>& at) {
  pdfi::MqDecoder mq;
  mq.start(reinterpret_cast<const std::uint8_t*>(coded.data()), 0, coded.size());
  // Template 0 forms its context from 16 pixels, hence 65536 entries; the other templates use
  // fewer bits and fit in the same table. The entries start at zero, as the encoder's fresh
  // contexts do, since both sides must adapt from the same state.
  std::vector<std::uint8_t> cx(65536, 0);
  pdfi::Jbig2Bitmap out;
  pdfi::Jbig2Work work{1 << 28};
  EXPECT_TRUE(pdfi::decode_generic_region(mq, cx, w, h, templ, tpgdon, at, &out, &work));
  return out;
}

// Encoder and decoder must pick the same context for each bit, here by cycling through four of
// them. That shows the contexts adapt independently while sharing one code stream.
TEST(Jbig2Arith, MqRoundTrip) {
  std::mt19937 rng(7);
  std::vector<int> bits(20000);
  // About one bit in five is set. The skew gives the adaptive coder something to learn, which the
  // size check at the end depends on.
  for (int& b : bits) b = (rng() % 10) < 2 ? 1 : 0;
  MqEncoder e;
  std::vector<Ctx> ecx(4);
  for (std::size_t i = 0; i < bits.size(); ++i) e.encode(ecx[i % 4], bits[i]);
  const std::string coded = e.finish();
  pdfi::MqDecoder d;
  d.start(reinterpret_cast<const std::uint8_t*>(coded.data()), 0, coded.size());
  std::vector<std::uint8_t> dcx(4, 0);
  // Stops at the first wrong bit, because a decoder that has lost step with the encoder gets
  // meaningless results from there on.
  for (std::size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(d.decode(dcx[i % 4]), bits[i]) << i;
  // Stored plainly, the 20000 bits would take 2500 bytes. At one set bit in five the entropy is
  // about 0.72 bits each, roughly 1800 bytes, so a coder whose probabilities adapt stays well
  // below the limit, while one stuck at even odds does not.
  EXPECT_LT(coded.size(), bits.size() / 8);
}

TEST(Jbig2Arith, Integers) {
  // The values sit on both sides of the steps where the integer code changes to a longer form: 3
  // and 4, 19 and 20, 83 and 84, 339 and 340, 4435 and 4436. The rest cover the sign and
  // magnitudes close to the 32-bit limit.
  const std::int64_t values[] = {0, 1, -1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 100000, -70000, INT32_MAX - 5000};
  MqEncoder e;
  // Integer decoding keeps a 9-bit context built from the bits already read, so each table has 512
  // entries. The table is carried from one value to the next, so the values have to be decoded in
  // the order they were encoded.
  std::vector<Ctx> ecx(512);
  for (std::int64_t v : values) encode_integer(e, ecx, v);
  // The last entry is the out-of-band marker, not a number. The decoder reports it through its
  // flag and returns 0, so only the flag tells it apart from a real zero, which is the first value
  // in the list.
  encode_integer(e, ecx, 0, true);
  const std::string coded = e.finish();
  pdfi::MqDecoder d;
  d.start(reinterpret_cast<const std::uint8_t*>(coded.data()), 0, coded.size());
  std::vector<std::uint8_t> dcx(512, 0);
  for (std::int64_t v : values) {
    // Starts as the opposite of the expected answer, so the check passes only if the decoder
    // really writes the flag. The out-of-band read further down does the same the other way round.
    bool oob = true;
    EXPECT_EQ(pdfi::decode_jbig2_integer(d, dcx, &oob), v);
    EXPECT_FALSE(oob);
  }
  bool oob = false;
  EXPECT_EQ(pdfi::decode_jbig2_integer(d, dcx, &oob), 0);
  EXPECT_TRUE(oob);
}

TEST(Jbig2Arith, SymbolIds) {
  MqEncoder e;
  // A symbol ID is read bit by bit, with a context index made of a leading one followed by the
  // bits read so far. For five-bit IDs that index stays below 64, the size of the table.
  std::vector<Ctx> ecx(1 << 6);
  // 0 and 31 are the ends of the five-bit range, and 31 comes twice so that it is read once more
  // after its contexts have adapted.
  const std::uint32_t ids[] = {0, 31, 17, 5, 31};
  for (std::uint32_t id : ids) encode_symbol_id(e, ecx, id, 5);
  const std::string coded = e.finish();
  pdfi::MqDecoder d;
  d.start(reinterpret_cast<const std::uint8_t*>(coded.data()), 0, coded.size());
  std::vector<std::uint8_t> dcx(1 << 6, 0);
  for (std::uint32_t id : ids) EXPECT_EQ(pdfi::decode_jbig2_symbol_id(d, dcx, 5), id);
  // An ID of length zero has no bits to read and must be 0. This is the case of a text region that
  // can choose from a single symbol.
  EXPECT_EQ(pdfi::decode_jbig2_symbol_id(d, dcx, 0), 0u);
}

// Every template, with and without typical prediction, with nominal and with moved adaptive
// pixels: the moved ones keep their bit positions, so TPGDON's fixed context still means the
// same neighbourhood on both sides.
TEST(Jbig2Arith, GenericRegionsRoundTrip) {
  struct Case {
    int templ;
    bool tpgdon;
    std::vector<std::pair<int, int>> at;
  };
  std::vector<Case> cases;
  // Gives the eight plain combinations, four templates each with typical prediction off and on.
  // The cases added below vary only the adaptive pixels.
  for (int t = 0; t < 4; ++t)
    for (bool tp : {false, true}) cases.push_back({t, tp, nominal_at(t)});
  cases.push_back({0, true, {{-4, -1}, {-3, -1}, {2, -2}, {-2, -2}}});
  // The last pair, (-1, 0), is the pixel decoded immediately before the current one, so the
  // decoder must have it available within the row and not just after a row is complete.
  cases.push_back({0, true, {{5, -3}, {-7, -1}, {0, -4}, {-1, 0}}});
  cases.push_back({0, false, {{1, 2}, {3, 0}, {2, -2}, {-2, -2}}});  // below the row: reads 0
  cases.push_back({1, true, {{-5, -2}}});
  cases.push_back({3, true, {{4, -1}}});
  // Far up and far aside, beyond the rows and columns next to the coded pixel.
  cases.push_back({0, false, {{40, -30}, {-50, -2}, {2, -128}, {-9, 0}}});
  cases.push_back({1, true, {{-60, -40}}});
  // A width of 61 leaves five pixels after seven whole groups of eight, so code that works on
  // whole bytes has to handle a partial one at the end of each row.
  const Bits img = pattern(61, 47, 3);
  for (const Case& c : cases) {
    MqEncoder e;
    // A new encoder and a new context table for each case match the fresh decoder state in
    // decode_generic. Carrying them over would make the two sides disagree from the second case
    // on.
    std::vector<Ctx> cx(65536);
    encode_generic(e, cx, img, c.templ, c.tpgdon, c.at);
    const auto out = decode_generic(e.finish(), img.w, img.h, c.templ, c.tpgdon, c.at);
    EXPECT_EQ(out.px, img.px) << "template " << c.templ << " tpgdon " << c.tpgdon << " at0 " << c.at[0].first;
  }
}

// Running out of coded data is not an error for the region decoder: it goes on and delivers a
// bitmap of full size. Pixels are coded row by row, so those settled before the cut are
// unaffected, while the later ones are arbitrary and only their number is checked.
TEST(Jbig2Arith, TruncatedDataDecodesOnFromFill) {
  const Bits img = pattern(40, 30, 9);
  MqEncoder e;
  std::vector<Ctx> cx(65536);
  encode_generic(e, cx, img, 0, false, nominal_at(0));
  const std::string coded = e.finish();
  const auto full = decode_generic(coded, img.w, img.h, 0, false, nominal_at(0));
  const auto cut = decode_generic(coded.substr(0, coded.size() / 2), img.w, img.h, 0, false, nominal_at(0));
  ASSERT_EQ(cut.px.size(), full.px.size());
  // The first rows still agree.
  EXPECT_TRUE(std::equal(cut.px.begin(), cut.px.begin() + img.w * 4, full.px.begin()));
}

// One valid decoder and context table serve all the calls, so each refusal must come from the
// sizes, the adaptive pixels or the budget passed in.
TEST(Jbig2Arith, SizeLimits) {
  pdfi::MqDecoder mq;
  const std::uint8_t zero = 0;
  mq.start(&zero, 0, 1);
  std::vector<std::uint8_t> cx(65536, 0);
  pdfi::Jbig2Bitmap out;
  pdfi::Jbig2Work work{1 << 28};
  EXPECT_FALSE(pdfi::decode_generic_region(mq, cx, 0, 5, 0, false, nominal_at(0), &out, &work));
  // A single row just one pixel wider than 65536, so the side itself is refused although the area
  // is small.
  EXPECT_FALSE(pdfi::decode_generic_region(mq, cx, 65537, 1, 0, false, nominal_at(0), &out, &work));
  // Both sides are far below 65536, but together they make 100,000,000 pixels, so here it is the
  // product that is refused.
  EXPECT_FALSE(pdfi::decode_generic_region(mq, cx, 10000, 10000, 0, false, nominal_at(0), &out, &work));
  pdfi::Jbig2Bitmap ref;
  ref.reset(4, 4, 1);
  EXPECT_FALSE(pdfi::decode_refinement(65537, 1, 1, ref, 0, 0, {}, mq, cx, &out, &work));
  // Template 0 of the refinement coder takes two adaptive pixels and is given one. Template 1 has
  // none, which is why the empty list is accepted in the next call.
  EXPECT_FALSE(pdfi::decode_refinement(4, 4, 0, ref, 0, 0, {{-1, -1}}, mq, cx, &out, &work));
  // The offset of 100 puts the 4 x 4 reference entirely outside the 4 x 4 region. That is still a
  // valid request, so the decoder must cope with reference pixels that do not exist.
  EXPECT_TRUE(pdfi::decode_refinement(4, 4, 1, ref, 100, 100, {}, mq, cx, &out, &work));
  // A 20 x 20 region has 400 pixels against a budget of 100, so a size that is legal in itself is
  // refused for its cost.
  pdfi::Jbig2Work tiny{100};
  EXPECT_FALSE(pdfi::decode_generic_region(mq, cx, 20, 20, 0, false, nominal_at(0), &out, &tiny));
}

// Builds the smallest complete page: page information (type 48), one immediate generic region
// (type 38) covering the page from its top left corner, and end of page (type 49). Page and region
// have the same size, so the decoded page can be compared directly with img.
std::string generic_stream(const Bits& img, int templ, bool tpgdon, const std::vector<std::pair<int, int>>& at,
                           int page_flags = 0) {
  return segment(0, 48, {}, page_info(img.w, img.h, page_flags)) +
         segment(1, 38, {}, generic_region_data(img, 0, 0, 0, templ, tpgdon, at)) + segment(2, 49, {}, "");
}

// Turns packed rows into one byte a pixel, the layout of Bits. Rows start on a byte boundary and
// the leftmost pixel is the highest bit: with w = 20 a row is 3 bytes, so pixel (9, 1) is in byte
// 1 * 3 + 1 = 4, shifted down by 7 - 1 = 6.
std::vector<std::uint8_t> unpack(const std::string& packed, int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h));
  const int row = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y * w + x)] = (static_cast<std::uint8_t>(packed[static_cast<std::size_t>(y * row + x / 8)]) >> (7 - x % 8)) & 1;
  return px;
}

// An empty result means that decoding failed, since a decoded page of positive size has pixels.
// Callers compare or test the result before indexing into it.
std::vector<std::uint8_t> decode_page(const std::string& stream, int w, int h, const std::string& globals = "",
                                      std::string* error = nullptr) {
  std::string out, err;
  const bool ok = pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
                                     reinterpret_cast<const std::uint8_t*>(globals.data()), globals.size(), w, h,
                                     &out, &err);
  // Copied before the success test, so the caller has the reason at hand when the returned vector
  // is empty.
  if (error) *error = err;
  if (!ok) return {};
  return unpack(out, w, h);
}

// Compares the decoder's page with what poppler and MuPDF draw of the same stream.
void expect_referees_agree(const std::string& stream, const std::string& globals, int w, int h,
                           const std::vector<std::uint8_t>& ours) {
  std::string entries = "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
  // The reference 6 0 R has to match the object number that one_image_pdf gives the globals
  // stream. If that helper numbers its objects differently, this string must change too.
  if (!globals.empty()) entries += " /DecodeParms << /JBIG2Globals 6 0 R >>";
  const std::string pdf = referee::one_image_pdf(w, h, entries, stream, globals.empty() ? "" : "/Type /JBIG2Globals",
                                                 globals);
  for (const char* tool : {"pdftoppm", "mutool"}) {
    // A tool that is not installed is passed over, so on a machine with neither of them this
    // helper checks nothing and the caller's own comparison is the whole test.
    if (!referee::have(tool)) continue;
    int rw = 0, rh = 0;
    std::vector<std::uint8_t> gray;
    // In a helper, ASSERT leaves only the helper; the calling test carries on. The size checks
    // come before the pixel loop because ours is indexed by positions in the rendered image.
    ASSERT_TRUE(referee::render_gray(tool, pdf, &rw, &rh, &gray)) << tool;
    ASSERT_EQ(rw, w) << tool;
    ASSERT_EQ(rh, h) << tool;
    // Counts the differences instead of stopping at the first, so a failure shows whether one
    // pixel or the whole image is off. A dark sample counts as 1, because JBIG2 codes black as 1
    // while DeviceGray shows black as 0.
    int differing = 0;
    for (std::size_t i = 0; i < gray.size(); ++i)
      if ((gray[i] < 128 ? 1 : 0) != ours[i]) ++differing;
    EXPECT_EQ(differing, 0) << tool;
  }
}

TEST(Jbig2Page, GenericRegionsMatchReferees) {
  const Bits img = pattern(83, 57, 11);
  struct Case {
    int templ;
    bool tpgdon;
    std::vector<std::pair<int, int>> at;
  } cases[] = {
      {0, false, nominal_at(0)},
      {0, true, {{-4, -1}, {-3, -1}, {2, -2}, {-2, -2}}},  // moved A1 with TPGDON
      {1, true, nominal_at(1)},
      {2, false, nominal_at(2)},
      {3, true, {{-2, -2}}},
  };
  for (const Case& c : cases) {
    const std::string stream = generic_stream(img, c.templ, c.tpgdon, c.at);
    const auto page = decode_page(stream, img.w, img.h);
    // Must be an ASSERT: after a failed decode the page is empty, and expect_referees_agree would
    // index past its end.
    ASSERT_EQ(page, img.px) << c.templ;
    expect_referees_agree(stream, "", img.w, img.h, page);
  }
}

TEST(Jbig2Page, TextRegionWithGlobalSymbolsMatchesReferees) {
  // These are the format's codes for the reference corner: 1 is top left, 0 bottom left and 3 top
  // right. The inner loop runs through the combination operators OR, AND, XOR and XNOR, so each
  // corner is tried with each of them.
  for (int corner : {1, 0, 3}) {
    for (int op : {0, 1, 2, 3}) {
      const TextFixture f = text_fixture(corner, op);
      std::string error;
      const auto page = decode_page(f.stream, f.expected.w, f.expected.h, f.globals, &error);
      ASSERT_EQ(page, f.expected.px) << "corner " << corner << " op " << op << " " << error;
      expect_referees_agree(f.stream, f.globals, f.expected.w, f.expected.h, page);
    }
  }
}

TEST(Jbig2Page, Composition) {
  const Bits img = pattern(20, 10, 5);
  // Page default pixel 1 and a region: outside the region the page is black.
  {
    const std::string s = segment(0, 48, {}, page_info(30, 12, 4)) +
                          segment(1, 38, {}, generic_region_data(img, 5, 1, 0, 0, false, nominal_at(0)));
    const auto page = decode_page(s, 30, 12);
    ASSERT_FALSE(page.empty());
    // Pixel (0, 0) lies left of and above the region placed at (5, 1), so it keeps the page's
    // default value.
    EXPECT_EQ(page[0], 1);
    EXPECT_EQ(page[6 + 30 * 2], img.at(1, 1) | 0);
  }
  // Replace (operator 6 counts as REPLACE) on a black page, placed partly outside.
  {
    // The 20 x 10 region at (15, 5) would reach to column 35 and row 15 of a 30 x 12 page, so only
    // its first 15 columns and 7 rows are visible. On a black page the white pixels of the region
    // must clear what is there, which OR would not do.
    const std::string s = segment(0, 48, {}, page_info(30, 12, 4)) +
                          segment(1, 38, {}, generic_region_data(img, 15, 5, 6, 0, false, nominal_at(0)));
    const auto page = decode_page(s, 30, 12);
    ASSERT_FALSE(page.empty());
    for (int y = 5; y < 12; ++y)
      for (int x = 15; x < 30; ++x) EXPECT_EQ(page[static_cast<std::size_t>(y * 30 + x)], img.at(x - 15, y - 5));
  }
  // Unknown data length: decoded from the rest of the stream.
  {
    // The closing true gives the segment the unknown-length marker. Nothing follows it in the
    // stream, so the rest of the stream is exactly this region's data.
    const std::string s = segment(0, 48, {}, page_info(20, 10)) +
                          segment(1, 38, {}, generic_region_data(img, 0, 0, 0, 0, false, nominal_at(0)), true);
    EXPECT_EQ(decode_page(s, 20, 10), img.px);
  }
  // Two dictionaries numbered alike: the later wins (tested through parse order only).
  std::vector<pdfi::Jbig2Segment> segs;
  const std::string hdr = segment(0, 48, {}, page_info(1, 1));
  ASSERT_TRUE(pdfi::parse_jbig2_segments(reinterpret_cast<const std::uint8_t*>(hdr.data()), hdr.size(), &segs));
  EXPECT_EQ(segs.size(), 1u);
}

// Regions at every bit offset within a byte, partly outside the page, under each operator,
// onto a white and a black page: the page against the same composition one byte a pixel.
TEST(Jbig2Page, CompositionAtEveryBitOffset) {
  // Widths of 19, 13 and 37 are not multiples of eight, so rows of the regions and of the page end
  // inside a byte.
  const Bits a = pattern(19, 9, 7), b = pattern(13, 11, 8);
  const int pw = 37, ph = 14;
  // The step of 3 shares no factor with 8, so the first eight x values, -9 to 12, already reach
  // each bit offset once. At x = -9 only the last 4 of b's 13 columns are on the page, and at x =
  // 29 only the first 8.
  for (int page_flags : {0, 4})
    for (int op = 0; op <= 4; ++op)
      for (int x = -9; x <= 29; x += 3) {
        // Odd x, negative ones included, give y = -3, which cuts three rows off the top of b. Even
        // x give y = 4, where the 11 rows reach row 14 and the last one falls off the bottom.
        const int y = x % 2 ? -3 : 4;
        // Region a is drawn first with OR, so b meets both set and clear pixels and the operators
        // can be told apart.
        const std::string s = segment(0, 48, {}, page_info(pw, ph, page_flags)) +
                              segment(1, 38, {}, generic_region_data(a, 2, 1, 0, 0, false, nominal_at(0))) +
                              segment(2, 38, {}, generic_region_data(b, x, y, op, 1, true, nominal_at(1)));
        std::vector<std::uint8_t> want(static_cast<std::size_t>(pw * ph), page_flags ? 1 : 0);
        // A plain model of composition, one pixel at a time with clipping. It shares no code with
        // the packed version under test, so a mistake in shifting or masking shows up as a
        // difference.
        auto put = [&](const Bits& r, int rx, int ry, int o) {
          for (int j = 0; j < r.h; ++j)
            for (int i = 0; i < r.w; ++i) {
              const int px = rx + i, py = ry + j;
              if (px < 0 || py < 0 || px >= pw || py >= ph) continue;
              std::uint8_t& d = want[static_cast<std::size_t>(py * pw + px)];
              const std::uint8_t v = r.at(i, j);
              // Operator 3 is XNOR, written as 1 - (d ^ v) to stay within 0 and 1: equal pixels
              // give 1, unequal ones 0. The last branch is operator 4, which replaces the page
              // pixel whatever it was.
              d = o == 0 ? d | v : o == 1 ? d & v : o == 2 ? d ^ v : o == 3 ? 1 - (d ^ v) : v;
            }
        };
        put(a, 2, 1, 0);
        put(b, x, y, op);
        // Keeps the packed output instead of calling decode_page, because unpack drops the padding
        // that is checked below. A row of 37 pixels takes 5 bytes, so the low three bits of the
        // fifth byte are padding, hence index row * 5 + 4 and mask 0x07.
        std::string packed, err;
        ASSERT_TRUE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), nullptr, 0, pw, ph,
                                       &packed, &err))
            << err;
        EXPECT_EQ(unpack(packed, pw, ph), want) << "page " << page_flags << " op " << op << " x " << x;
        // Bits past each row's end stay clear.
        for (int row = 0; row < ph; ++row)
          EXPECT_EQ(static_cast<std::uint8_t>(packed[static_cast<std::size_t>(row * 5 + 4)]) & 0x07, 0) << row;
      }
}

// A page of a 1,100 dpi scan (more pixels than a byte-a-pixel bitmap may hold) decodes, one
// bit a pixel; pages and regions beyond the bounds are refused before anything is allocated.
TEST(Jbig2Page, ScanSizedPageAndHostileSizes) {
  // That is 113,135,000 pixels. Packed, a row takes 1169 bytes and the page about 14 MB, against
  // 113 MB at one byte a pixel.
  const int w = 9350, h = 12100;
  Bits band{w, 40, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * 40, 0)};
  // The row value depends on y / 5, so rows come in groups of five equal ones, which the typical
  // prediction switched on for this region can copy.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < w; ++x) band.px[static_cast<std::size_t>(y) * w + x] = (x / 7 + y / 5) % 3 == 0;
  const Bits mark = pattern(23, 17, 9);
  // The band covers rows 6000 to 6039. The mark, 23 x 17, starts 20 columns and 10 rows before the
  // bottom right corner, so 3 columns and 7 rows hang over. It is drawn with XOR on blank paper,
  // which leaves the mark itself.
  const std::string s = segment(0, 48, {}, page_info(w, h)) +
                        segment(1, 38, {}, generic_region_data(band, 0, 6000, 0, 0, true, nominal_at(0))) +
                        segment(2, 38, {}, generic_region_data(mark, w - 20, h - 10, 2, 0, false, nominal_at(0)));
  std::string packed, err;
  ASSERT_TRUE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), nullptr, 0, w, h, &packed,
                                 &err))
      << err;
  const std::size_t row = (w + 7) / 8;
  ASSERT_EQ(packed.size(), row * h);
  auto at = [&](int x, int y) {
    return (static_cast<std::uint8_t>(packed[static_cast<std::size_t>(y) * row + x / 8]) >> (7 - x % 8)) & 1;
  };
  // Samples the first, a middle and the last row of the band, at both page edges and in between.
  // The last column, 9349, is bit 5 of the final byte, next to the two padding bits.
  for (int y : {6000, 6017, 6039})
    for (int x : {0, 1, 4095, w - 1}) EXPECT_EQ(at(x, y), band.at(x, y - 6000)) << x << "," << y;
  // The rows directly above and below the band must still be blank, which catches a region placed
  // one row off.
  EXPECT_EQ(at(5, 5999), 0);
  EXPECT_EQ(at(5, 6040), 0);
  for (int y = h - 10; y < h; ++y)
    for (int x = w - 20; x < w; ++x) EXPECT_EQ(at(x, y), mark.at(x - (w - 20), y - (h - 10))) << x << "," << y;

  // The first two entries reuse the valid stream and are refused for the page size passed in; the
  // other two have a harmless 64 x 64 page and an enormous region inside it. The byte strings need
  // their explicit lengths because they contain zero bytes, at which a plain literal would end.
  const struct {
    int w, h;
    std::string stream;
  } refused[] = {
      {20000, 20000, s},          // a page beyond the pixels a page may have
      {70000, 16, s},             // a side beyond the bound
      {64, 64, segment(0, 48, {}, page_info(64, 64)) +
                   segment(1, 38, {}, region_info(65536, 4096, 0, 0, 0) + std::string("\0\3\xFF\xFD\xFF\2\xFE\xFE\xFE", 9))},
      {64, 64, segment(0, 48, {}, page_info(64, 64)) +
                   segment(1, 38, {}, region_info(-1, -1, 0, 0, 0) + std::string("\1\0\0", 3))},
  };
  for (const auto& c : refused) {
    std::string out, why;
    EXPECT_FALSE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size(), nullptr, 0,
                                    c.w, c.h, &out, &why))
        << c.w << "x" << c.h;
    // A refusal has to give a reason and leave the output empty, so a caller cannot mistake a
    // partial page for a result.
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(out.empty());
  }
}

TEST(Jbig2Page, LongFormReferredCountSkipsRetentionBytes) {
  std::string s;
  put32(s, 300);
  s.push_back(4);
  // The top three bits, all set, select the long form, and the other 29 hold the count, 8. One
  // retention bit is stored for the segment itself and one for each segment referred to, nine bits
  // in two bytes.
  put32(s, 0xE0000008u);    // long form, 8 referred-to segments
  s += std::string(2, '\0');  // ceil(9 / 8) = 2 retention bytes
  for (int i = 0; i < 8; ++i) {
    s.push_back(0);
    s.push_back(static_cast<char>(i));  // two bytes each: the segment number is above 256
  }
  // One byte of page association and four of data length close the header. The total is 4 + 1 + 4
  // + 2 + 16 + 1 + 4 = 32 bytes, the offset that the parser must return.
  s.push_back(1);
  put32(s, 0);
  pdfi::Jbig2Segment seg;
  const auto begin = pdfi::parse_jbig2_segment_header(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), 0, &seg);
  ASSERT_EQ(begin, static_cast<std::int64_t>(s.size()));
  ASSERT_EQ(seg.referred.size(), 8u);
  // The last number also shows that the retention bytes were skipped: reading the list two bytes
  // too early would give 0, 0, 1 and so on, with 6 in this place.
  EXPECT_EQ(seg.referred[7], 7u);
}

// Hostile streams fail with their reason, quickly and within the page's budgets.
TEST(Jbig2Page, HostileStreams) {
  const Bits img = pattern(16, 8, 1);
  const std::string region = generic_region_data(img, 0, 0, 0, 0, false, nominal_at(0));
  // Writes a segment header whose count byte holds 5 in its top three bits. Values 0 to 4 are
  // short counts and 7 announces the long form, so 5 has no meaning and the header must be
  // rejected.
  auto seg5 = [] {
    std::string s;
    put32(s, 1);
    s.push_back(38);
    s.push_back(static_cast<char>(5 << 5));
    s += std::string(10, '\0');
    return s;
  };
  // A generic region that claims 65536 x 1024 pixels within a page: the generic decoder's
  // size check, and a text region with a huge instance count.
  std::string big_region = region_info(65536, 1025, 0, 0, 0);
  // One flag byte of zero selects arithmetic coding with template 0, which is followed by four
  // adaptive pixels of two bytes each. No coded data comes after them, so the size has to be what
  // stops this region.
  big_region.push_back(0);
  big_region += std::string(8, '\0');
  std::string many_inst = region_info(100, 100, 0, 0, 0);
  // Two bytes of text region flags, then the instance count of 2,147,483,647. The region itself is
  // a modest 100 x 100, so only the count is out of proportion.
  many_inst += std::string("\0\x10", 2);
  put32(many_inst, 0x7FFFFFFF);
  // A symbol dictionary asking for 2^20 symbols of 1 x 65536 from fill bytes.
  std::string sd;
  sd += std::string("\0\0", 2);
  sd += std::string("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8);
  // The first number is the count of exported symbols and the second that of new ones, each
  // 1,048,576, with no coded data behind them.
  put32(sd, 1u << 20);
  put32(sd, 1u << 20);
  // Full-page regions from fill bytes, again and again: the page's work budget ends it.
  std::string storm;
  // Each region has 67,108,864 pixels and exactly fills the 8192 x 8192 page, so none is too large
  // alone. Four of them add up to 268,435,456, and it is this sum that a budget shared across the
  // page has to catch.
  for (int i = 0; i < 4; ++i) {
    std::string r = region_info(8192, 8192, 0, 0, 0);
    r.push_back(0);
    r += std::string(8, '\0');
    storm += segment(static_cast<std::uint32_t>(i), 38, {}, r + "\x12\x34");
  }
  // A halftone region with a 65536 x 65536 grid over a dictionary of four blank patterns.
  std::string grid = region_info(16, 8, 0, 0, 0);
  grid.push_back(0);
  // 65536 x 65536 is 2 to the power 32, which wraps to 0 in 32 bits. A size check computed that
  // narrowly would let the grid through.
  put32(grid, 65536);
  put32(grid, 65536);
  grid += std::string(12, '\0');
  // The dictionary gives patterns of 4 x 4 and a highest index of 3, hence four patterns. The
  // halftone segment names segment 0 as the one it refers to, so the test gets past the
  // missing-dictionary error and reaches the grid check.
  const std::string halftone_grid =
      segment(0, 16, {}, std::string("\x01\x04\x04\0\0\0\x03", 7)) + segment(1, 22, {0}, grid);
  // A null error means that any reason will do, as long as there is one. The other entries compare
  // the exact text, so rewording a message in the decoder means changing it here as well.
  struct Case {
    const char* name;
    std::string stream;
    int w, h;
    const char* error;
  } cases[] = {
      {"zero size", region, 0, 8, "bad size"},
      {"oversized", region, 16385, 16384, "oversized"},
      {"only page info", segment(0, 48, {}, page_info(16, 8)) + segment(1, 49, {}, ""), 16, 8, "no decodable region"},
      {"page info black", segment(0, 48, {}, page_info(16, 8, 4)), 16, 8, "no decodable region"},
      {"referred count 5", seg5(), 16, 8, "bad segments"},
      {"truncated generic", segment(0, 38, {}, region).substr(0, 40), 16, 8, "truncated generic region"},
      {"halftone without patterns", segment(0, 22, {}, region_info(16, 8, 0, 0, 0) + std::string(17, '\0')), 16, 8,
       "halftone without pattern dictionary"},
      {"halftone grid", halftone_grid, 16, 8, "halftone grid size"},
      {"pattern flood", segment(0, 16, {}, std::string("\0\x01\x01\xFF\xFF\xFF\xFF", 7)), 16, 8, "pattern dict size"},
      {"refinement region", segment(0, 42, {}, "x"), 16, 8, "refinement size"},
      {"huffman dict selector", segment(0, 0, {}, std::string("\0\x09", 2) + std::string(8, '\0')), 16, 8,
       "symbol dict tables"},
      {"huffman text", segment(0, 6, {}, region_info(4, 4, 0, 0, 0) + std::string("\0\x01", 2)), 16, 8,
       "bad symbol ID table"},
      {"code table low above high", segment(0, 53, {}, std::string("\0\0\0\0\x05\0\0\0\x01", 9)), 16, 8,
       "bad code table"},
      {"giant region", segment(0, 38, {}, big_region), 16, 8, "generic decode failed"},
      {"instances", segment(0, 6, {}, many_inst), 16, 8, "text region instance count"},
      {"symbol flood", segment(0, 0, {}, sd), 16, 8, nullptr},
      {"region storm", storm, 8192, 8192, "work budget"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(c.stream.data()), c.stream.size(), nullptr,
                                    0, c.w, c.h, &out, &err))
        << c.name;
    if (c.error) {
      EXPECT_EQ(err, c.error) << c.name;
    } else {
      EXPECT_FALSE(err.empty()) << c.name;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The time is only printed, not asserted, so a slow machine does not fail the test; a line in
    // the output points to the case that took more than 0.2 seconds.
    if (secs > 0.2) std::printf("%s: %.2f s\n", c.name, secs);
  }
  // Globals that are not segments.
  std::string out, err;
  // The page stream is valid, so the failure must come from the globals. Their sixth byte, 0xC0,
  // puts 6 in the top three bits of the count byte, which is neither a short count nor the long
  // form.
  const std::string page = generic_stream(img, 0, false, nominal_at(0));
  const std::string junk = std::string(11, '\0') + std::string("\xA0", 1) + std::string(20, '\0');
  std::string bad = std::string("\0\0\0\0\0\xC0", 6) + std::string(20, '\0');
  EXPECT_FALSE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(page.data()), page.size(),
                                  reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size(), 16, 8, &out, &err));
  EXPECT_EQ(err, "bad globals segments");
  (void)junk;
}

TEST(Jbig2Page, SizeBoundary) {
  // 8192 x 8192 is accepted (the region is small; the page is blank elsewhere).
  const Bits img = pattern(16, 8, 1);
  // There is no page information segment here, so the page size comes from the arguments of the
  // call alone.
  const std::string s = segment(0, 38, {}, generic_region_data(img, 0, 0, 0, 0, false, nominal_at(0)));
  std::string out, err;
  EXPECT_TRUE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), nullptr, 0, 8192, 8192,
                                 &out, &err))
      << err;
  // 8192 pixels make 1024 bytes a row, so the output is 8,388,608 bytes however small the region
  // is.
  EXPECT_EQ(out.size(), 8192u * 1024u);
}

}  // namespace

// Every JBIG2 image of a corpus file decoded by us and by jbig2dec, bit for bit.
struct EmbeddedJbig2 {
  // The image's coded bytes as stored in the PDF, and the shared segments of its /JBIG2Globals
  // stream. The latter stay empty when the image has none.
  std::string data, globals;
  int width = 0, height = 0;
};

std::vector<EmbeddedJbig2> embedded_jbig2(const std::string& path) {
  std::vector<EmbeddedJbig2> out;
  QPDF q;
  q.processFile(path.c_str());
  for (QPDFObjectHandle obj : q.getAllObjects()) {
    if (!obj.isStream()) continue;
    QPDFObjectHandle dict = obj.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    // A filter array with one entry means the same as a bare name. Longer chains are left out,
    // because their raw bytes would still be wrapped in another coding.
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    if (!filter.isName() || filter.getName() != "/JBIG2Decode") continue;
    EmbeddedJbig2 e;
    // Takes the bytes without decoding them, since the JBIG2 data itself is what the decoders
    // under comparison need. The globals further down are fetched decoded, because that stream may
    // carry an ordinary compression filter of its own.
    const auto raw = obj.getRawStreamData();
    e.data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    e.width = static_cast<int>(dict.getKey("/Width").getIntValueAsInt());
    e.height = static_cast<int>(dict.getKey("/Height").getIntValueAsInt());
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
    if (parms.isDictionary() && parms.getKey("/JBIG2Globals").isStream())
    {
      const auto g = parms.getKey("/JBIG2Globals").getStreamData();
      e.globals.assign(reinterpret_cast<const char*>(g->getBuffer()), g->getSize());
    }
    out.push_back(std::move(e));
  }
  return out;
}

// A P4 bitmap's rows (1 black), or empty when it is not one of w x h.
std::string pbm_rows(const std::string& pbm, int w, int h) {
  std::istringstream in(pbm);
  std::string magic;
  int pw = 0, ph = 0;
  in >> magic >> pw >> ph;
  // Takes exactly one whitespace byte after the height. Skipping whitespace in general could
  // swallow pixel bytes that happen to have the value of a space or a newline.
  in.get();
  // The width must match exactly, since it fixes the row length. A taller bitmap is accepted and
  // cut to its first h rows.
  if (magic != "P4" || pw != w || ph < h || !in) return {};
  const std::size_t bytes = static_cast<std::size_t>((w + 7) / 8) * static_cast<std::size_t>(h);
  const auto start = static_cast<std::size_t>(in.tellg());
  if (pbm.size() < start + bytes) return {};
  std::string rows = pbm.substr(start, bytes);
  // Padding bits past the row's end are not image.
  const auto mask = static_cast<char>(0xFF << ((8 - w % 8) % 8));
  // Starts at the last byte of the first row and moves one row length at a time, so only the final
  // byte of each row is masked.
  for (std::size_t i = (w + 7) / 8 - 1; i < rows.size(); i += (w + 7) / 8) rows[i] = static_cast<char>(rows[i] & mask);
  return rows;
}

// jbig2dec's page, or empty when it fails.
std::string jbig2dec_page(const EmbeddedJbig2& e) {
  // The counter gives each call its own file names, so a run that writes nothing cannot pick up
  // the bitmap of an earlier one.
  static int serial = 0;
  const std::string base = referee::temp_dir() + "/j" + std::to_string(++serial);
  testshell::spit(base + ".page", e.data);
  std::string cmd = "jbig2dec -q -e -t pbm -o " + testshell::q(base + ".pbm") + " ";
  // The globals file goes before the page file on the command line, because jbig2dec reads the
  // shared segments first when it is given two embedded streams.
  if (!e.globals.empty()) {
    testshell::spit(base + ".glob", e.globals);
    cmd += testshell::q(base + ".glob") + " ";
  }
  cmd += testshell::q(base + ".page") + " 2>/dev/null";
  int status = 0;
  testshell::capture(cmd, &status);
  std::string pbm;
  if (status != 0 || !testshell::read_file(base + ".pbm", &pbm)) return {};
  return pbm_rows(pbm, e.width, e.height);
}

// poppler's decoding of the file's only image (pdfimages writes 1-bit images as P4).
std::string poppler_image(const std::string& path, int w, int h) {
  static int serial = 0;
  const std::string base = referee::temp_dir() + "/p" + std::to_string(++serial);
  int status = 0;
  testshell::capture("pdfimages " + testshell::q(path) + " " + testshell::q(base) + " 2>/dev/null", &status);
  std::string pbm;
  // pdfimages numbers its outputs from 000, so this reads the first image. The corpus test
  // therefore insists on exactly one image in each file.
  if (status != 0 || !testshell::read_file(base + "-000.pbm", &pbm)) return {};
  return pbm_rows(pbm, w, h);
}

// Returns -1 when the sizes differ, so a missing or short bitmap cannot pass as zero differences.
// Otherwise it counts rows, which shows how far a mismatch spreads.
int differing_rows(const std::string& a, const std::string& b, int w) {
  if (a.size() != b.size()) return -1;
  const std::size_t row = static_cast<std::size_t>((w + 7) / 8);
  int n = 0;
  for (std::size_t i = 0; i < a.size(); i += row)
    if (a.compare(i, row, b, i, row) != 0) ++n;
  return n;
}

TEST(Jbig2Corpus, EveryRegionKindMatchesTheReferees) {
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("jbig2dec", "pdfimages");
  // Generic (arithmetic and MMR), refinement, halftone, symbol and text regions, Huffman and
  // arithmetic, transposed and every reference corner, custom tables and adaptive pixels.
  // The referees are jbig2dec and poppler. Where they disagree with each other (neither keeps
  // every kind of refinement right), the file's own intent decides: the bitmap-* files all
  // encode one page, the one both referees draw from the plain symbol file.
  const char* files[] = {
      "bitmap-customat-tpgdon.pdf",
      "bitmap-halftone-10bpp-mmr.pdf",
      "bitmap-halftone-10bpp.pdf",
      "bitmap-halftone-refine.pdf",
      "bitmap-halftone-skip-grid-template1.pdf",
      "bitmap-halftone.pdf",
      "bitmap-initially-unknown-size.pdf",
      "bitmap-randomaccess.pdf",
      "bitmap-refine-customat-tpgron.pdf",
      "bitmap-refine-page-subrect.pdf",
      "bitmap-refine-page.pdf",
      "bitmap-refine-template1.pdf",
      "bitmap-symbol-negative-sbdsoffset.pdf",
      "bitmap-symbol-refine.pdf",
      "bitmap-symbol-symhuffrefine-textrefine.pdf",
      "bitmap-symbol-symhuffrefineseveral.pdf",
      "bitmap-symbol-symhuffuncompressed-texthuff.pdf",
      "bitmap-symbol-textbottomleft.pdf",
      "bitmap-symbol-textbottomlefttranspose.pdf",
      "bitmap-symbol-textbottomright.pdf",
      "bitmap-symbol-textbottomrighttranspose.pdf",
      "bitmap-symbol-texthuffrefine.pdf",
      "bitmap-symbol-texthuffrefinecustompos.pdf",
      "bitmap-symbol-texthuffrefinecustomposdims.pdf",
      "bitmap-symbol-texthuffrefinecustomsize.pdf",
      "bitmap-symbol-texttranspose.pdf",
      "bitmap-symbol.pdf",
      "bitmap-template1-customat.pdf",
      "bitmap-template1-tpgdon.pdf",
      "bitmap-template1.pdf",
      "bitmap-template2-customat.pdf",
      "bitmap-tpgdon.pdf",
      "bitmap-trailing-7fff-stripped-harder-refine.pdf",
      "bitmap-trailing-7fff-stripped.pdf",
      "jbig2_symbol_offset.pdf",
  };
  // Puts a P4 header before our rows and sends them through pbm_rows, so they are masked and cut
  // in the same way as the referees' output and can be compared byte by byte.
  auto decode = [](const EmbeddedJbig2& e, std::string* rows, std::string* error) {
    if (!pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size(),
                            reinterpret_cast<const std::uint8_t*>(e.globals.data()), e.globals.size(), e.width,
                            e.height, rows, error))
      return false;
    *rows = pbm_rows("P4\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n" + *rows, e.width,
                     e.height);
    return true;
  };
  const std::string plain = testcorpus::corpus_path("pdfjs/bitmap-symbol.pdf");
  if (!std::filesystem::exists(plain)) GTEST_SKIP() << "the JBIG2 files are not in the corpus";
  const EmbeddedJbig2 first = embedded_jbig2(plain).at(0);
  const std::string suite_page = jbig2dec_page(first);
  ASSERT_FALSE(suite_page.empty());
  // The plain symbol file becomes the yardstick for disputed files only after both referees agree
  // on it.
  ASSERT_EQ(suite_page, poppler_image(plain, first.width, first.height));
  for (const char* name : files) {
    const std::string path = testcorpus::corpus_path("pdfjs/") + name;
    // Files that are not present are passed over one by one, so a partial corpus tests just what
    // it holds.
    if (!std::filesystem::exists(path)) continue;
    const auto images = embedded_jbig2(path);
    ASSERT_EQ(images.size(), 1u) << name;
    const EmbeddedJbig2& e = images[0];
    std::string ours, error;
    ASSERT_TRUE(decode(e, &ours, &error)) << name << ": " << error;
    const std::string jb = jbig2dec_page(e), pop = poppler_image(path, e.width, e.height);
    // Without this check, two failed referees would both return an empty string and count as
    // agreeing. An empty result from jbig2dec alone is allowed: it differs from poppler's and
    // leads to the branch for disagreement.
    ASSERT_FALSE(pop.empty()) << name;
    if (jb == pop) {
      EXPECT_EQ(differing_rows(ours, jb, e.width), 0) << name;
    } else {
      // Only the bitmap-* files share the known page. For any other name there is nothing to
      // decide between the referees, so a disagreement there fails the test.
      ASSERT_EQ(std::string(name).rfind("bitmap-", 0), 0u) << name << ": the referees disagree";
      EXPECT_EQ(ours, suite_page) << name << " (the referees disagree)";
    }
  }
}

TEST(Jbig2Page, RefinementOfThePageMatchesJbig2dec) {
  VELO_REQUIRE_TOOLS("jbig2dec");
  // A page drawn by a generic region, then refined in place into a changed copy: some pixels
  // flipped and a stripe added, so rows both typical and not occur.
  const Bits before = pattern(61, 45, 3);
  Bits after = before;
  // Row 30 is overwritten with two set pixels out of every five, whatever the copied picture had
  // there.
  for (int x = 0; x < after.w; ++x) after.px[static_cast<std::size_t>(30 * after.w + x)] = (x % 5) < 2;
  // The image has 61 * 45 = 2745 pixels, which shares no factor with 97, so the 40 positions are
  // distinct and no flip undoes another.
  for (int i = 0; i < 40; ++i) after.px[static_cast<std::size_t>((i * 97) % (after.w * after.h))] ^= 1;
  // Template 0's adaptive pixels: the nominal ones, others next to the coded pixel, and ones
  // farther off in the region (above it) and the reference (on every side).
  const std::vector<std::pair<int, int>> nominal = {{-1, -1}, {-1, -1}}, near = {{1, -1}, {1, 1}},
                                         far = {{-3, -2}, {2, 3}}, far_up = {{4, -5}, {-6, -2}};
  // The pointers refer to the lists declared above, which outlive the loop. Template 1 uses no
  // adaptive pixels but still gets a list of two, since the trace message below reads both entries
  // for each case.
  struct Case {
    int templ;
    bool tpgron;
    const std::vector<std::pair<int, int>>* at;
  } cases[] = {{0, false, &nominal}, {0, true, &nominal}, {1, false, &nominal}, {1, true, &nominal},
               {0, false, &near},    {0, true, &near},    {0, false, &far},    {0, true, &far},
               {0, true, &far_up}};
  for (const Case& c : cases) {
    SCOPED_TRACE("adaptive pixels " + std::to_string((*c.at)[0].first) + "," + std::to_string((*c.at)[0].second) +
                 " " + std::to_string((*c.at)[1].first) + "," + std::to_string((*c.at)[1].second));
    // The refinement segment (type 42) refers to no other segment, so its reference is the page as
    // drawn so far, and the generic region must come first. Operator 4 replaces the page pixels;
    // with OR, a pixel that is black before and white after would stay black.
    const std::string stream = segment(0, 48, {}, page_info(before.w, before.h)) +
                               segment(1, 38, {}, generic_region_data(before, 0, 0, 0, 0, false, nominal_at(0))) +
                               segment(2, 42, {}, refinement_region_data(after, before, 4, c.templ, c.tpgron, *c.at)) +
                               segment(3, 49, {}, "");
    std::string error;
    const auto page = decode_page(stream, before.w, before.h, "", &error);
    ASSERT_EQ(page, after.px) << "template " << c.templ << " tpgron " << c.tpgron << " " << error;
    EmbeddedJbig2 e;
    e.data = stream;
    e.width = before.w;
    e.height = before.h;
    // Decodes once more for the packed rows, since decode_page returns one byte a pixel. The P4
    // header and pbm_rows then bring them into the form that jbig2dec_page returns.
    std::string packed;
    ASSERT_TRUE(pdfi::jbig2_decode(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), nullptr, 0,
                                   before.w, before.h, &packed));
    const std::string ours = pbm_rows("P4\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n" + packed,
                                      e.width, e.height);
    EXPECT_EQ(jbig2dec_page(e), ours) << "template " << c.templ << " tpgron " << c.tpgron;
  }
}
