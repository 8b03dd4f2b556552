// Type 1 reading and CFF writing primitives: tokens, eexec, DICT numbers, INDEX, strings.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/text/cff_reader.h"
#include "pdf/text/cff_writer.h"
#include "pdf/text/font_limits.h"
#include "pdf/text/ps_tokenizer.h"
#include "pdf/text/type1_program.h"
#include "type1_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects tokens until next_token reports the end. The length is passed along with the pointer,
// so the input may hold NUL bytes.
std::vector<std::string> all_tokens(const std::string& s) {
  pdfp::PsTokenizer tok(s.data(), s.size());
  std::vector<std::string> out;
  std::string t;
  while (tok.next_token(t)) out.push_back(t);
  return out;
}

// The code is put between single quotes for the shell, so it must not contain one itself; double
// quotes and line breaks pass through. Error output is dropped, and a missing interpreter or
// module shows up as an empty result, which the caller has to check.
std::string run_python(const std::string& code) {
  const std::string cmd = "/usr/bin/python3 -c '" + code + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(PsTokenizer, SplitsDelimitersWhiteSpaceAndComments) {
  // The slash is a token of its own, separate from the name after it, and a comment ends at a
  // carriage return as well as at a line feed.
  EXPECT_EQ(all_tokens("/FontName/Foo def % note\r/FontMatrix[0.001 0{1}]"),
            (std::vector<std::string>{"/", "FontName", "/", "Foo", "def", "/", "FontMatrix", "[", "0.001", "0", "{",
                                      "1", "}", "]"}));
  // < > and % inside a token do not end it; strings get no special treatment.
  EXPECT_EQ(all_tokens("a<b>c%d (x y)"), (std::vector<std::string>{"a<b>c%d", "(", "x", "y", ")"}));
  // The explicit length of 21 is needed because the string begins with a NUL, at which a plain C
  // string would end. NUL counts as white space here.
  EXPECT_TRUE(all_tokens(std::string("\0\t\n\f\r %only a comment", 21)).empty());
}

TEST(PsTokenizer, NumbersAndRawBytes) {
  const std::string s = "-12abc [1 2.5 -3e1 x] 7 RD 0123456789";
  pdfp::PsTokenizer tok(s.data(), s.size());
  // The whole token "-12abc" is consumed, but only its leading number counts.
  EXPECT_EQ(tok.read_int(), -12);
  // The element that is no number reads as 0 and keeps its place, so the positions of the other
  // values do not shift.
  EXPECT_EQ(tok.read_number_array(), (std::vector<double>{1, 2.5, -30, 0}));
  EXPECT_EQ(tok.read_int(), 7);
  std::string t;
  ASSERT_TRUE(tok.next_token(t));
  EXPECT_EQ(t, "RD");
  // The byte that ended RD (a space) is the lookahead; raw bytes start after it.
  EXPECT_EQ(tok.read_raw(4), "0123");
  // read_raw leaves the lookahead stale. refill loads the next byte into current and has to come
  // before any further token is read, or the tokenizer would go on from an old byte.
  tok.refill();
  EXPECT_EQ(tok.current, '4');
  EXPECT_TRUE(tok.read_raw(0).empty());
  // A request for more than is left returns nothing, not a shortened block, and sets truncated so
  // that the caller can tell this from an empty read.
  EXPECT_TRUE(tok.read_raw(100).empty());
  EXPECT_TRUE(tok.truncated);
  tok.refill();
  EXPECT_FALSE(tok.next_token(t));
  EXPECT_EQ(tok.read_int(), 0);
}

TEST(PsTokenizer, LongArraysAreReadOverButNotKept) {
  std::string s = "[";
  for (int i = 0; i < 3000; ++i) s += " 1";
  s += "] 7";
  pdfp::PsTokenizer tok(s.data(), s.size());
  // Values past the limit are still parsed up to the closing bracket. If reading stopped at the
  // limit, the next read_int would return one of the ones instead of 7.
  EXPECT_EQ(tok.read_number_array().size(), pdft::limits::kMaxPsNumberArray);
  EXPECT_EQ(tok.read_int(), 7);
}

TEST(PsTokenizer, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma must not change how "0.001" reads.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  std::string saved = old ? old : "C";
  // Neither locale has to be installed; without one of them this block is passed over and only the
  // checks after it run.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_DOUBLE_EQ(pdfp::parse_ps_real("0.001"), 0.001);
    Bytes out;
    pdfp::cff_put_real(out, 0.5);
    EXPECT_EQ(out, (Bytes{30, 0x0A, 0x5F}));
  }
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(pdfp::parse_ps_real("inf"), 0.0);
  // Text that gives no finite number reads as 0, so infinity does not get into font values.
  // Integers are clamped to the largest int instead.
  EXPECT_EQ(pdfp::parse_ps_real("1e999"), 0.0);
  EXPECT_EQ(pdfp::parse_ps_real("+.5x"), 0.5);
  EXPECT_EQ(pdfp::parse_ps_int("99999999999"), 2147483647);
}

TEST(Eexec, RoundTripsBinaryAndHex) {
  const std::string plain = "dup /Private 8 dict dup begin";
  const std::string cipher = t1test::encrypt(plain, pdfp::kEexecKey, 4);
  EXPECT_EQ(pdfp::eexec_decrypt(cipher.data(), cipher.size(), pdfp::kEexecKey, 4), plain);
  // Hex digits with junk between them and between the two digits of a pair.
  std::string hex = t1test::hex(cipher, 8);
  hex.insert(3, " \r\n");
  hex += "a";  // an unpaired last digit is dropped
  EXPECT_EQ(pdfp::eexec_decrypt_hex(hex.data(), hex.size(), pdfp::kEexecKey, 4), plain);
  // The last argument is the number of leading bytes to drop after decryption. Four bytes with
  // four to drop leave nothing.
  EXPECT_TRUE(pdfp::eexec_decrypt(cipher.data(), 4, pdfp::kEexecKey, 4).empty());
  // A negative count drops nothing, so the output is as long as the input.
  EXPECT_EQ(pdfp::eexec_decrypt(cipher.data(), cipher.size(), pdfp::kEexecKey, -3).size(), cipher.size());
}

TEST(CffWriter, DictIntegersUseTheShortestForm) {
  struct Case {
    int v;
    Bytes bytes;
  } cases[] = {
      {0, {139}},           {107, {246}},          {-107, {32}},          {108, {247, 0}},
      {1131, {250, 255}},   {-108, {251, 0}},      {-1131, {254, 255}},   {1132, {28, 0x04, 0x6C}},
      {-32768, {28, 0x80, 0x00}}, {32768, {29, 0, 0, 0x80, 0}}, {-40000, {29, 0xFF, 0xFF, 0x63, 0xC0}},
  };
  for (const auto& c : cases) {
    Bytes out;
    pdfp::cff_put_int(out, c.v);
    EXPECT_EQ(out, c.bytes) << c.v;
  }
}

TEST(CffWriter, RealsAreNibblesOfPrintfG) {
  struct Case {
    double v;
    Bytes bytes;
  } cases[] = {
      {0.039625, {30, 0x0A, 0x03, 0x96, 0x25, 0xFF}},  // "0.039625"
      {-2.25, {30, 0xE2, 0xA2, 0x5F}},
      {1e-05, {30, 0x1C, 0x05, 0xFF}},
      {1.5e+20, {30, 0x1A, 0x5B, 0x20, 0xFF}},
      {123456789.0, {30, 0x1A, 0x23, 0x45, 0x7B, 0x08, 0xFF}},  // six digits: "1.23457e+08"
  };
  for (const auto& c : cases) {
    Bytes o;
    pdfp::cff_put_real(o, c.v);
    EXPECT_EQ(o, c.bytes) << c.v;
  }
  // cff_put_number: integral values take the integer form.
  Bytes n1, n2;
  pdfp::cff_put_number(n1, 700);
  pdfp::cff_put_number(n2, 0.5);
  // 700 - 108 = 592 = 2 * 256 + 80, which gives the bytes 247 + 2 and 80.
  EXPECT_EQ(n1, (Bytes{249, 80}));
  EXPECT_EQ(n2, (Bytes{30, 0x0A, 0x5F}));
}

TEST(CffWriter, IndexLayoutAndOffsetSize) {
  EXPECT_EQ(pdfp::cff_index({}), (Bytes{0, 0}));
  // Count 2, offset size 1, then the offsets 1, 3 and 4, which start at 1 and number one more than
  // the items, then the data. An empty INDEX is the count alone.
  EXPECT_EQ(pdfp::cff_index({{'a', 'b'}, {'c'}}), (Bytes{0, 2, 1, 1, 3, 4, 'a', 'b', 'c'}));
  // The last offset (data length + 1) decides the offset size.
  EXPECT_EQ(pdfp::cff_index({Bytes(254, 'x')})[2], 1);
  // 255 bytes of data make the last offset 256, one more than a single byte can hold; 65535 bytes
  // pass the two-byte limit in the same way.
  EXPECT_EQ(pdfp::cff_index({Bytes(255, 'x')})[2], 2);
  EXPECT_EQ(pdfp::cff_index({Bytes(65535, 'x')})[2], 3);
  // Our reader reads what the writer wrote.
  const Bytes idx = pdfp::cff_index({{'x'}, {}, Bytes(300, 'y')});
  pdft::CffView view(idx.data(), idx.size());
  std::vector<std::pair<std::size_t, std::size_t>> items;
  // The return value is the position just past the INDEX, so it must equal the size of the buffer.
  // Each item is a pair whose second value is its length; the empty item in the middle must
  // survive too.
  EXPECT_EQ(pdft::read_cff_index(view, 0, &items), idx.size());
  EXPECT_FALSE(view.error);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].second, 300u);
}

TEST(CffWriter, CustomStringsStartAt391) {
  pdfp::CffStringTable t;
  // Ids 0 to 390 belong to the 391 standard strings, so the first custom one is 391. A repeated
  // name gets its earlier id back and is stored once.
  EXPECT_EQ(t.sid("A"), 391);  // standard strings are not consulted
  EXPECT_EQ(t.sid("Aacute"), 392);
  EXPECT_EQ(t.sid("A"), 391);
  EXPECT_EQ(t.names, (std::vector<std::string>{"A", "Aacute"}));
}

TEST(CffWriter, PrivateScalarOperators) {
  pdfp::Type1Program p;
  p.private_scalars["BlueScale"] = 0.039625;
  p.private_scalars["BlueShift"] = 7;
  Bytes out;
  pdfp::put_private_scalar(p, out, "BlueShift", 1210);
  pdfp::put_private_scalar(p, out, "BlueFuzz", 1211);  // not read: nothing
  // An operator number above 1200 stands for the escape byte 12 and a second byte, so 1210 is
  // written as 12, 10. The operand comes first: 7 + 139 = 146.
  EXPECT_EQ(out, (Bytes{146, 12, 10}));
  Bytes stdhw;
  p.private_scalars["X"] = 50;
  pdfp::put_private_scalar(p, stdhw, "X", 10);
  EXPECT_EQ(stdhw, (Bytes{189, 10}));
}

TEST(StandardTables, MatchFontTools) {
  const std::string enc = run_python(
      "from fontTools.encodings.StandardEncoding import StandardEncoding as E\n"
      "print(\"\\n\".join(\"%d %s\" % (i, n) for i, n in enumerate(E) if n != \".notdef\"))");
  if (enc.empty()) GTEST_SKIP() << "python3-fonttools not available";
  std::string ours;
  // Compared as one text, so the table must run in ascending code order as well as hold the same
  // names.
  for (const auto& [code, name] : pdfp::standard_encoding_table()) ours += std::to_string(code) + " " + name + "\n";
  EXPECT_EQ(ours, enc);
  EXPECT_EQ(pdfp::standard_encoding_table().size(), 149u);
  EXPECT_EQ(pdfp::standard_encoding_name(65), "A");
  EXPECT_EQ(pdfp::standard_encoding_name(176), "");
  // The plain lookup does not wrap codes above 255, in contrast to standard_code_name below, which
  // takes 321 & 255 = 65.
  EXPECT_EQ(pdfp::standard_encoding_name(321), "");
  EXPECT_EQ(pdft::standard_code_name(321, pdfp::standard_encoding_table()), "A");  // low byte 65

  const std::string strings =
      run_python("from fontTools.cffLib import cffStandardStrings as S\nprint(\"\\n\".join(S))");
  std::string ours_strings;
  for (const auto& s : pdft::cff_standard_strings()) ours_strings += s + "\n";
  // The position of a string in this list is its id, so the order matters as much as the content.
  EXPECT_EQ(ours_strings, strings);
  EXPECT_EQ(pdft::cff_standard_strings().size(), 391u);
}

}  // namespace
