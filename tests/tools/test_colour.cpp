// velotool inks and velotool function on PDF files written by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/json.h"
#include "pdf/colour/pdf_writer.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::PdfBuilder;

// Each test builds a small PDF in memory, writes it out through TempPdf and runs velotool on the
// file. Object numbers returned by the builder go into page resources or onto the command line,
// and so tie the output to the objects under test. A TempPdf must outlive the runs that use its
// path, because its destructor removes the file. Ink reports are parsed as JSON, function results
// are compared as exact text, and the render test reads standard error through a pipe.
class TempPdf {
 public:
  explicit TempPdf(const std::string& bytes) {
    char name[] = "/tmp/velotool-colour-XXXXXX";
    const int fd = mkstemp(name);
    // mkstemp fills in the X characters in place, so the name can be copied only after the call.
    path_ = name;
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so velotool finds a complete file, and it closes the
    // descriptor as well.
    fclose(f);
  }
  ~TempPdf() { std::remove(path_.c_str()); }
  std::string arg() const { return "'" + path_ + "'"; }

 private:
  std::string path_;
};

using velotest::member;

TEST(VelotoolColour, Inks) {
  PdfBuilder b;
  const int gold = b.add("[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                         "/C1 [0 0.8 1 0] >>]");
  // PDF defines function types 0, 2, 3 and 4, so type 7 leaves this space without a usable tint
  // function.
  const int dn = b.add("[/DeviceN [/Cyan /Varnish] /DeviceRGB << /FunctionType 7 >>]");
  b.add_page("<< /ColorSpace << /A " + PdfBuilder::ref(gold) + " /B " + PdfBuilder::ref(dn) + " >> >>", "1 0 0 rg");
  TempPdf pdf(b.build());
  const auto r = velotest::run_velotool("inks " + pdf.arg());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto v = velotest::parse_json(r.out);
  const auto& inks = member(v, "inks");
  // Gold comes from the Separation space, Cyan and Varnish from the DeviceN one.
  ASSERT_EQ(inks.items.size(), 3u);
  EXPECT_EQ(member(inks.items[0], "name").text, "Gold");
  EXPECT_EQ(member(inks.items[0], "space").text, "DeviceCMYK");
  EXPECT_TRUE(member(inks.items[0], "hasTint").boolean);
  EXPECT_EQ(member(inks.items[0], "functionType").number, 2);
  EXPECT_EQ(member(inks.items[0], "source").items[0].number, gold);
  EXPECT_EQ(member(inks.items[0], "rgb").items.size(), 3u);
  EXPECT_EQ(member(inks.items[1], "name").text, "Cyan");
  EXPECT_TRUE(member(inks.items[1], "process").boolean);
  EXPECT_TRUE(member(inks.items[1], "deviceN").boolean);
  EXPECT_FALSE(member(inks.items[2], "hasTint").boolean);
  // With the unusable function, Varnish reports -1 and not the 7 written in the file.
  EXPECT_EQ(member(inks.items[2], "functionType").number, -1);
  const auto& seps = member(v, "separations");
  // Six fits the four process colours plus Gold and Varnish; Cyan is a process colour and adds no
  // plate. Gold at index 4 is the first after the process four.
  ASSERT_EQ(seps.items.size(), 6u);
  EXPECT_EQ(member(seps.items[4], "name").text, "Gold");
  EXPECT_TRUE(member(seps.items[4], "spot").boolean);
  EXPECT_EQ(member(v, "spotInks").items.size(), 2u);
  // The page content sets an RGB colour and nothing else, yet the mode is cmyk with these two ink
  // spaces in its resources.
  EXPECT_EQ(member(v, "colourMode").text, "cmyk");
  EXPECT_EQ(member(v, "diagnostics").items.size(), 1u);
}

TEST(VelotoolColour, RgbDocument) {
  PdfBuilder b;
  b.add_page("<< >>", "0.5 g 1 0 0 rg 0 0 10 10 re f");
  TempPdf pdf(b.build());
  const auto r = velotest::run_velotool("inks " + pdf.arg());
  ASSERT_EQ(r.exit_code, 0);
  const auto v = velotest::parse_json(r.out);
  EXPECT_EQ(member(v, "colourMode").text, "rgb");
  // The gray is replaced before anything is painted and is counted all the same.
  EXPECT_EQ(member(member(v, "census"), "gray").number, 1);
  EXPECT_TRUE(member(v, "inks").items.empty());
}

TEST(VelotoolColour, FunctionEvaluation) {
  PdfBuilder b;
  // For 0.25 and 0.5, add leaves 0.75, dup copies it and 2 mul makes the copy 1.5, both within the
  // range of 0 to 10.
  const int calc = b.add_stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 10 0 10]", "{ add dup 2 mul }");
  // Two 8-bit samples, 0 and 255, stand for 0 and 1, so 0.5 falls halfway between them. The
  // explicit length of 2 is needed because the first byte would otherwise end the string.
  const int sampled = b.add_stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8",
                                   std::string("\x00\xff", 2));
  const int bad = b.add("<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>");
  // This one can be read; it fails when run, by dividing the input by zero, and so reaches a
  // different message from the empty type 3 function.
  const int failing = b.add_stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 0 div }");
  b.add_page("<< >>", "");
  TempPdf pdf(b.build());
  auto r = velotest::run_velotool("function " + pdf.arg() + " --object " + std::to_string(calc) + " --in 0.25 0.5");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[0.75,1.5]\n");
  r = velotest::run_velotool("function " + pdf.arg() + " --object " + std::to_string(sampled) + " --in 0.5");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[0.5]\n");
  r = velotest::run_velotool("function " + pdf.arg() + " --object " + std::to_string(bad) + " --in 0.5");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "type 3: Functions must not be empty\n");
  r = velotest::run_velotool("function " + pdf.arg() + " --object 9999 --in 0.5");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "function object is not a dictionary or stream\n");
  r = velotest::run_velotool("function " + pdf.arg() + " --object " + std::to_string(failing) + " --in 0.5");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "evaluation failed\n");
  // The function takes two inputs and gets one. That is a usage error with exit code 2, as is a
  // missing --object, while trouble with the function itself gives 1.
  r = velotest::run_velotool("function " + pdf.arg() + " --object " + std::to_string(calc) + " --in 0.5");
  EXPECT_EQ(r.exit_code, 2);
  r = velotest::run_velotool("function " + pdf.arg() + " --in 0.5");
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace

// The CMYK output profile's "[color]" line is a diagnostic: a render prints it only when the trace
// switch is on, in either of its two wordings (profile found or not).
TEST(VelotoolColour, ProfileLineOnlyUnderTraceSwitch) {
  // The page fills with k, a CMYK colour, so that the render has a use for the CMYK profile.
  PdfBuilder b;
  b.add_page("<< >>", "0.1 0.2 0.3 0.4 k 0 0 100 100 re f");
  TempPdf pdf(b.build());
  // The first case removes the variable in case the test's own environment has it set; the second
  // shows that a value of 0 counts as off.
  const struct {
    const char* env;
    bool printed;
  } cases[] = {{"env -u LUMO_PERF_STDOUT", false}, {"env LUMO_PERF_STDOUT=0", false}, {"env LUMO_PERF_STDOUT=1", true}};
  for (const auto& c : cases) {
    // The shell runs `env` before velotool's path; standard error goes to what the test reads.
    const std::string cmd =
        std::string(c.env) + " '" + VELOTOOL_PATH + "' render " + pdf.arg() + " --page 1 --dpi 9 2>&1 >/dev/null";
    // The order of redirections in the command matters: standard error is tied to the pipe first,
    // and standard output is sent away after that.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
    // The pipe has been read to its end by now, so velotool can't be blocked writing to it, and
    // pclose can wait and return its status.
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 0) << c.env << ": " << err;
    EXPECT_EQ(err.find("[color] ") != std::string::npos, c.printed) << c.env << ": " << err;
  }
}
