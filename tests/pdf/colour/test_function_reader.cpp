// Reading PDF function objects through QPDF into FnDesc.
#include <gtest/gtest.h>

#include <string>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "common/cpu_time.h"
#include "pdf/colour/function.h"
#include "pdf/colour/function_reader.h"

namespace {

using colr::FnDesc;

// Gives each test its own empty document, which owns the objects parsed or created in it. The
// helpers build function objects from PDF text and pass them to read_function, expecting either
// success or a refusal.
class FunctionReader : public ::testing::Test {
 protected:
  void SetUp() override { q.emptyPDF(); }

  QPDFObjectHandle dict(const std::string& text) { return QPDFObjectHandle::parse(&q, text); }
  // Copies the keys one at a time into the dictionary the new stream already has. The data is
  // stored as given: a /Filter in dict_text only labels it and encodes nothing.
  QPDFObjectHandle stream(const std::string& dict_text, const std::string& data) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&q, data);
    QPDFObjectHandle d = dict(dict_text);
    for (const auto& key : d.getKeys()) s.getDict().replaceKey(key, d.getKey(key));
    return q.makeIndirectObject(s);
  }
  // Expects the read to fail and returns the message, so callers can compare the exact wording.
  std::string error_of(QPDFObjectHandle f) {
    FnDesc d;
    std::string msg;
    EXPECT_FALSE(colr::read_function(nullptr, f, d, &msg));
    return msg;
  }
  // Prints the reader's message if the read fails; the description is returned either way, since
  // EXPECT does not stop the test.
  FnDesc read_ok(QPDFObjectHandle f) {
    FnDesc d;
    std::string msg;
    EXPECT_TRUE(colr::read_function(nullptr, f, d, &msg)) << msg;
    return d;
  }

  QPDF q;
};

// An exponent that is absent or not a number reads as 1.0, which makes the function linear.
TEST_F(FunctionReader, Type2Exponent) {
  EXPECT_EQ(read_ok(dict("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>")).exponent, 1.0);
  EXPECT_EQ(read_ok(dict("<< /FunctionType 2 /Domain [0 1] /N 2.5 >>")).exponent, 2.5);
  EXPECT_EQ(read_ok(dict("<< /FunctionType 2 /Domain [0 1] /N /Two >>")).exponent, 1.0);
  // Entries that are not numbers are dropped, so [0 /x 1] reads as {0, 1}. A /Range that is not an
  // array reads as empty, as does the absent /C0; neither is an error at this stage.
  FnDesc d = read_ok(dict("<< /FunctionType 2 /Domain [0 /x 1] /C1 [0 0.8 1 0] /Range 5 >>"));
  EXPECT_EQ(d.domain, (std::vector<double>{0, 1}));
  EXPECT_EQ(d.c1, (std::vector<double>{0, 0.8, 1, 0}));
  EXPECT_TRUE(d.range.empty());
  EXPECT_TRUE(d.c0.empty());
}

TEST_F(FunctionReader, Refusals) {
  // The type must be an integer object: the real 2.0 is treated like a missing key, not rounded to
  // 2.
  EXPECT_EQ(error_of(dict("<< /FunctionType 2.0 /Domain [0 1] >>")), "missing /FunctionType");
  EXPECT_EQ(error_of(dict("<< /Domain [0 1] >>")), "missing /FunctionType");
  EXPECT_EQ(error_of(dict("<< /FunctionType 1 >>")), "unsupported /FunctionType 1");
  EXPECT_EQ(error_of(dict("<< /FunctionType -3 >>")), "unsupported /FunctionType -3");
  // Types 0 and 4 keep their samples or program in stream data, so a plain dictionary cannot
  // describe them.
  EXPECT_EQ(error_of(dict("<< /FunctionType 0 /Domain [0 1] >>")), "type 0 function is not a stream");
  EXPECT_EQ(error_of(dict("<< /FunctionType 4 /Domain [0 1] >>")), "type 4 function is not a stream");
  EXPECT_EQ(error_of(dict("[ 1 2 ]")), "function object is not a dictionary or stream");
  // A lone dictionary is not accepted in place of the /Functions array, even with one subfunction.
  EXPECT_EQ(error_of(dict("<< /FunctionType 3 /Domain [0 1] /Functions << /FunctionType 2 >> >>")),
            "type 3 without /Functions");
  // The first subfunction is valid, so this shows that an error in a later one refuses the whole
  // function and keeps its own message.
  EXPECT_EQ(error_of(dict("<< /FunctionType 3 /Domain [0 1] /Functions [ << /FunctionType 2 /Domain [0 1] >> "
                          "<< /FunctionType 7 >> ] /Bounds [0.5] /Encode [0 1 0 1] >>")),
            "unsupported /FunctionType 7");
  // A null message pointer is allowed.
  FnDesc d;
  EXPECT_FALSE(colr::read_function(nullptr, dict("<< >>"), d, nullptr));
}

TEST_F(FunctionReader, Type0Fields) {
  FnDesc d = read_ok(stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2.9 4] /BitsPerSample 8 "
                            "/Encode [0 1 0 3] /Decode [0 1] >>",
                            "abcdefgh"));
  // Real sizes are truncated toward zero, so 2.9 becomes 2.
  EXPECT_EQ(d.size, (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(d.bits_per_sample, 8);
  EXPECT_EQ(std::string(d.samples.begin(), d.samples.end()), "abcdefgh");
  EXPECT_EQ(d.encode.size(), 4u);
  // A real /BitsPerSample reads as 0 while real sizes are accepted. Sizes beyond 32 bits saturate
  // at the int32 limits instead of wrapping. The minimum is written as -2147483647 - 1 because
  // 2147483648 does not fit in an int.
  FnDesc real_bps = read_ok(stream("<< /FunctionType 0 /BitsPerSample 8.0 /Size [99999999999999 -99999999999999.5] >>", ""));
  EXPECT_EQ(real_bps.bits_per_sample, 0);
  EXPECT_EQ(real_bps.size, (std::vector<std::int32_t>{2147483647, -2147483647 - 1}));
}

TEST_F(FunctionReader, FilteredDataIsDecoded) {
  Pl_Buffer out("out");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  const std::string program = "{ dup mul }";
  deflate.write(reinterpret_cast<const unsigned char*>(program.data()), program.size());
  // The buffer can be fetched only after finish() has flushed the compressor and closed the
  // pipeline.
  deflate.finish();
  auto buf = out.getBufferSharedPointer();
  QPDFObjectHandle s = QPDFObjectHandle::newStream(&q);
  // The bytes are already compressed, so the filter name is stored with them and the null stands
  // for no decode parameters.
  s.replaceStreamData(std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()),
                      QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  s.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
  s.getDict().replaceKey("/Domain", dict("[0 1]"));
  s.getDict().replaceKey("/Range", dict("[0 1]"));
  FnDesc d = read_ok(q.makeIndirectObject(s));
  EXPECT_EQ(d.program, program);
  colr::PreparedFn f(d);
  double x = 0.5, y = 0;
  EXPECT_TRUE(f.eval(&x, &y));
  // 0.5 * 0.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(y, 0.25);
}

TEST_F(FunctionReader, UndecodableFilter) {
  QPDFObjectHandle s = stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Filter /FlateDecode >>", "not flate");
  const std::string msg = error_of(s);
  // rfind with position 0 tests for a prefix. The text after it may come from the library, so it
  // is only required to be non-empty.
  EXPECT_EQ(msg.rfind("function read failed: ", 0), 0u) << msg;
  EXPECT_GT(msg.size(), std::string("function read failed: ").size());
  QPDFObjectHandle u = stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Filter /NoSuchDecode >>", "x");
  EXPECT_EQ(error_of(u).rfind("function read failed: ", 0), 0u);
}

TEST_F(FunctionReader, DecompressionBombIsRefused) {
  Pl_Buffer out("out");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  const std::string zeros(1 << 20, '\0');
  // 80 writes of 1 MiB decode to 83886080 bytes, above the 67108864 limit, while the compressed
  // zeros stay tiny. The limit therefore has to apply to the decoded size.
  for (int i = 0; i < 80; ++i) deflate.write(reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size());
  deflate.finish();
  auto buf = out.getBufferSharedPointer();
  QPDFObjectHandle s = QPDFObjectHandle::newStream(&q);
  s.replaceStreamData(std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize()),
                      QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  s.getDict().replaceKey("/FunctionType", QPDFObjectHandle::newInteger(0));
  // The dictionary has no /Domain, /Size or /BitsPerSample, yet the size of the data is what gets
  // reported.
  EXPECT_EQ(error_of(q.makeIndirectObject(s)), "function read failed: decoded stream larger than 67108864 bytes");
}

// Builds a nest of the given number of functions: one linear type 2 leaf inside functions - 1 type
// 3 wrappers. Each wrapper has a single subfunction, hence empty /Bounds and one /Encode pair.
QPDFObjectHandle chain(QPDF& q, int functions) {
  QPDFObjectHandle f = QPDFObjectHandle::parse(&q, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>");
  for (int i = 1; i < functions; ++i) {
    QPDFObjectHandle up = QPDFObjectHandle::parse(&q, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>");
    QPDFObjectHandle arr = QPDFObjectHandle::newArray();
    arr.appendItem(f);
    up.replaceKey("/Functions", arr);
    f = up;
  }
  return f;
}

TEST_F(FunctionReader, NestingDepth) {
  // Nine levels are the deepest accepted and ten are refused. Each wrapper maps [0, 1] onto [0, 1]
  // and the leaf is the identity, so 0.3 comes back as 0.3 through all nine.
  FnDesc d = read_ok(chain(q, 9));
  colr::PreparedFn f(d);
  double x = 0.3, y = 0;
  EXPECT_TRUE(f.eval(&x, &y));
  EXPECT_DOUBLE_EQ(y, 0.3);
  EXPECT_EQ(error_of(chain(q, 10)), "function nesting too deep");
}

TEST_F(FunctionReader, SelfReferenceStopsAtDepth) {
  // The object is made indirect first so that its own /Functions array can refer back to it. The
  // depth limit ends the walk, with the same message as an honest chain that is too deep.
  QPDFObjectHandle self = q.makeIndirectObject(dict("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>"));
  QPDFObjectHandle arr = QPDFObjectHandle::newArray();
  arr.appendItem(self);
  self.replaceKey("/Functions", arr);
  EXPECT_EQ(error_of(self), "function nesting too deep");
}

TEST_F(FunctionReader, SharedSubfunctionsCannotExplode) {
  // Eight levels, each naming the level below 50 times: 50^8 copies without a budget.
  QPDFObjectHandle f = q.makeIndirectObject(dict("<< /FunctionType 2 /Domain [0 1] >>"));
  // The leaf plus eight levels make nine, which the depth limit still accepts, so the node budget
  // has to be what stops the read.
  for (int level = 0; level < 8; ++level) {
    QPDFObjectHandle up = dict("<< /FunctionType 3 /Domain [0 1] >>");
    QPDFObjectHandle fns = QPDFObjectHandle::newArray(), bounds = QPDFObjectHandle::newArray(),
                     encode = QPDFObjectHandle::newArray();
    for (int i = 0; i < 50; ++i) {
      fns.appendItem(f);
      encode.appendItem(QPDFObjectHandle::newInteger(0));
      encode.appendItem(QPDFObjectHandle::newInteger(1));
      // 50 subfunctions need 49 bounds, so i = 0 is skipped; the rest run from 0.02 to 0.98 in
      // increasing order.
      if (i) bounds.appendItem(QPDFObjectHandle::newReal(i / 50.0, 4));
    }
    up.replaceKey("/Functions", fns);
    up.replaceKey("/Bounds", bounds);
    up.replaceKey("/Encode", encode);
    // Made indirect so that the 50 entries of the next level refer to one shared object.
    f = q.makeIndirectObject(up);
  }
  const double start = testcpu::user_seconds();
  EXPECT_EQ(error_of(f), "function too large: more than 4096 function nodes");
  // The time bound shows that the budget is applied while reading, not after the tree has been
  // expanded.
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);
}

}  // namespace
