// The text writers of the signing update, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <zlib.h>
#include "edit/signatures/sig_write.h"

namespace {

using pdfsig::XrefEntry;

TEST(SigWrite, ObjectFraming) {
  // The string starts non-empty to show that offsets count from its first byte: the object lands
  // at 4, and the returned position lies past "12 0 obj\n", nine bytes on, at 13.
  std::string out = "%PDF";
  std::vector<XrefEntry> entries;
  const int64_t body = pdfsig::write_object(out, entries, 12, 0, "<< >>");
  EXPECT_EQ(out, "%PDF12 0 obj\n<< >>\nendobj\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].number, 12);
  EXPECT_EQ(entries[0].offset, 4);
  EXPECT_EQ(body, 4 + 9);
  EXPECT_EQ(out.compare(static_cast<size_t>(body), 5, "<< >>"), 0);
  pdfsig::write_object(out, entries, 7, 3, "x");
  EXPECT_EQ(entries[1].generation, 3);
  EXPECT_EQ(out.substr(static_cast<size_t>(entries[1].offset)), "7 3 obj\nx\nendobj\n");
}

TEST(SigWrite, StreamBody) {
  // /Length counts the data alone, 3 for "abc", without the line break before endstream.
  EXPECT_EQ(pdfsig::stream_body("/Type /X", "abc", false), "<< /Type /X /Length 3 >>\nstream\nabc\nendstream");
  // The flag just adds the /Filter key. "ab" comes out as given, so a caller must pass data that
  // is already deflated.
  EXPECT_EQ(pdfsig::stream_body("/Type /X", "ab", true),
            "<< /Type /X /Filter /FlateDecode /Length 2 >>\nstream\nab\nendstream");
}

// The expected text is UTF-16BE in hexadecimal behind the FEFF mark. For U+1F600, 0x1F600 -
// 0x10000 = 0xF600: its upper ten bits give D800 + 3D, its lower ten DC00 + 200.
TEST(SigWrite, TextStringHex) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "<FEFF>"},
      {"A", "<FEFF0041>"},
      {"\xC3\xA9", "<FEFF00E9>"},                    // é
      {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},        // U+1F600 as a surrogate pair
      {"\xFF", "<FEFFFFFD>"},                        // impossible lead byte
      {"\x80" "A", "<FEFFFFFD0041>"},                // stray continuation byte
      {"\xE2\x82", "<FEFFFFFDFFFD>"},                // cut short: each byte on its own
      {"\xE2" "A", "<FEFFFFFD0041>"},                // broken by a plain byte
      {"\xF4\x90\x80\x80", "<FEFFFFFD>"},            // above U+10FFFF, consumed whole
      {"\xC0\xAF", "<FEFF002F>"},                    // overlong forms are accepted
      {"\xED\xA0\x80", "<FEFFD800>"},                // as are encoded surrogates
  };
  for (const auto& c : cases) EXPECT_EQ(pdfsig::text_string_hex(c.in), c.out) << c.out;
}

TEST(SigWrite, HexAndNumbers) {
  // The explicit length is needed because the literal begins with a zero byte, where a plain
  // conversion to std::string would stop.
  EXPECT_EQ(pdfsig::hex_upper(std::string("\x00\x0f\xab\xff", 4)), "000FABFF");
  const struct {
    double v;
    const char* text;
  } cases[] = {{12.5, "12.5"}, {3.0, "3"},   {-0.00001, "0"}, {1.23456, "1.2346"}, {100, "100"}, {-2.5, "-2.5"},
               {0, "0"},       {-0.0, "0"},  {1e-5, "0"},     {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"}};
  for (const auto& c : cases) EXPECT_EQ(pdfsig::number_text(c.v), c.text) << c.v;
}

TEST(SigWrite, ByteRangeField) {
  // The 14 characters of the numbers are padded with 32 blanks to 46, so one range can replace
  // another without moving a later byte.
  const std::string t = pdfsig::byte_range_text(0, 100, 16486, 20);
  EXPECT_EQ(t, "0 100 16486 20" + std::string(32, ' '));
  EXPECT_EQ(t.size(), 46u);
  // Four numbers of twelve digits and three blanks need 51 characters. The result is then empty,
  // not a longer field.
  EXPECT_EQ(pdfsig::byte_range_text(100000000000, 100000000000, 100000000000, 100000000000), "");
  EXPECT_EQ(pdfsig::byte_range_text(1000000000, 1000000000, 1000000000, 1000000000).size(), 46u);  // 43 fit
}

TEST(SigWrite, DictionaryAndArrayTexts) {
  QPDF q;
  q.emptyPDF();
  // Parsing text that holds an indirect reference needs the owning QPDF, hence &q here but not for
  // "[]" below.
  QPDFObjectHandle page = QPDFObjectHandle::parse(&q, "<< /Type /Page /Parent 2 0 R >>");  // 2: the page tree
  // The dictionary's keys in byte order (references kept), then the keys it did not have.
  EXPECT_EQ(pdfsig::dict_text_with(page, {{"/Annots", "[ 5 0 R ]"}}), "<< /Parent 2 0 R /Type /Page /Annots [ 5 0 R ] >>");
  // The third argument drops keys, while a replaced value stays at its key's place in the order.
  EXPECT_EQ(pdfsig::dict_text_with(page, {{"/Type", "/Pg"}}, {"/Parent"}), "<< /Type /Pg >>");
  // Dropping wins over setting: /Z is in both lists and does not appear.
  EXPECT_EQ(pdfsig::dict_text_with(page, {{"/Z", "1"}, {"/Parent", "2"}}, {"/Z"}), "<< /Parent 2 /Type /Page >>");
  EXPECT_EQ(pdfsig::dict_text_with(QPDFObjectHandle::newNull(), {{"/A", "1"}}), "<< /A 1 >>");

  EXPECT_EQ(pdfsig::array_text_with(QPDFObjectHandle::parse("[]"), "5 0 R"), "[ 5 0 R ]");
  EXPECT_EQ(pdfsig::array_text_with(QPDFObjectHandle::parse(&q, "[1 0 R]"), "5 0 R"), "[ 1 0 R 5 0 R ]");
  EXPECT_EQ(pdfsig::array_text_with(QPDFObjectHandle::newNull(), "5 0 R"), "[ 5 0 R ]");
}

TEST(SigWrite, CrossReferenceRunsAndTable) {
  const std::vector<XrefEntry> sorted = {{3, 0, 10}, {10, 0, 20}, {11, 0, 30}, {12, 2, 40}, {16, 0, 50}};
  // Each run is a first number and a count: 10, 11 and 12 join into (10, 3), and the differing
  // generation of 12 does not split them.
  const auto runs = pdfsig::xref_runs(sorted);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], std::make_pair(3, 1));
  EXPECT_EQ(runs[1], std::make_pair(10, 3));
  EXPECT_EQ(runs[2], std::make_pair(16, 1));

  std::string table;
  // The entries are passed out of order on purpose; the table sorts them itself. An entry takes 20
  // bytes, line end included, as the format requires.
  ASSERT_TRUE(pdfsig::xref_table_text({{11, 0, 30}, {10, 0, 20}, {12, 2, 40}}, 13, 99, " /Root 1 0 R", 500, &table));
  EXPECT_EQ(table,
            "xref\n10 3\n0000000020 00000 n \n0000000030 00000 n \n0000000040 00002 n \n"
            "trailer\n<< /Size 13 /Prev 99 /Root 1 0 R >>\nstartxref\n500\n%%EOF\n");
  // An offset of eleven digits does not fit an entry and is never cut.
  std::string kept = "unchanged";
  EXPECT_TRUE(pdfsig::xref_table_text({{1, 0, 9999999999}}, 2, 0, "", 0, &kept));
  kept = "unchanged";
  EXPECT_FALSE(pdfsig::xref_table_text({{1, 0, 10000000000}}, 2, 0, "", 0, &kept));
  EXPECT_EQ(kept, "unchanged");
}

TEST(SigWrite, CrossReferenceStreamWidensPastFourGigabytes) {
  // The list includes the stream's own entry, object 6 at 0x10, and that offset is what startxref
  // repeats as 16. Two entries of 1 + 4 + 2 bytes give /Length 14.
  const std::string small = pdfsig::xref_stream_text({{5, 0, 0x01020304}, {6, 0, 0x10}}, 6, 7, 8, " /Root 1 0 R");
  EXPECT_EQ(small, "6 0 obj\n<< /Type /XRef /Size 7 /Index [ 5 2 ] /Prev 8 /W [ 1 4 2 ] /Length 14 /Root 1 0 R >>\nstream\n" +
                       std::string("\x01\x01\x02\x03\x04\x00\x00\x01\x00\x00\x00\x10\x00\x00", 14) +
                       "\nendstream\nendobj\nstartxref\n16\n%%EOF\n");
  // 5 GiB: the offset keeps all its bytes in a wider field.
  const int64_t far = int64_t{5} << 30;
  const std::string wide = pdfsig::xref_stream_text({{9, 0, far + 7}, {4, 1, 12}}, 9, 10, 0, "");
  EXPECT_NE(wide.find("/W [ 1 5 2 ] /Length 16"), std::string::npos);
  const size_t data = wide.find("stream\n") + 7;
  // Object 4 comes first although it was passed second. 5 GiB + 7 is 0x0140000007, five bytes, so
  // an entry grows to 1 + 5 + 2 = 8 bytes.
  EXPECT_EQ(wide.substr(data, 16), std::string("\x01\x00\x00\x00\x00\x0c\x00\x01\x01\x01\x40\x00\x00\x07\x00\x00", 16));
  EXPECT_NE(wide.find("startxref\n" + std::to_string(far + 7) + "\n"), std::string::npos);
  // 2^48 needs 49 bits and therefore seven bytes; six would lose the top one.
  const std::string huge = pdfsig::xref_stream_text({{2, 0, int64_t{1} << 48}}, 2, 3, 0, "");
  EXPECT_NE(huge.find("/W [ 1 7 2 ]"), std::string::npos);
}

TEST(SigWrite, DeflateIsZlibAtLevelNine) {
  const std::string data(10000, 'a');
  std::string packed = "untouched";
  ASSERT_TRUE(pdfsig::deflate_bytes(data, &packed));
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0xDA);  // zlib header of the best compression
  std::string back(data.size(), '\0');
  // uncompress reads the buffer's capacity from n and writes the unpacked length back, so n must
  // be set before the call.
  uLongf n = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  EXPECT_EQ(back, data);
}

}  // namespace
