// velotool's note, text-box, stamp, sound and restyling steps on real files, checked against
// mutool, qpdf, pdffonts and pdftoppm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/annots_util.h"

namespace {

using namespace annottest;

// Each test hands velotool a JSON list of edit steps and checks what comes of it. The corpus tests
// save to one out.pdf in a temporary directory and read it back with outside programs, so whatever
// a later check needs from a save has to be read before the next edit_and_save replaces it. Object
// numbers join the two sides: step_object takes the number a step reports, and that number goes
// into mutool and qpdf queries on the saved file. The last test looks only at the report and exit
// code of a script whose steps are mostly turned down.
const std::string kTone = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/tone.wav";

// Adds pdffonts to what tools_present looks for, because the embedding check of the text box test
// reads its table.
bool all_tools() { return tools_present() && testshell::tool_exists("pdffonts"); }

// The rectangle velotool lists for object `number` on page 1.
std::array<double, 4> listed_rect(const std::string& file, int number) {
  // The parsed listing needs a name of its own: the loop walks references into it, so it has to
  // live until the return.
  const JsonValue listing = annots(file);
  for (const JsonValue& a : member(listing, "annotations").items)
    if (member(a, "object").number == number) {
      // An entry that matches must list four numbers, as they are read by index without a size
      // check.
      const JsonValue& r = member(a, "rect");
      return {r.items[0].number, r.items[1].number, r.items[2].number, r.items[3].number};
    }
  // ADD_FAILURE marks the test failed without leaving it, which a function that returns a value
  // needs. The caller then goes on with a rectangle of four zeros.
  ADD_FAILURE() << "no annotation " << number << " in " << file;
  return {};
}

// Here k counts from 0 in script order and has to be below the number of steps reported. Steps
// such as undo take a place too.
std::string step_message(const JsonValue& result, size_t k) {
  return member(member(result, "steps").items[k], "message").text;
}

// JSON numbers are held as floating point, so the object number is cast back to an int before it
// is compared or put into a query.
int step_object(const JsonValue& result, size_t k) {
  return static_cast<int>(member(member(result, "steps").items[k], "object").number);
}

// Standard error is merged into the captured text because the search for "WARNING" has to see it,
// and the same text explains a failure. Status starts at -1, so it can't pass for success unless
// capture sets it.
void expect_clean_check(const std::string& file) {
  int status = -1;
  const std::string check = capture("qpdf --check " + q(file) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

// The data chunk of a canonical WAV file.
std::string wav_samples(const std::string& wav) {
  // The first 12 bytes are "RIFF", a length and "WAVE". After them come chunks of a 4-byte name, a
  // 4-byte length and the data; the loop runs while a whole chunk header still fits.
  for (size_t at = 12; at + 8 <= wav.size();) {
    // The length is little-endian: bytes 20 03 00 00 (hex) give 0x320, or 800. Going through
    // unsigned char keeps bytes from 0x80 up from turning negative, and the top byte is widened
    // first so that the shift by 24 can't reach an int's sign bit.
    const uint32_t size = static_cast<unsigned char>(wav[at + 4]) | static_cast<unsigned char>(wav[at + 5]) << 8 |
                          static_cast<unsigned char>(wav[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(wav[at + 7])) << 24;
    // If the stated size runs past the end of the file, substr returns what is there.
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    // Chunks start on even offsets, so odd data is followed by a pad byte: a chunk of 5 bytes
    // moves the position by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  // A file with no data chunk gives an empty string, which the size assertion in the sound test
  // catches.
  return "";
}

}  // namespace

// Three runs start from the same input: a built-in font beside a refused box, one embedded font
// shared by two boxes, and that font made again after undo.
TEST(VelotoolAnnots2, TextBoxesOnTracemonkey) {
  VELO_REQUIRE_CORPUS();
  if (!all_tools()) GTEST_SKIP() << "mutool, qpdf, pdftoppm, pdftotext or pdffonts is not installed";
  const std::string input = pdfjs("tracemonkey.pdf");
  const std::string dir = testshell::temp_dir("velo-annots2");
  const std::string out = dir + "/out.pdf";
  // The characters of the first text all exist in WinAnsiEncoding, the euro sign and ellipsis
  // included, while the arrow of the second does not. The trailing 1 goes with a script in which a
  // step is refused; the accepted box is saved all the same.
  JsonValue result = edit_and_save(input, dir, R"([
      {"op":"add-text-box","page":1,"rect":[300,400,500,460],"text":"Grüße € …","size":14,"color":"#0000ff",
       "family":"Helvetica"},
      {"op":"add-text-box","page":1,"rect":[300,200,500,260],"text":"a → b"}])",
                                   out, 1);
  // The second step gives no family, so the Helvetica in this message is the one used by default.
  EXPECT_EQ(step_message(result, 1),
            "pdf: the text box font (Helvetica) cannot write '→' — the character is outside its encoding");
  EXPECT_EQ(saved_tier(result), 2);
  expect_clean_check(out);
  // A single line of output also shows that the refused box left no annotation behind.
  EXPECT_EQ(mutool_show(out, "pages/1/Annots/*/Subtype"), "/FreeText\n");
  expect_pixels_only_inside(input, out, {listed_rect(out, step_object(result, 0))}, dir, 20);

  // An installed family is embedded once for both boxes; after both are undone a new box mints
  // the font again.
  if (testshell::capture("fc-list 'DejaVu Sans' family").find("DejaVu Sans") == std::string::npos)
    GTEST_SKIP() << "DejaVu Sans is not installed";
  result = edit_and_save(input, dir, R"([
      {"op":"add-text-box","page":1,"rect":[300,400,500,460],"text":"Grüße","family":"DejaVu Sans"},
      {"op":"add-text-box","page":1,"rect":[300,300,500,360],"text":"zwei","family":"DejaVu Sans"}])",
                         out);
  // Both boxes name one font object.
  const std::string dr = mutool_show(out, "pages/1/Annots/*/DR");
  // The number comes from the first box's resources and then builds the expected text for both, so
  // a second copy of the font would fail the comparison.
  const std::vector<int> fonts = {static_cast<int>(numbers_in(dr)[0])};
  EXPECT_EQ(dr, "<</Font<</DejaVuSans " + std::to_string(fonts[0]) + " 0 R>>>>\n<</Font<</DejaVuSans " +
                    std::to_string(fonts[0]) + " 0 R>>>>\n");
  const std::string listing = capture("pdffonts -f 1 -l 1 " + q(out) + " 2>/dev/null");
  // The space after the name keeps longer names, such as one ending in "-Bold", from matching.
  const size_t line = listing.find("DejaVuSans ");
  ASSERT_NE(line, std::string::npos) << listing;
  // The row is cut at its line end so that the checks on it can't be met by another font's row.
  const std::string row = listing.substr(line, listing.find('\n', line) - line);
  EXPECT_NE(row.find("TrueType"), std::string::npos) << row;
  EXPECT_NE(row.find("WinAnsi"), std::string::npos) << row;
  EXPECT_NE(row.find(" yes "), std::string::npos) << row;  // embedded
  expect_clean_check(out);

  result = edit_and_save(input, dir, R"([
      {"op":"add-text-box","page":1,"rect":[300,400,500,460],"text":"eins","family":"DejaVu Sans"},
      {"op":"add-text-box","page":1,"rect":[300,300,500,360],"text":"zwei","family":"DejaVu Sans"},
      {"op":"undo"},{"op":"undo"},
      {"op":"add-text-box","page":1,"rect":[300,200,500,260],"text":"drei","family":"DejaVu Sans"}])",
                         out);
  // The third box is at index 4 because the two undo steps hold 2 and 3.
  const int first = step_object(result, 0), third = step_object(result, 4);
  // New objects are numbered in the order listed at the end of this line, so the annotation comes
  // two after its font. The font number is from the previous run, which works because both runs
  // start from the same input and add the same kind of box first.
  EXPECT_EQ(first, fonts[0] + 2);  // program, descriptor, font, appearance, annotation
  EXPECT_EQ(trim(mutool_show(out, "pages/1/Annots/*/DR")),
            "<</Font<</DejaVuSans " + std::to_string(third - 2) + " 0 R>>>>");
  // If the undone font was n, the first annotation was n + 2, and the new font has to lie above
  // that. So it is a fresh object and not a reference to the undone one.
  EXPECT_GT(third - 2, first);
  // Reading the subtype shows that the reference leads to a font actually present in the file.
  EXPECT_EQ(trim(mutool_show(out, std::to_string(third - 2) + "/Subtype")), "/TrueType");
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnots2, NotesWithPopups) {
  VELO_REQUIRE_CORPUS();
  if (!all_tools()) GTEST_SKIP() << "mutool, qpdf, pdftoppm, pdftotext or pdffonts is not installed";
  const std::string dir = testshell::temp_dir("velo-annots2");
  const std::string out = dir + "/out.pdf";
  const std::string input = pdfjs("tracemonkey.pdf");
  JsonValue result = edit_and_save(input, dir,
                                   R"([{"op":"add-note","page":1,"rect":[50,700,70,720],"contents":"Hallo",
                                        "author":"Ann","open":true}])",
                                   out);
  // The order matters below: the note is entry 1 of the page's list and its popup is entry 2.
  EXPECT_EQ(mutool_show(out, "pages/1/Annots/*/Subtype"), "/Text\n/Popup\n");
  // mutool counts array elements from 1.
  const std::vector<int> refs_added = refs_in(mutool_show(out, "pages/1/Annots"));
  ASSERT_EQ(refs_added.size(), 2u);
  // A reference prints as "number generation R", so the first number found is the object the note
  // names as its popup.
  EXPECT_EQ(numbers_in(mutool_show(out, "pages/1/Annots/1/Popup"))[0], refs_added[1]);
  EXPECT_NE(mutool_show(out, "pages/1/Annots/1/M").find("(D:"), std::string::npos);  // dated now
  expect_clean_check(out);
  // "@1" stands for the annotation made by step 1 of the same script, counted from 1, since its
  // object number is not known when the script is written.
  result = edit_and_save(input, dir,
                         R"([{"op":"add-note","page":1,"rect":[50,700,70,720],"contents":"Hallo"},
                             {"op":"delete-annot","page":1,"annot":"@1"}])",
                         out);
  // Deleting the note has to take its popup along, or one reference would remain here.
  EXPECT_TRUE(refs_in(mutool_show(out, "pages/1/Annots")).empty()) << mutool_show(out, "pages/1/Annots");

  // The red stored note of pr7352.pdf: its replacement keeps rectangle, author and colour; the
  // stored note and its popup leave the page.
  const std::string pr = pdfjs("pr7352.pdf");
  // The script and the later comparisons name object 6 directly, so the stored file is first held
  // to the numbers they rely on.
  ASSERT_EQ(refs_in(mutool_show(pr, "pages/1/Annots")), (std::vector<int>{6, 7}));
  result = edit_and_save(pr, dir, R"([{"op":"edit-note","page":1,"annot":6,"contents":"edited"}])", out);
  // The number reported is that of the note after the edit, and it must stand first in the page's
  // list, where the stored note stood.
  const int note = step_object(result, 0);
  const std::vector<int> refs = refs_in(mutool_show(out, "pages/1/Annots"));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], note);
  // Rectangles are compared as numbers, so a different way of writing the same value does no harm.
  EXPECT_EQ(numbers_in(mutool_show(out, std::to_string(note) + "/Rect")), numbers_in(mutool_show(pr, "6/Rect")));
  EXPECT_EQ(numbers_in(mutool_show(out, std::to_string(note) + "/C")), (std::vector<double>{1, 0, 0}));
  const JsonValue listed = member(annots(out), "annotations");
  ASSERT_EQ(listed.items.size(), 2u);  // the note, then its popup
  // The step sent contents alone, so this author has to come from the stored note.
  EXPECT_EQ(member(listed.items[0], "author").text, "Popup annotation");
  EXPECT_EQ(member(listed.items[0], "contents").text, "edited");
  EXPECT_EQ(member(listed.items[1], "subtype").text, "/Popup");
  expect_clean_check(out);
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnots2, SoundAndStamp) {
  VELO_REQUIRE_CORPUS();
  if (!all_tools()) GTEST_SKIP() << "mutool, qpdf, pdftoppm, pdftotext or pdffonts is not installed";
  std::string wav;
  ASSERT_TRUE(testshell::read_file(kTone, &wav));
  const std::string samples = wav_samples(wav);
  // At 16 bits and one channel, as the step below states, 800 bytes are 400 samples, or 0.05
  // seconds at a rate of 8000.
  ASSERT_EQ(samples.size(), 800u);
  const std::string dir = testshell::temp_dir("velo-annots2");
  const std::string out = dir + "/out.pdf";
  const std::string input = pdfjs("tracemonkey.pdf");
  // The raw string is broken off to let the encoded samples in; base64 uses no character that JSON
  // would need escaped.
  JsonValue result = edit_and_save(input, dir,
                                   R"([{"op":"add-sound","page":1,"rect":[40,40,60,60],"samples_base64":")" +
                                       velowin::base64_encode(samples) +
                                       R"(","rate":8000,"channels":1,"bits":16,"encoding":"/Signed","author":"Rec"}])",
                                   out);
  expect_clean_check(out);
  const std::string sound = trim(mutool_show(out, "pages/1/Annots/1/Sound"));
  const int number = static_cast<int>(numbers_in(sound)[0]);
  EXPECT_EQ(trim(mutool_show(out, std::to_string(number) + "/R")), "8000");
  EXPECT_EQ(trim(mutool_show(out, std::to_string(number) + "/C")), "1");
  EXPECT_EQ(trim(mutool_show(out, std::to_string(number) + "/B")), "16");
  EXPECT_EQ(trim(mutool_show(out, std::to_string(number) + "/E")), "/Signed");
  // The save compresses the stream it writes; decoded, it holds the samples as recorded.
  EXPECT_EQ(capture("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data " + q(out)), samples);

  // A stamp in German draws inside its rectangle, in Helvetica-Bold over WinAnsiEncoding.
  result = edit_and_save(input, dir,
                         R"([{"op":"add-stamp","page":1,"rect":[300,600,450,638],"label":"Geprüft",
                              "color":"#008800"},
                             {"op":"add-stamp","page":1,"rect":[300,500,450,538],"label":"→"}])",
                         out, 1);
  EXPECT_EQ(step_message(result, 1), "pdf: the stamp label cannot write '→'");
  EXPECT_EQ(trim(mutool_show(out, "pages/1/Annots/1/AP/N/Resources/Font/F1/Encoding")), "/WinAnsiEncoding");
  // The appearance dictionary prints as a reference under /N, so its first number is the stream
  // that draws the stamp.
  const int stamp_ap = static_cast<int>(numbers_in(mutool_show(out, "pages/1/Annots/1/AP"))[0]);
  // The label is drawn in capitals, with Ü as the single byte DC of WinAnsiEncoding. The literal
  // is split after \xDC because the F that follows is a hex digit and would be read as part of the
  // escape.
  EXPECT_NE(capture("qpdf --show-object=" + std::to_string(stamp_ap) + " --filtered-stream-data " + q(out))
                .find("(GEPR\xDC"
                      "FT) Tj"),
            std::string::npos);
  expect_pixels_only_inside(input, out, {listed_rect(out, step_object(result, 0))}, dir, 20);
  testshell::remove_dir(dir);
}

TEST(VelotoolAnnots2, RestyleStoredSquareAndRecolourHighlight) {
  VELO_REQUIRE_CORPUS();
  if (!all_tools()) GTEST_SKIP() << "mutool, qpdf, pdftoppm, pdftotext or pdffonts is not installed";
  const std::string dir = testshell::temp_dir("velo-annots2");
  const std::string out = dir + "/out.pdf";
  const std::string input = pdfjs("annotation-square-circle.pdf");
  JsonValue result = edit_and_save(
      input, dir, R"([{"op":"restyle-annot","page":1,"annot":24,"stroke":"#00ff00","width":4,"dash":[4,2]}])", out);
  EXPECT_EQ(saved_tier(result), 2);
  // Unlike edit-note on a stored note, restyling keeps object 24 itself, and so the page's
  // annotation list must read the same before and after.
  EXPECT_EQ(step_object(result, 0), 24);
  EXPECT_EQ(mutool_show(out, "pages/1/Annots"), mutool_show(input, "pages/1/Annots"));
  EXPECT_EQ(numbers_in(mutool_show(out, "24/C")), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(mutool_show(out, "24/BS/W"), "4\n");
  EXPECT_EQ(numbers_in(mutool_show(out, "24/BS/D")), (std::vector<double>{4, 2}));
  const std::string ap = trim(mutool_show(out, "24/AP/N"));
  // The dictionary's new colour and width don't change what is drawn while an appearance stream is
  // present, so the reference must lead to a new stream.
  EXPECT_NE(ap, trim(mutool_show(input, "24/AP/N")));
  // The text before the first space is the object number; a non-empty subtype shows the object
  // exists.
  EXPECT_NE(mutool_show(out, ap.substr(0, ap.find(' ')) + "/Subtype"), "");
  // Green pixels inside its rectangle.
  const std::vector<double> rect = numbers_in(mutool_show(out, "24/Rect"));
  ASSERT_EQ(rect.size(), 4u);
  const Ppm after = render_page1(out, dir, "after");
  // Stops here if nothing was rendered, as the loops would then count no pixels and say little
  // about why.
  ASSERT_GT(after.width, 0);
  int green = 0;
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      // Takes the pixel's centre and turns y over, since image rows run down and PDF coordinates
      // run up. At one pixel per point and a height of 792, row 0 is at 791.5.
      const double px = x + 0.5, py = after.height - (y + 0.5);
      if (px < rect[0] || px > rect[2] || py < rect[1] || py > rect[3]) continue;
      // Pixels are stored row by row in three bytes: at width 612, x = 2 and y = 1 start at (612 +
      // 2) * 3 = 1842.
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(after.width) + static_cast<size_t>(x)) * 3;
      const auto c = [&](size_t k) { return static_cast<unsigned char>(after.rgb[i + k]); };
      // The limits leave room for blended edge pixels around the pure 0, 255, 0 that was asked
      // for.
      if (c(1) > 200 && c(0) < 80 && c(2) < 80) ++green;
    }
  EXPECT_GT(green, 200);
  result = edit_and_save(input, dir, R"([{"op":"restyle-annot","page":1,"annot":24,"stroke":"#00ff00"},{"op":"undo"}])",
                         out);
  // With its one edit undone the save reports tier 1, not the 2 seen above, and the output is the
  // input byte for byte.
  EXPECT_EQ(saved_tier(result), 1);
  EXPECT_TRUE(same_file(out, input));

  const std::string highlight = pdfjs("highlight_popup.pdf");
  result = edit_and_save(highlight, dir, R"([{"op":"recolor-markup","page":1,"annot":24,"color":"#0000ff"}])", out);
  EXPECT_EQ(step_object(result, 0), 24);
  EXPECT_EQ(numbers_in(mutool_show(out, "24/C")), (std::vector<double>{0, 0, 1}));
  // A new colour must not move the markup, so its geometry is compared as printed text.
  EXPECT_EQ(mutool_show(out, "24/QuadPoints"), mutool_show(highlight, "24/QuadPoints"));
  EXPECT_EQ(mutool_show(out, "24/Rect"), mutool_show(highlight, "24/Rect"));
  expect_pixels_only_inside(highlight, out, {listed_rect(out, 24)}, dir, 20);
  testshell::remove_dir(dir);
}

// Needs neither the corpus nor the outside tools, as the fixture is in the source tree and
// velotool's report is all that is read.
TEST(VelotoolAnnots2, StepArguments) {
  const std::string dir = testshell::temp_dir("velo-annots2");
  const std::string direct = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/annots-direct.pdf";
  const std::string script = write_script(dir, R"([
      {"op":"add-text-box","page":1,"rect":[10,10,100,40],"text":"x","align":"middle"},
      {"op":"add-text-box","page":1,"rect":[10,10,100,40],"text":"x","family":"No Such Family Anywhere"},
      {"op":"add-sound","page":1,"rect":[0,0,20,20],"samples_base64":"not base64!","rate":8000,"channels":1,"bits":8},
      {"op":"add-sound","page":1,"rect":[0,0,20,20],"samples_base64":"AAAA","rate":8000,"channels":1,"bits":8,
       "encoding":"/Other"},
      {"op":"restyle-annot","page":1,"annot":8,"interior":"none","opacity":2},
      {"op":"note-color","page":1,"annot":8,"color":"#ff0000"},
      {"op":"add-note","page":1,"rect":[10,10,30,30]},
      {"op":"note-color","page":1,"annot":"@7","color":"#ff0000"},
      {"op":"edit-note","page":1,"annot":"@7","open":true},
      {"op":"edit-text-box","page":1,"annot":"@7","text":"y"}])");
  // One script covers all cases because a failed step doesn't stop the ones after it: ten results
  // come back, and the exit code is still 1.
  auto r = velotest::run_velotool("edit " + q(direct) + " " + q(script));
  EXPECT_EQ(r.exit_code, 1);
  const JsonValue steps = member(parse_json(r.out), "steps");
  ASSERT_EQ(steps.items.size(), 10u);
  const auto code = [&](size_t k) { return member(steps.items[k], "code").text; };
  // "bad-step" answers an argument that can't be understood, here an unknown alignment; "refused"
  // below answers one that is well formed but can't be carried out.
  EXPECT_EQ(code(0), "bad-step");
  EXPECT_EQ(code(1), "refused");
  EXPECT_NE(member(steps.items[1], "message").text.find("'No Such Family Anywhere' cannot be used in a text box"),
            std::string::npos);
  EXPECT_EQ(code(2), "bad-step");
  EXPECT_EQ(code(3), "bad-step");
  EXPECT_EQ(member(steps.items[4], "message").text, "pdf: markup opacity is outside 0..1");
  // Object 8 is there, as the restyle before got as far as its opacity, but it is not a note that
  // this step can colour.
  EXPECT_EQ(code(5), "no-annot");
  // Index 7 is the eighth step, whose "@7" names the note added by the step before it.
  EXPECT_EQ(member(steps.items[7], "label").text, "Note Colour");
  EXPECT_EQ(member(steps.items[8], "label").text, "Edit Note");
  // The note from step 7 exists, but a text box step doesn't accept it.
  EXPECT_EQ(code(9), "no-annot");
  testshell::remove_dir(dir);
}
