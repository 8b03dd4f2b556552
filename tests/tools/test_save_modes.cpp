// velotool's save modes and options: the full rebuild, security steps, signatures and the
// referees that read the saved files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace fs = std::filesystem;
using velotest::member;

namespace {

// Runs velotool on small fixtures, generated PDFs and corpus files, then checks both the "save"
// report in its JSON output and the saved file as qpdf, poppler or pdfsig reads it. Each test owns
// a ModesDir, whose destructor removes the directory, so scripts and outputs live only as long as
// the test body. Its write closes the temporary stream within the statement, so a script is
// complete on disk before the tool starts. The usual path is script, run through saved(), tier
// check, referee. In these tests tier 1 appears when an undo leaves nothing changed, 2 for an
// incremental save and 3 for the full rebuild.
struct ModesDir {
  fs::path path = testshell::temp_dir("velotool-save-modes");
  ~ModesDir() { testshell::remove_dir(path.string()); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

using testshell::q;

const fs::path kThreePages = fs::path(VELO_SOURCE_DIR) / "tests/pdf/model/fixtures/three_pages.pdf";

std::string shell(const std::string& cmd) { return testshell::capture(cmd); }

using testshell::slurp;

// The "save" member of an edit run that must succeed.
velowin::JsonValue saved(const std::string& args) {
  const auto r = velotest::run_velotool(args);
  // The check is EXPECT and not ASSERT because gtest's fatal assertions only compile in functions
  // returning void. A failed run is therefore recorded and the function carries on to parse what
  // was printed.
  EXPECT_EQ(r.exit_code, 0) << args << "\n" << r.out;
  const auto v = velotest::parse_json(r.out);
  const velowin::JsonValue* s = velowin::json_find_member(v, "save");
  // The member is returned by value because s points into v, which dies here. A report without
  // "save" gives an empty object, so the caller's own checks run instead of a null pointer being
  // followed.
  return s ? *s : velowin::JsonValue::object();
}

TEST(VelotoolSaveModes, BadModesAndOptionsExitTwo) {
  ModesDir d;
  // The values fail for different reasons: unknown words, numbers out of range (-1 and 2), and
  // text that is not wholly a number. "0.5x" starts with a usable number, so it is refused only if
  // the whole argument has to parse.
  const char* bad[] = {"--save nope", "--streams bogus", "--object-streams zip", "--image-dpi -1",
                       "--image-dpi x", "--image-quality 2", "--image-quality 0.5x"};
  for (const char* option : bad) {
    const auto r = velotest::run_velotool("save " + q(kThreePages) + " -o " + q(d.path / "out.pdf") + " " + option +
                                          " 2>/dev/null");
    EXPECT_EQ(r.exit_code, 2) << option;
    // The output path is the same for each option, so a file left by one pass would also fail the
    // passes after it.
    EXPECT_FALSE(fs::exists(d.path / "out.pdf")) << option;
  }
}

TEST(VelotoolSaveModes, FullAndOptionsRebuildIncrementalRefusesWhatItCannotWrite) {
  ModesDir d;
  // No edit is made here, so tier 3 comes from the requested mode alone.
  auto s = saved("save " + q(kThreePages) + " -o " + q(d.path / "full.pdf") + " --save full");
  EXPECT_EQ(member(s, "tier").number, 3);
  EXPECT_EQ(member(s, "signatures_invalidated").number, 0);
  EXPECT_FALSE(member(member(s, "security"), "encrypted").boolean);
  // An option alone makes auto a Save As: the rebuild with the options.
  s = saved("save " + q(kThreePages) + " -o " + q(d.path / "os.pdf") + " --object-streams generate");
  EXPECT_EQ(member(s, "tier").number, 3);
  if (testshell::tool_exists("qpdf")) {
    EXPECT_NE(shell("qpdf --show-xref " + q(d.path / "os.pdf")).find("compressed"), std::string::npos);
  }
  // An owner password alone is enough to change the security, and that change cannot be written as
  // an incremental update.
  const fs::path script = d.write("sec.json", R"([{"op":"set-security","owner_password":"o"}])");
  const auto r = velotest::run_velotool("edit " + q(kThreePages) + " " + q(script) + " -o " + q(d.path / "inc.pdf") +
                                        " --save incremental 2>/dev/null");
  // Exit code 1 marks a valid request that could not be carried out, unlike the 2 for a bad
  // option, and no output file may be left behind.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(d.path / "inc.pdf"));
}

TEST(VelotoolSaveModes, TracemonkeyEncryptedAndUndone) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftotext")) GTEST_SKIP() << "qpdf or poppler absent";
  ModesDir d;
  const fs::path src = fs::path(VELO_CORPUS_DIR) / "pdfjs/tracemonkey.pdf";
  const fs::path script =
      d.write("sec.json", R"([{"op":"set-security","user_password":"u","owner_password":"o","allow_print":false}])");
  const auto r = velotest::run_velotool("edit " + q(src) + " " + q(script) + " -o " + q(d.path / "enc.pdf"));
  // This is fatal because everything below reads enc.pdf or the report of the step that made it.
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto v = velotest::parse_json(r.out);
  const auto& step_security = member(member(v, "steps").items.at(0), "security");
  // Revision 6 is the AES-256 security handler of PDF 2.0. The tool's own report is checked first,
  // then qpdf's reading of the file has to name the same revision, with AESv3 as the stream
  // method.
  EXPECT_EQ(member(step_security, "R").number, 6);
  EXPECT_TRUE(member(step_security, "requiresOpenPassword").boolean);
  EXPECT_FALSE(member(step_security, "allowPrint").boolean);
  // qpdf opens the file with the owner password, and pdftotext below uses the user password, so
  // both are shown to work.
  const std::string shown = shell("qpdf --show-encryption --password=o " + q(d.path / "enc.pdf"));
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("stream encryption method: AESv3"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
  // Without a password pdfinfo has to fail, which shows that the user password is really needed to
  // open the file.
  EXPECT_NE(std::system(("pdfinfo " + q(d.path / "enc.pdf") + " > /dev/null 2>&1").c_str()), 0);
  // Equal text from the encrypted copy and the source shows that the page content decrypts to what
  // it was.
  EXPECT_EQ(shell("pdftotext -upw u " + q(d.path / "enc.pdf") + " -"), shell("pdftotext " + q(src) + " -"));

  // The undo takes back the security step before saving, so the result must be tier 1 and not the
  // rewrite that a security change needs.
  const fs::path undo = d.write(
      "undo.json", R"([{"op":"set-security","user_password":"u","owner_password":"o"},{"op":"undo"}])");
  const auto s = saved("edit " + q(src) + " " + q(undo) + " -o " + q(d.path / "same.pdf"));
  EXPECT_EQ(member(s, "tier").number, 1);
}

TEST(VelotoolSaveModes, Rc4RemovalNeedsTheOwnerPassword) {
  VELO_REQUIRE_CORPUS();
  ModesDir d;
  // The file name holds a comma and equals signs and is used exactly as the corpus has it; q()
  // quotes it for the shell.
  const fs::path src = fs::path(VELO_CORPUS_DIR) / "qpdf/enc-R2,V1,O=master.pdf";
  const fs::path script = d.write("rm.json", R"([{"op":"set-security","encrypt":false}])");
  // No output is named, because the step itself is expected to fail. The document still opens
  // without a password: the report has a "steps" entry with its own message, so the refusal
  // concerns changing the security, not reading the file.
  auto r = velotest::run_velotool("edit " + q(src) + " " + q(script));
  EXPECT_EQ(r.exit_code, 1);
  const auto v = velotest::parse_json(r.out);
  EXPECT_EQ(member(member(v, "steps").items.at(0), "message").text,
            "the owner password is needed to change this document's security");
  // The same script passes once the owner password is given, and taking the encryption away is a
  // full rebuild.
  const auto s = saved("edit " + q(src) + " " + q(script) + " -o " + q(d.path / "plain.pdf") + " --password master");
  EXPECT_EQ(member(s, "tier").number, 3);
  if (testshell::tool_exists("qpdf")) {
    EXPECT_NE(shell("qpdf --show-encryption " + q(d.path / "plain.pdf")).find("File is not encrypted"),
              std::string::npos);
  }
}

TEST(VelotoolSaveModes, DuplicateDrawsTheSameFromBothTiers) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm absent";
  ModesDir d;
  const fs::path script = d.write("dup.json", R"([{"op":"duplicate-pages","pages":[2]}])");
  // The string ends in "-o " so that each call below adds only its output path and save mode.
  const std::string base = "edit " + q(kThreePages) + " " + q(script) + " -o ";
  EXPECT_EQ(member(saved(base + q(d.path / "inc.pdf") + " --save incremental"), "tier").number, 2);
  EXPECT_EQ(member(saved(base + q(d.path / "full.pdf") + " --save full"), "tier").number, 3);
  // Each page is compared across the two files, page 2 of inc with page 2 of full and then page 3
  // likewise; the pages are not compared with each other.
  for (const char* page : {"2", "3"}) {
    for (const char* name : {"inc", "full"}) {
      // With -singlefile, pdftoppm adds no page number to the name, so the results are inc.ppm and
      // full.ppm, and page 3 overwrites the images of page 2.
      shell("pdftoppm -r 40 -f " + std::string(page) + " -l " + page + " -singlefile " + q(d.path / (std::string(name) + ".pdf")) +
            " " + q(d.path / name));
    }
    const std::string a = slurp(d.path / "inc.ppm"), b = slurp(d.path / "full.ppm");
    // Two empty images would compare equal, so an empty one is ruled out before the comparison.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "page " << page;
  }
}

TEST(VelotoolSaveModes, DeletedPageLeavesNoTrace) {
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf absent";
  ModesDir d;
  const std::string font = "<< /Font << /F1 9 0 R >> >>";
  // Objects are numbered by their place in the list: 1 is the catalog, 2 the page tree, 3 to 5 the
  // pages, 6 to 8 their contents, 9 the font, 10 the outline and 11 its only entry. Page 2 is thus
  // object 4 with its text in object 7. The bookmark in object 11 also points at object 4, a
  // second path by which the deleted page could stay reachable.
  const fs::path src = d.write(
      "three.pdf",
      testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>",
                         "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources " + font + " /Contents 6 0 R >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources " + font + " /Contents 7 0 R >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources " + font + " /Contents 8 0 R >>",
                         testpdf::stream_obj("", "BT /F1 12 Tf 20 100 Td (Alpha) Tj ET"),
                         testpdf::stream_obj("", "BT /F1 12 Tf 20 100 Td (Xylophonist) Tj ET"),
                         testpdf::stream_obj("", "BT /F1 12 Tf 20 100 Td (Charlie) Tj ET"),
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                         "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
                         "<< /Title (Two) /Parent 10 0 R /Dest [ 4 0 R /Fit ] >>"}));
  const fs::path script = d.write("del.json", R"([{"op":"delete-pages","pages":[2]}])");
  // No save mode is given, so tier 3 here is the tool's own choice, explained by the last note.
  const auto s = saved("edit " + q(src) + " " + q(script) + " -o " + q(d.path / "out.pdf"));
  EXPECT_EQ(member(s, "tier").number, 3);
  const auto& notes = member(s, "notes").items;
  // back() on an empty vector is undefined behaviour, so this has to stop the test.
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().text,
            "page deletion forced the full rewrite: an incremental update would keep the deleted pages in the file");
  // The qdf form uncompresses the streams and object streams are turned off, so page text can be
  // found by a plain search. Finding "Charlie" shows that the search works, which gives the
  // absence of "Xylophonist" its meaning.
  const std::string qdf = shell("qpdf --qdf --object-streams=disable " + q(d.path / "out.pdf") + " -");
  EXPECT_EQ(qdf.find("Xylophonist"), std::string::npos);
  EXPECT_NE(qdf.find("Charlie"), std::string::npos);
}

TEST(VelotoolSaveModes, SignedFileStaysValidUnlessRewritten) {
  if (!testshell::tool_exists("openssl") || !testshell::tool_exists("pdfsig")) GTEST_SKIP() << "openssl or pdfsig absent";
  ModesDir d;
  const fs::path src = d.path / "signed.pdf";
  ASSERT_EQ(std::system(("python3 '" + std::string(VELO_SOURCE_DIR) + "/tests/edit/save/fixtures/make_signed.py' " +
                         q(src))
                            .c_str()),
            0);
  const fs::path script = d.write("rot.json", R"([{"op":"rotate-pages","pages":[1],"degrees":90}])");
  // The automatic mode has to choose the incremental save here. It appends after the signed bytes
  // and leaves them as they were, so the signature still verifies.
  auto s = saved("edit " + q(src) + " " + q(script) + " -o " + q(d.path / "auto.pdf"));
  EXPECT_EQ(member(s, "tier").number, 2);
  EXPECT_EQ(member(s, "signatures_invalidated").number, 0);
  // The -nocert option leaves out certificate validation, so the result rests on the signed bytes
  // and not on who issued the certificate.
  EXPECT_NE(shell("pdfsig -nocert " + q(d.path / "auto.pdf") + " 2>&1").find("Signature is Valid."), std::string::npos);
  s = saved("edit " + q(src) + " " + q(script) + " -o " + q(d.path / "full.pdf") + " --save full");
  EXPECT_EQ(member(s, "tier").number, 3);
  // The full rewrite does not keep the signed byte range, so the tool must count the one signature
  // as invalidated and pdfsig must no longer call it valid.
  EXPECT_EQ(member(s, "signatures_invalidated").number, 1);
  EXPECT_EQ(shell("pdfsig -nocert " + q(d.path / "full.pdf") + " 2>&1").find("Signature is Valid."), std::string::npos);
}

}  // namespace
