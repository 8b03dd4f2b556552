// Stream filters of image data: the single stages, the chain, its budgets, and agreement with
// QPDF's own decoding of every stream of the corpus that uses filters both decode.
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <vector>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "common/deflate.h"
#include "pdf/interp/filter_chain.h"

namespace {

using pdfi::decode_stream_filters;

QPDFObjectHandle dict_of(const std::string& text) { return QPDFObjectHandle::parse(text); }

std::string chain(const std::string& dict, std::string data, const pdfi::FilterBudget& budget = {}) {
  QPDFObjectHandle d = dict_of(dict);
  decode_stream_filters(d, pdfi::filter_names(d), data, budget);
  return data;
}

std::string chain_error(const std::string& dict, std::string data) {
  try {
    chain(dict, std::move(data));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

using testzlib::deflate;

TEST(FilterChain, EmptyListAndCodecPlacement) {
  EXPECT_EQ(chain("<< >>", "abc"), "abc");
  const std::string jpeg = "\xFF\xD8\xFF\xD9";
  EXPECT_EQ(chain("<< /Filter [/FlateDecode /DCTDecode] >>", deflate(jpeg)), jpeg);
  EXPECT_EQ(chain_error("<< /Filter [/DCTDecode /FlateDecode] >>", "x"), "image codec is not terminal");
  EXPECT_EQ(chain_error("<< /Filter /Fl >>", "x"), "unknown filter");
  EXPECT_EQ(chain_error("<< /Filter /AHx >>", "x"), "unknown filter");
  EXPECT_EQ(chain_error("<< /Filter /Crypt >>", "x"), "unknown filter");
}

TEST(FilterChain, AsciiHex) {
  EXPECT_EQ(chain("<< /Filter /ASCIIHexDecode >>", "414"), std::string("\x41\x40"));
  EXPECT_EQ(chain("<< /Filter /ASCIIHexDecode >>", "41 4>7"), std::string("\x41\x40"));
  EXPECT_EQ(chain("<< /Filter /ASCIIHexDecode >>", std::string("4\0" "1\t\r\n", 6)), "A");
  EXPECT_EQ(chain_error("<< /Filter /ASCIIHexDecode >>", "4g"), "ahx");
}

TEST(FilterChain, Ascii85) {
  struct Case {
    const char* in;
    bool ok;
    std::string out;
  } cases[] = {
      {"!!", true, std::string(1, '\0')},
      {"!", false, ""},
      {"!z", false, ""},
      {"z~>", true, std::string(4, '\0')},
      {"87cURD]i,\"Ebo80~>", true, "Hello World!"},
      {"", true, ""},
      {"87cUR v", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(pdfi::ascii85_decode(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  EXPECT_EQ(chain_error("<< /Filter /ASCII85Decode >>", "!"), "a85");
}

TEST(FilterChain, RunLength) {
  EXPECT_EQ(chain("<< /Filter /RunLengthDecode >>", "\xFF\x07"), "\x07\x07");
  EXPECT_EQ(chain("<< /Filter /RunLengthDecode >>", std::string("\x02" "abc\xC8", 5)), "abc");
  EXPECT_EQ(chain("<< /Filter /RunLengthDecode >>", std::string("\x01" "ab\x80" "zz", 6)), "ab");
  EXPECT_EQ(chain("<< /Filter /RunLengthDecode >>", std::string("\x05" "ab", 3)), "ab");
}

// Packs 9..12-bit codes most significant bit first.
std::string lzw_codes(const std::vector<std::pair<unsigned, int>>& codes) {
  std::string out;
  unsigned long long acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc >> (bits - 8)));
      bits -= 8;
    }
  }
  if (bits) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

TEST(FilterChain, Lzw) {
  // "ABABABA": A B AB ABA.
  const std::string data = lzw_codes({{256, 9}, {'A', 9}, {'B', 9}, {258, 9}, {260, 9}, {257, 9}});
  EXPECT_EQ(chain("<< /Filter /LZWDecode >>", data), "ABABABA");
  // No end-of-data code: still fine.
  EXPECT_EQ(chain("<< /Filter /LZWDecode >>", lzw_codes({{'A', 9}, {'B', 9}})), "AB");
  // A first code after a clear that is not yet in the table.
  EXPECT_EQ(chain_error("<< /Filter /LZWDecode >>", lzw_codes({{256, 9}, {258, 9}})), "inflate");
}

TEST(FilterChain, LzwWidthGrowsWithEarlyChange) {
  // 300 distinct pairs grow the table past 511 entries; the code widths must follow it.
  std::string raw;
  for (int i = 0; i < 600; ++i) raw.push_back(static_cast<char>((i * 7) % 251));
  for (int early = 0; early <= 1; ++early) {
    // Encode with a straightforward LZW encoder of the same convention.
    std::map<std::string, unsigned> dict;
    for (unsigned i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
    unsigned next = 258;
    int width = 9;
    std::vector<std::pair<unsigned, int>> codes{{256, 9}};
    std::string w;
    for (char c : raw) {
      std::string wc = w + c;
      if (dict.count(wc)) {
        w = wc;
        continue;
      }
      codes.push_back({dict[w], width});
      dict[wc] = next++;
      // The decoder's table lags one entry behind the encoder's.
      if (next - 1 + static_cast<unsigned>(early) >= (1u << width) && width < 12) ++width;
      w = std::string(1, c);
    }
    codes.push_back({dict[w], width});
    codes.push_back({257, width});
    const std::string dict_text = early ? "<< /Filter /LZWDecode >>" : "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>";
    EXPECT_EQ(chain(dict_text, lzw_codes(codes)), raw) << early;
  }
}

TEST(FilterChain, FlateAndPredictors) {
  // PNG Up predictor on three 2-byte rows.
  std::string raw = std::string("\x02\x01\x02", 3) + std::string("\x02\x01\x01", 3) + std::string("\x01\x05\x01", 3);
  EXPECT_EQ(chain("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2 >> >>", deflate(raw)),
            std::string("\x01\x02\x02\x03\x05\x06", 6));
  // One dictionary serves both stages, so the predictor runs after each: the outer stage's
  // rows (type 0, two bytes) carry the inner deflated stream.
  {
    const std::string inner = deflate(raw);
    std::string tagged;
    for (std::size_t i = 0; i < inner.size(); i += 2) tagged += std::string(1, '\0') + inner.substr(i, 2);
    EXPECT_EQ(chain("<< /Filter [/FlateDecode /FlateDecode] /DecodeParms << /Predictor 12 /Columns 2 >> >>",
                    deflate(tagged)),
              std::string("\x01\x02\x02\x03\x05\x06", 6));
  }
  // Unknown row type leaves bytes; short last row padded with zeros.
  EXPECT_EQ(chain("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>",
                  deflate(std::string("\x07\x01\x02\x03\x00\x09", 6))),
            std::string("\x01\x02\x03\x09\x00\x00", 6));
  // TIFF predictor: 8 bits only; a real /Columns is ignored (default 1).
  EXPECT_EQ(chain("<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 3 >> >>",
                  deflate(std::string("\x01\x01\x01\x05\x01\x01", 6))),
            std::string("\x01\x02\x03\x05\x06\x07", 6));
  EXPECT_EQ(chain("<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 3 /BitsPerComponent 16 >> >>",
                  deflate("abcdef")),
            "abcdef");
  EXPECT_EQ(chain("<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 3.0 >> >>", deflate("\x01\x01")),
            "\x01\x01");
  // Paeth and Average.
  std::string p;
  pdfi::apply_predictor(12, 1, 8, 2, p = std::string("\x04\x01\x02\x04\x03\x03", 6));
  EXPECT_EQ(p, std::string("\x01\x03\x04\x07", 4));
  pdfi::apply_predictor(12, 1, 8, 2, p = std::string("\x03\x02\x02\x03\x01\x01", 6));
  EXPECT_EQ(p, std::string("\x02\x03\x02\x03", 4));
}

TEST(FilterChain, TruncatedFlateKeepsWhatInflated) {
  std::string raw;
  for (int i = 0; i < 200000; ++i) raw.push_back(static_cast<char>(i * 31 % 253));
  std::string z = deflate(raw);
  std::string cut = z.substr(0, z.size() / 2);
  const std::string out = chain("<< /Filter /FlateDecode >>", cut);
  ASSERT_GT(out.size(), 1000u);
  EXPECT_LT(out.size(), raw.size());
  EXPECT_EQ(out, raw.substr(0, out.size()));
  // Corrupt from the start: nothing to keep.
  EXPECT_EQ(chain_error("<< /Filter /FlateDecode >>", "garbage that is not zlib"), "inflate");
}

TEST(FilterChain, BudgetsStopBombs) {
  // 16 MiB of zeros in a small stream.
  std::string zeros(std::size_t{16} << 20, '\0');
  const std::string bomb = deflate(zeros);
  zeros.clear();
  zeros.shrink_to_fit();
  pdfi::FilterBudget quiet{1000, true};
  EXPECT_EQ(chain("<< /Filter /FlateDecode >>", bomb, quiet).size(), 1000u);
  pdfi::FilterBudget strict{1000, false};
  QPDFObjectHandle d = dict_of("<< /Filter [/FlateDecode /DCTDecode] >>");
  std::string data = bomb;
  pdfi::FilterBudget small{std::size_t{1} << 20, false};
  // The strict cap is never below the global codec cap; a codec input of 16 MiB is allowed.
  EXPECT_NO_THROW(decode_stream_filters(d, pdfi::filter_names(d), data, small));
  // A run-length bomb under a quiet cap stops at the cap.
  std::string rl;
  for (int i = 0; i < 100000; ++i) rl += "\x81\x00";
  EXPECT_EQ(chain("<< /Filter /RunLengthDecode >>", rl, quiet).size(), 1000u);
  // Predictor row budget: an absurd /Columns leaves the data alone instead of allocating.
  std::string p = "abc";
  pdfi::apply_predictor(12, 1, 16, 0x7FFFFFFF, p);
  EXPECT_EQ(p, "abc");
  (void)strict;
}

TEST(FilterChain, ChainBudgetCoversAllStages) {
  // Stage one writes 2560 bytes of 0x7F, which stage two reads as literal runs of 128 bytes.
  std::string rl;
  for (int i = 0; i < 20; ++i) rl += "\x81\x7F";
  const char* dict = "<< /Filter [/RunLengthDecode /RunLengthDecode] >>";
  const std::string out = chain(dict, rl, pdfi::FilterBudget{1 << 20, false, 6000});
  EXPECT_EQ(out, std::string(2540, '\x7F'));
  // Both stages together pass 4000 bytes, each alone does not: the chain fails even when
  // its final stage would be cut quietly.
  for (bool truncate : {false, true}) {
    try {
      chain(dict, rl, pdfi::FilterBudget{1 << 20, truncate, 4000});
      ADD_FAILURE() << truncate;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "stream too large");
    }
  }
}

// Every stream of the corpus whose filters both decoders know decodes identically; streams that
// QPDF itself cannot decode without complaint are left out.
TEST(FilterChain, AgreesWithQpdfOnCorpus) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VELO_CORPUS_DIR) / "qpdf";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus";
  int compared = 0, files = 0;
  std::vector<std::string> mismatches;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".pdf") continue;
    QPDF q;
    q.setSuppressWarnings(true);
    q.setAttemptRecovery(false);
    try {
      q.processFile(entry.path().c_str());
    } catch (const std::exception&) {
      continue;
    }
    if (q.isEncrypted()) continue;
    ++files;
    std::vector<QPDFObjectHandle> objs;
    try {
      objs = q.getAllObjects();
    } catch (const std::exception&) {
      continue;
    }
    for (QPDFObjectHandle& o : objs) {
      if (!o.isStream()) continue;
      QPDFObjectHandle dict = o.getDict();
      const auto names = pdfi::filter_names(dict);
      if (names.empty()) continue;
      bool plain = true;
      for (const auto& n : names)
        if (n != "/FlateDecode" && n != "/LZWDecode" && n != "/ASCIIHexDecode" && n != "/ASCII85Decode" &&
            n != "/RunLengthDecode")
          plain = false;
      if (!plain) continue;
      std::string expected;
      try {
        const std::size_t warnings_before = q.getWarnings().size();
        std::shared_ptr<Buffer> b = o.getStreamData(qpdf_dl_specialized);
        if (q.getWarnings().size() != warnings_before) continue;
        expected.assign(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
      } catch (const std::exception&) {
        continue;
      }
      std::string raw;
      try {
        std::shared_ptr<Buffer> r = o.getRawStreamData();
        raw.assign(reinterpret_cast<const char*>(r->getBuffer()), r->getSize());
        decode_stream_filters(dict, names, raw);
      } catch (const std::exception& e) {
        mismatches.push_back(entry.path().filename().string() + " " + o.unparse() + " threw " + e.what());
        continue;
      }
      ++compared;
      if (raw != expected)
        mismatches.push_back(entry.path().filename().string() + " " + o.unparse() + " differs (" +
                             std::to_string(raw.size()) + " vs " + std::to_string(expected.size()) + ")");
    }
  }
  EXPECT_GT(compared, 200);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, first: " << mismatches.front();
  RecordProperty("streams_compared", compared);
}

// The same agreement with the qpdf program on a few streams, byte for byte.
TEST(FilterChain, AgreesWithQpdfProgram) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(VELO_CORPUS_DIR) / "qpdf" / "11-pages.pdf";
  if (!fs::exists(file) || std::system("qpdf --version > /dev/null 2>&1") != 0) GTEST_SKIP();
  QPDF q;
  q.processFile(file.c_str());
  int compared = 0;
  for (QPDFObjectHandle& o : q.getAllObjects()) {
    if (!o.isStream() || compared >= 8) continue;
    const auto names = pdfi::filter_names(o.getDict());
    if (names.empty()) continue;
    std::string raw;
    std::shared_ptr<Buffer> r = o.getRawStreamData();
    raw.assign(reinterpret_cast<const char*>(r->getBuffer()), r->getSize());
    decode_stream_filters(o.getDict(), names, raw);
    const std::string cmd = "qpdf --show-object=" + std::to_string(o.getObjectID()) + "," +
                            std::to_string(o.getGeneration()) + " --filtered-stream-data '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string expected;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) expected.append(buf, n);
    EXPECT_EQ(raw, expected) << cmd;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
