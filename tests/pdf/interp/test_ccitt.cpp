// CCITT fax decoding: the code tables, Group 3 (1-D and 2-D) and Group 4 data made by libtiff
// (fixtures/make_image_fixtures.py) against their source picture and against poppler and
// MuPDF, and damaged or hostile data.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/ccitt_decode.h"
#include "pdf/interp/referee.h"

namespace {

using referee::fixture;

// The fixture's source picture: 1 for black.
std::vector<std::uint8_t> source_bits(int* w, int* h) {
  const std::string pbm = fixture("ccitt_source.pbm");
  std::istringstream in(pbm);
  std::string magic;
  in >> magic >> *w >> *h;
  in.get();
  std::vector<std::uint8_t> px(static_cast<std::size_t>(*w * *h));
  const int row = (*w + 7) / 8;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x)
      px[static_cast<std::size_t>(y * *w + x)] = (static_cast<std::uint8_t>(data[static_cast<std::size_t>(y * row + x / 8)]) >> (7 - x % 8)) & 1;
  return px;
}

// Decoded samples as 1 for black.
std::vector<std::uint8_t> black_of(const std::string& samples, int w, int h, bool black_is_1) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h));
  const int row = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int bit = (static_cast<std::uint8_t>(samples[static_cast<std::size_t>(y * row + x / 8)]) >> (7 - x % 8)) & 1;
      px[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(black_is_1 ? bit : 1 - bit);
    }
  return px;
}

TEST(Ccitt, CodeTablesArePrefixFreeAndComplete) {
  for (const pdfi::CcittCodeTable* t : {&pdfi::ccitt_white_codes(), &pdfi::ccitt_black_codes()}) {
    EXPECT_EQ(t->codes.size(), 104u);
    std::vector<std::pair<std::uint32_t, int>> codes;
    double kraft = 0;
    for (const auto& [key, run] : t->codes) {
      codes.push_back({key & 0xFFFFFF, static_cast<int>(key >> 24)});
      kraft += std::ldexp(1.0, -static_cast<int>(key >> 24));
    }
    for (const auto& a : codes)
      for (const auto& b : codes) {
        if (&a == &b || a.second > b.second) continue;
        if (a.second == b.second && a.first == b.first) continue;
        EXPECT_FALSE((b.first >> (b.second - a.second)) == a.first) << "prefix";
      }
    // A prefix code never oversubscribes the code space.
    EXPECT_LE(kraft, 1.0);
  }
  EXPECT_EQ(pdfi::ccitt_white_codes().max_length, 12);
  EXPECT_EQ(pdfi::ccitt_black_codes().max_length, 13);
}

struct FaxCase {
  const char* file;
  int k;
};
const FaxCase kFax[] = {{"ccitt_g4.bin", -1}, {"ccitt_g3_1d.bin", 0}, {"ccitt_g3_2d.bin", 1}};

TEST(Ccitt, LibtiffFixturesDecodeToTheirSource) {
  int w = 0, h = 0;
  const auto src = source_bits(&w, &h);
  for (const FaxCase& c : kFax) {
    const std::string data = fixture(c.file);
    for (bool black_is_1 : {false, true}) {
      std::string out;
      ASSERT_TRUE(pdfi::ccitt_decode_rows(data, w, h, c.k, false, black_is_1, &out)) << c.file;
      ASSERT_EQ(out.size(), static_cast<std::size_t>(h * ((w + 7) / 8)));
      EXPECT_EQ(black_of(out, w, h, black_is_1), src) << c.file << " " << black_is_1;
    }
  }
}

TEST(Ccitt, AgreesWithReferees) {
  int w = 0, h = 0;
  source_bits(&w, &h);
  for (const FaxCase& c : kFax) {
    const std::string data = fixture(c.file);
    const std::string entries = "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K " +
                                std::to_string(c.k) + " /Columns " + std::to_string(w) + " /Rows " +
                                std::to_string(h) + " >>";
    QPDFObjectHandle dict = QPDFObjectHandle::parse("<< " + entries + " >>");
    std::string samples;
    ASSERT_TRUE(pdfi::decode_ccitt(dict, 0, data, w, h, &samples));
    const auto ours = black_of(samples, w, h, false);
    const std::string pdf = referee::one_image_pdf(w, h, entries, data);
    for (const char* tool : {"pdftoppm", "mutool"}) {
      if (!referee::have(tool)) continue;
      int rw = 0, rh = 0;
      std::vector<std::uint8_t> gray;
      ASSERT_TRUE(referee::render_gray(tool, pdf, &rw, &rh, &gray)) << tool;
      ASSERT_EQ(rw, w);
      ASSERT_EQ(rh, h);
      int differing = 0;
      for (std::size_t i = 0; i < gray.size(); ++i) differing += (gray[i] < 128 ? 1 : 0) != ours[i];
      EXPECT_EQ(differing, 0) << tool << " " << c.file;
    }
  }
}

// Bits written as text ("0110...") packed into bytes, padded with zeros.
std::string bits(const std::string& text) {
  std::string out((text.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

const std::string kEol = "000000000001";
// Row of 16: white 4, black 8, white 4 (1-D).
const std::string kRow = std::string("1011") + "000101" + "1011";

TEST(Ccitt, EndOfLineCodesAreOptional) {
  std::string a, b;
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(kRow + kRow), 16, 2, 0, false, false, &a));
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(kEol + kRow + kEol + kRow), 16, 2, 0, false, false, &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, std::string("\xF0\x0F\xF0\x0F", 4));
  // K > 0: the tag bit follows the end-of-line code.
  std::string c;
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(kEol + "1" + kRow + kEol + "1" + kRow), 16, 2, 1, false, false, &c));
  EXPECT_EQ(c, a);
}

TEST(Ccitt, DamagedAndShortData) {
  std::string out;
  // Only an end-of-block: no row.
  EXPECT_FALSE(pdfi::ccitt_decode_rows(bits(kEol + kEol), 16, 4, -1, false, false, &out));
  EXPECT_FALSE(pdfi::ccitt_decode_rows("", 16, 4, 0, false, false, &out));
  // One full row then data breaking off after white 4, black 8: the second row keeps its
  // changes and the run after the last one reaches the row end; later rows stay white.
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(kRow + "1011000101"), 16, 4, 0, false, false, &out));
  EXPECT_EQ(out, std::string("\xF0\x0F\xF0\x0F\xFF\xFF\xFF\xFF", 8));
  // A white run of 64 + 4 in a 16-pixel row ends the row at its width.
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(std::string("11011") + "1011"), 16, 1, 0, false, false, &out));
  EXPECT_EQ(out, std::string("\xFF\xFF", 2));
  // BlackIs1: white rows are zero bytes, padding included.
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(std::string("00110101") + "010" + "1011"), 10, 2, 0, false, true, &out));
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out.substr(2), std::string(2, '\0'));
  // An extension code in 2-D data ends decoding at that row.
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(std::string("10000001111")), 16, 3, -1, false, false, &out));
  EXPECT_EQ(out, std::string(6, '\xFF'));
}

TEST(Ccitt, ColumnsAndRowsParameters) {
  // /Columns has no effect; /Rows below the height still decodes the image's rows.
  QPDFObjectHandle d = QPDFObjectHandle::parse("<< /DecodeParms << /K 0 /Columns 99 /Rows 1 >> >>");
  std::string samples;
  ASSERT_TRUE(pdfi::decode_ccitt(d, 0, bits(kRow + kRow), 16, 3, &samples));
  EXPECT_EQ(samples, std::string("\xF0\x0F\xF0\x0F\xFF\xFF", 6));
  // A hostile /Rows does not make the decoder produce more than the image.
  QPDFObjectHandle big = QPDFObjectHandle::parse("<< /DecodeParms << /K 0 /Rows 2000000000 >> >>");
  ASSERT_TRUE(pdfi::decode_ccitt(big, 0, bits(kRow), 16, 2, &samples));
  EXPECT_EQ(samples.size(), 4u);
}

TEST(Ccitt, HostileSizesAndRuns) {
  std::string out;
  EXPECT_FALSE(pdfi::ccitt_decode_rows(bits(kRow), 0, 1, 0, false, false, &out));
  EXPECT_FALSE(pdfi::ccitt_decode_rows(bits(kRow), 1 << 20, 1 << 11, 0, false, false, &out));
  // Endless make-up codes stop once past the row.
  std::string makeups;
  for (int i = 0; i < 100000; ++i) makeups += "000000011111";
  ASSERT_TRUE(pdfi::ccitt_decode_rows(bits(makeups), 100, 2, 0, false, false, &out));
  // Pass modes without end: the per-row step limit ends the row.
  std::string passes;
  for (int i = 0; i < 100000; ++i) passes += "0001";
  EXPECT_TRUE(pdfi::ccitt_decode_rows(bits(passes), 64, 4, -1, false, false, &out) || out.empty());
}

}  // namespace
