// The working host's form families: the no-document answers, the records converted from the
// document's (fields, spots, the fill outcome), fields found and filled on a real form with
// qpdf reading the saved values, fill spots, and pictures and graphics placed on a page with
// poppler's image list as referee.
#include <algorithm>
#include <cmath>

#include <zlib.h>

#include "host/host_annotations.h"
#include "common/corpus.h"
#include "common/signature_form.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "host_fixture.h"
#include "velotool_run.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// Nothing is opened on this host, so each query has to answer with its own kind of empty: an empty
// string, a record with found or valid 0, an empty list or false.
TEST(HostFormsNoDocument, EverySlotGivesItsEmptyAnswer) {
  VeloDocumentHost host;
  EXPECT_EQ(host.forms_json(), "");
  for (const DocumentHost::FormFieldInfo& f : {host.form_field_at_point(10, 10), host.form_field_named("a")}) {
    EXPECT_EQ(f.found, 0);
    // found is the member to test for an empty record. max_length reads -1 there, not 0, so a
    // record can't be told empty by looking for zeros.
    EXPECT_EQ(f.max_length, -1);
  }
  EXPECT_TRUE(host.form_field_tab_order(0).empty());
  EXPECT_TRUE(host.detect_fill_spots(0, 0, 1000, 1000).empty());
  EXPECT_EQ(host.fill_spot_at_point(10, 10).valid, 0);
  // The strings hold just the opening marks of a JPEG and of a PDF. No whole picture is needed,
  // since a refusal is the expected answer.
  EXPECT_FALSE(host.place_image("\xff\xd8", 0, 0, 0, 10, 10));
  EXPECT_FALSE(host.place_graphic("%PDF", 0, 0, 0, 10, 10));
  velo::FormFieldInfo field;
  field.name = "a";
  // The five calls take different arguments, so each is wrapped to one signature, and the loop can
  // put the same two questions to all of them.
  const std::function<bool(std::string*)> fills[] = {
      [&](std::string* e) { return host.fill_text_field("a", "b", e); },
      [&](std::string* e) { return host.set_checkbox(field, e); },
      [&](std::string* e) { return host.select_radio_button(field, 0, e); },
      [&](std::string* e) { return host.select_list_option(field, 1, 1, 0, e); },
      [&](std::string* e) { return host.push_button(field, e); },
  };
  for (const auto& fill : fills) {
    std::string err;
    EXPECT_FALSE(fill(&err));
    EXPECT_EQ(err, "No document is open.");
    // The error pointer may be null: the refusal is the same and no text is written.
    EXPECT_FALSE(fill(nullptr));
  }
}

TEST(HostFormsConversions, RecordsCarryEveryMember) {
  velo::FormFieldInfo field;
  // A default velo::FormFieldInfo counts as not found, and the conversion then gives the empty
  // record with max_length -1.
  EXPECT_EQ(veloui::to_form_field_info(field).found, 0) << "not found gives the empty record";
  EXPECT_EQ(veloui::to_form_field_info(field).max_length, -1);
  // The values are given by position, so this line depends on the order of the members of
  // velo::FormFieldInfo. Moving or inserting a member there means changing it here too, and two
  // members of one type can swap without a compile error.
  field = {"a.b", "text", "v", true, "", velo::Rect{1, 2, 3, 4}, 2, true, true, 2, 40, "", false, 3, true};
  const DocumentHost::FormFieldInfo info = veloui::to_form_field_info(field);
  EXPECT_EQ(info.found, 1);
  EXPECT_EQ(info.name, "a.b");
  EXPECT_EQ(info.rect.height, 4);
  EXPECT_EQ(info.page, 2);
  EXPECT_TRUE(info.multiline && info.do_not_scroll);
  EXPECT_EQ(info.alignment, 2);
  EXPECT_EQ(info.max_length, 40);
  EXPECT_EQ(info.widget, 3u);
  // The way back matters as much as the way out: the tests on real forms look a field up through
  // the host, convert the record with to_document_field and hand it to set_checkbox,
  // select_radio_button, select_list_option or push_button.
  const velo::FormFieldInfo back = veloui::to_document_field(info);
  EXPECT_TRUE(back.found);
  EXPECT_EQ(back.name, "a.b");
  EXPECT_EQ(back.maxLength, 40);
  EXPECT_EQ(back.widget, 3u);

  velo::SigSpot spot;
  spot.canvasRect = {10, 20, 30, 40};
  spot.pageRect = {1, 2, 3, 4};
  spot.page = 4;
  spot.source = "VisualLabel";
  spot.kind = "rule-right";
  spot.label = "Signature:";
  spot.tooltip = "Sign here";
  spot.initials = true;
  spot.confidence = 70;
  spot.hasDate = true;
  // Only the page rectangle of the date is set and the canvas one is left absent, so one spot
  // checks both outcomes: height 8 is carried over, and the absent rectangle becomes zeros.
  spot.datePageRect = velo::Rect{5, 6, 7, 8};
  DocumentHost::FillSpot s = veloui::to_fill_spot(spot);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.page, 4);
  EXPECT_EQ(s.canvas_rect.y, 20);
  EXPECT_EQ(s.kind, "rule-right");
  EXPECT_EQ(s.label, "Signature:");
  EXPECT_EQ(s.tooltip, "") << "the tooltip never travels";
  EXPECT_TRUE(s.initials);
  EXPECT_EQ(s.confidence, 70);
  EXPECT_EQ(s.date_canvas_rect.width, 0) << "an absent rectangle is zeros";
  EXPECT_EQ(s.date_page_rect.height, 8);
  // The low 32 bits of 2^40 are all zero, so a plain narrowing would turn this page into 0, which
  // is a real page. The conversion has to give -1 instead.
  spot.page = std::uint64_t(1) << 40;
  EXPECT_EQ(veloui::to_fill_spot(spot).page, -1) << "a page beyond 32 bits names none";
}

// form_fill_outcome hands back ok as it came and writes the text on failure only. The text is the
// error's message, then a blank line and the details when there are some. The hint is left out,
// and an error without a message gives the fallback sentence.
TEST(HostFormsConversions, FillOutcomeTakesTheErrorsTextOrTheFallback) {
  struct Case {
    bool ok;
    velo::Error error;
    const char* err;
  };
  const Case cases[] = {
      {true, velo::Error(1, "ignored", "", ""), "untouched"},
      {false, velo::Error(), "the document refused the change"},
      {false, velo::Error(958, "The field is read-only.", "", ""), "The field is read-only."},
      {false, velo::Error(958, "Too long.", "The field takes 4 characters.", "hint"),
       "Too long.\n\nThe field takes 4 characters."},
  };
  for (const Case& c : cases) {
    // The text is seeded so that a write on success would show: the first case carries the message
    // "ignored", yet must leave "untouched" in place.
    std::string err = "untouched";
    EXPECT_EQ(veloui::form_fill_outcome(c.ok, c.error, &err), c.ok);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(veloui::form_fill_outcome(c.ok, c.error, nullptr), c.ok);
  }
}

// qpdf's reading of a form: full name -> value.
std::map<std::string, std::string> qpdf_values(const std::string& path) {
  std::map<std::string, std::string> out;
  velowin::JsonValue root;
  // Output that doesn't parse, as when qpdf fails, gives an empty map. The callers read it with
  // at(), which throws on a missing name, so the test fails instead of comparing against a blank.
  if (!velowin::json_parse(testshell::capture("qpdf --json --json-key=acroform '" + path + "'"), &root, nullptr))
    return out;
  const velowin::JsonValue* form = velowin::json_find_member(root, "acroform");
  const velowin::JsonValue* fields = form ? velowin::json_find_member(*form, "fields") : nullptr;
  if (!fields) return out;
  for (const velowin::JsonValue& f : fields->items) {
    const velowin::JsonValue* v = velowin::json_find_member(f, "value");
    // A value that isn't a JSON string, such as null for an unfilled field, is recorded as an
    // empty string.
    std::string value = v && v->is_string() ? v->text : "";
    // qpdf can mark text strings with "u:" while names keep their slash, so "u:Zoe" becomes "Zoe"
    // and "/Yes" stays as it is.
    if (value.compare(0, 2, "u:") == 0) value.erase(0, 2);
    // Entries sharing a full name fall on one key, and the last one read stays.
    out[velowin::json_find_member(f, "fullname")->text] = value;
  }
  return out;
}

class HostForms : public HostTest {
 protected:
  // The host's jobs have to end before the base class removes the temporary folder, because they
  // may still be using the file opened from it. The base drains the queue only once and doesn't
  // wait for jobs.
  void TearDown() override {
    hosttest::settle(host);
    HostTest::TearDown();
  }
  // GoogleTest builds a new fixture object for each test, so no document, undo step or job passes
  // from one test to the next.
  VeloDocumentHost host;
};

TEST_F(HostForms, FieldsAreFoundAndFilledAsQpdfReadsThem) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string err;
  // The form is copied into the temporary folder and opened there, so the corpus file itself stays
  // as it was.
  const std::string path = file("form.pdf", hosttest::read_bytes(testcorpus::corpus_path("qpdf/sample-form.pdf")));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  EXPECT_NE(host.forms_json().find("\"acroForm\":true"), std::string::npos);

  const DocumentHost::FormFieldInfo given = host.form_field_named("Given Name Text Box");
  ASSERT_EQ(given.found, 1);
  EXPECT_EQ(given.kind, "text");
  EXPECT_EQ(given.value, "ABC");
  // The field record counts pages from 1, whereas form_field_tab_order takes them from 0: asked
  // below for page 0, it lists this same field.
  EXPECT_EQ(given.page, 1);
  // The rectangle from the lookup by name is in the coordinates the lookup by point takes, so its
  // middle has to lead back to the same field.
  const DocumentHost::FormFieldInfo hit =
      host.form_field_at_point(given.rect.x + given.rect.width / 2, given.rect.y + given.rect.height / 2);
  EXPECT_EQ(hit.found, 1);
  EXPECT_EQ(hit.name, "Given Name Text Box");
  const DocumentHost::FormFieldInfo outside = host.form_field_at_point(-5000, -5000);
  EXPECT_EQ(outside.found, 0);
  EXPECT_EQ(outside.max_length, -1);
  EXPECT_EQ(host.form_field_named("No Such Field").found, 0);
  const std::vector<std::string> order = host.form_field_tab_order(0);
  EXPECT_NE(std::find(order.begin(), order.end(), "Given Name Text Box"), order.end());
  EXPECT_TRUE(host.form_field_tab_order(3).empty());

  EXPECT_TRUE(host.fill_text_field("Given Name Text Box", "Zoe", &err)) << err;
  // A successful fill leaves the text alone, so it is cleared to make sure that what is read next
  // was written by the refused call.
  err.clear();
  EXPECT_FALSE(host.fill_text_field("", "x", &err));
  EXPECT_EQ(err, "the document refused the change");
  const DocumentHost::FormFieldInfo box = host.form_field_named("Language 1 Check Box");
  ASSERT_EQ(box.found, 1);
  EXPECT_FALSE(box.checked);
  EXPECT_TRUE(host.set_checkbox(veloui::to_document_field(box), &err)) << err;
  // box is a snapshot from before the change and still says unchecked, so the new state has to be
  // looked up again.
  EXPECT_TRUE(host.form_field_named("Language 1 Check Box").checked);
  err.clear();
  EXPECT_FALSE(host.set_checkbox(velo::FormFieldInfo{}, &err)) << "an empty name is refused without a message";
  EXPECT_EQ(err, "the document refused the change");

  const std::string out = dir + "/filled.pdf";
  ASSERT_TRUE(host.save_as(out).ok);
  const auto values = qpdf_values(out);
  EXPECT_EQ(values.at("Given Name Text Box"), "Zoe");
  EXPECT_EQ(values.at("Language 1 Check Box"), "/Yes");
  // This field wasn't filled, so its old value shows that the other changes left it alone.
  EXPECT_EQ(values.at("Family Name Text Box"), "DEF");
  // qpdf --check exits with 0 only when it finds neither errors nor warnings.
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(HostForms, RadioButtonsListsAndResetButtons) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string err;
  const std::string path = file("reset.pdf", hosttest::read_bytes(testcorpus::corpus_path("pdfjs/resetform.pdf")));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  const velo::FormFieldInfo group = veloui::to_document_field(host.form_field_named("Group11"));
  ASSERT_TRUE(group.found);
  EXPECT_EQ(group.kind, "radio");
  // Buttons are counted from 0, so widget 2 is the third button, whose value is /Choice3.
  EXPECT_TRUE(host.select_radio_button(group, 2, &err)) << err;
  EXPECT_EQ(host.undo_label(), "Select Radio Button");
  EXPECT_EQ(host.form_field_named("Group11").value, "/Choice3");
  err.clear();
  // An index past the group's last button is refused with the document's own message, not the
  // fallback sentence.
  EXPECT_FALSE(host.select_radio_button(group, 9, &err));
  EXPECT_NE(err.find("out of range"), std::string::npos) << err;

  const DocumentHost::FormFieldInfo list = host.form_field_named("List Box13");
  ASSERT_EQ(list.kind, "list");
  err.clear();
  EXPECT_FALSE(host.select_list_option(veloui::to_document_field(list), -5000, -5000, 0, &err));
  EXPECT_EQ(err, "the document refused the change") << "a point off the list";

  ASSERT_TRUE(host.fill_text_field("Text1", "typed", &err)) << err;
  const DocumentHost::FormFieldInfo button = host.form_field_named("Button14");
  ASSERT_EQ(button.kind, "pushbutton");
  EXPECT_TRUE(host.push_button(veloui::to_document_field(button), &err)) << err;
  EXPECT_EQ(host.form_field_named("Text1").value, "") << "the reset empties the field";
  // The reset is one step of the history: a single undo brings the text back and leaves the
  // earlier fill in place.
  host.undo();
  EXPECT_EQ(host.form_field_named("Text1").value, "typed");

  // save() writes over the opened copy. It comes after the undo, so the file must hold the state
  // from before the reset, with the third button chosen and "typed" in the text field.
  ASSERT_TRUE(host.save().ok);
  const std::string json = testshell::capture("qpdf --json --json-key=acroform '" + path + "'");
  // A radio group keeps its choice in two places: the field's value, and the appearance state of
  // the button, which decides how it is drawn. Both have to change, so both are read back.
  EXPECT_NE(json.find("\"appearancestate\": \"/Choice3\""), std::string::npos) << "the third button shows on";
  EXPECT_EQ(qpdf_values(path).at("Group11"), "/Choice3");
  EXPECT_EQ(qpdf_values(path).at("Text1"), "typed");
}

TEST_F(HostForms, FillSpotsComeInTheDocumentsOrderWithoutTooltips) {
  std::string err;
  ASSERT_TRUE(host.open_file(file("spots.pdf", testpdf::signature_form()), &err)) << err;
  double w = 0, h = 0;
  ASSERT_TRUE(host.layout_extent(&w, &h));
  // The rectangle takes in the whole layout with a margin of 10 on each side: it starts at -10 and
  // is w + 20 wide, so it ends at w + 10.
  const std::vector<DocumentHost::FillSpot> spots = host.detect_fill_spots(-10, -10, w + 20, h + 20);
  ASSERT_FALSE(spots.empty());
  // Records that a signature field turned up at all. Without it, the checks inside the branch
  // below would pass unnoticed on a list that has no field.
  bool field = false;
  for (const DocumentHost::FillSpot& s : spots) {
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.page, 0);
    EXPECT_EQ(s.tooltip, "");
    if (s.is_field) {
      field = true;
      EXPECT_EQ(s.source, "SigField");
      EXPECT_EQ(s.field_name, "Signer");
      EXPECT_EQ(s.confidence, 100);
    }
  }
  EXPECT_TRUE(field);
  EXPECT_TRUE(host.detect_fill_spots(w + 5000, h + 5000, 10, 10).empty()) << "a rectangle meeting no page";
  const DocumentHost::FillSpot& first = spots.front();
  const DocumentHost::FillSpot at = host.fill_spot_at_point(first.canvas_rect.x + first.canvas_rect.width / 2,
                                                            first.canvas_rect.y + first.canvas_rect.height / 2);
  EXPECT_EQ(at.valid, 1);
  EXPECT_EQ(at.kind, first.kind);
  EXPECT_EQ(host.fill_spot_at_point(-5000, -5000).valid, 0);
}

// A page without content (no /Contents, as a blank page written by another program) takes a
// picture through the host as any page does.
TEST_F(HostForms, ABlankPageTakesAPlacedPicture) {
  std::string err;
  // The page has no /Resources either, and its parent gives none to inherit, so placing a picture
  // has to supply both the content and the resource entry that names the picture.
  const std::string blank = testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"});
  ASSERT_TRUE(host.open_file(file("blank.pdf", blank), &err)) << err;
  std::vector<std::uint8_t> bgra(8 * 8 * 4, 255);
  std::string png;
  // The flag chooses the format: true gives a PNG and false a JPEG.
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 8, 8, true, &png));
  ASSERT_TRUE(host.place_image(png, 0, 20, 20, 40, 40));
  EXPECT_EQ(host.undo_label(), "Place Image");
  // The skip comes after the host's own checks, so the placing and its undo label are tested even
  // where poppler is absent.
  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const std::string out = dir + "/blank-placed.pdf";
  ASSERT_TRUE(host.save_as(out).ok);
  const std::string list = testshell::capture("pdfimages -list '" + out + "'");
  // The expected row reads page 1, picture 0, type image, 8 wide and 8 high. The leading newline
  // ties the match to the start of a row.
  EXPECT_NE(list.find("\n   1     0 image       8     8"), std::string::npos) << list;
}

TEST_F(HostForms, PicturesAndGraphicsArePlacedByTheirBytes) {
  std::string err;
  ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(1)), &err)) << err;
  std::vector<std::uint8_t> bgra(16 * 16 * 4, 0);
  // Bytes run blue, green, red, alpha, so offsets 2 and 3 make every pixel an opaque red.
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i + 2] = 255;  // red
    bgra[i + 3] = 255;
  }
  std::string png, jpeg;
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 16, 16, true, &png));
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 16, 16, false, &jpeg));
  ASSERT_EQ(jpeg.compare(0, 2, "\xff\xd8"), 0);
  EXPECT_TRUE(host.place_image(png, 0, 50, 50, 100, 100));
  EXPECT_EQ(host.undo_label(), "Place Image");
  EXPECT_TRUE(host.place_image(jpeg, 0, 200, 50, 100, 100));
  EXPECT_TRUE(host.place_graphic(hosttest::numbered_pages(1), 0, 50, 300, 200, 260));
  EXPECT_EQ(host.undo_label(), "Place Graphic");
  EXPECT_FALSE(host.place_image(png, 5, 50, 50, 100, 100)) << "no such page";

  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  const std::string out = dir + "/placed.pdf";
  ASSERT_TRUE(host.save_as(out).ok);
  const std::string list = testshell::capture("pdfimages -list '" + out + "'");
  // The encoding column says jpeg only if the JPEG data was stored as it came. A picture decoded
  // and packed again would be listed under another encoding.
  EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
  int images = 0;
  // The page number fills the first four columns, so only rows for page 1 count and the heading
  // and the dashes drop out. After the final newline the comparison starts at the very end of the
  // string, which is allowed and matches nothing.
  for (std::size_t at = list.find("\n"); at != std::string::npos; at = list.find("\n", at + 1))
    if (list.compare(at + 1, 4, "   1") == 0) ++images;
  // At least two, not exactly two, because a transparency mask would be listed as a row of its
  // own.
  EXPECT_GE(images, 2) << list;
}

// A PNG of the given IHDR (bit depth, colour type, interlace) around raw rows already packed
// with their filter bytes, and an optional tRNS chunk.
std::string raw_png(int width, int height, int depth, int colour, int interlace, const std::string& rows,
                    const std::string& trns = "", const std::string& palette = "") {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The length counts the data alone, while the checksum covers the type and the data. Mixing the
  // two up would give a file that decoders reject.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return be32(std::uint32_t(data.size())) + body +
           be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  // compressBound gives the largest size the result can have. compress then sets size to what it
  // really wrote, and the buffer has to be cut to that, or stray zeros would end up in the IDAT
  // chunk.
  uLongf size = compressBound(uLong(rows.size()));
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
  z.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  // The two fixed zeros are the compression and filter methods, the only ones PNG defines.
  out += chunk("IHDR", be32(std::uint32_t(width)) + be32(std::uint32_t(height)) +
                           std::string{char(depth), char(colour), 0, 0, char(interlace)});
  // The order is part of the format: the palette comes before the transparency chunk, and both
  // before the picture data.
  if (!palette.empty()) out += chunk("PLTE", palette);
  if (!trns.empty()) out += chunk("tRNS", trns);
  return out + chunk("IDAT", z) + chunk("IEND", "");
}

// Scanned and optimised signatures come as PNGs the document does not store as they are (1-bit
// grey, a 4-bit palette, 16-bit samples, interlaced rows, grey with a transparent colour): each
// is placed all the same, and the 1-bit one comes back out of the saved file pixel for pixel.
TEST_F(HostForms, PicturesOfEveryPngFormArePlaced) {
  std::string err;
  ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(1)), &err)) << err;
  // 16 x 4: the left half black, the right half white, in each form.
  std::string bits, nibbles, wide, grey, interlaced;
  // Each row starts with filter byte 0, meaning unfiltered. Sixteen pixels then take 2 bytes at 1
  // bit, 8 bytes at 4 bits (0x11 is two pixels of palette entry 1), 96 bytes as 16-bit RGB and 16
  // bytes as 8-bit grey.
  for (int y = 0; y < 4; ++y) {
    bits += std::string{0, 0x00, char(0xFF)};
    nibbles += std::string{0} + std::string(4, 0x00) + std::string(4, 0x11);
    wide += std::string(1, 0);
    for (int x = 0; x < 16; ++x) wide += std::string(6, x < 8 ? 0 : char(0xFF));
    grey += std::string(1, 0) + std::string(8, 0) + std::string(8, char(0xFF));
  }
  // A 1 x 1 picture interlaced is its one pass of one row.
  interlaced = std::string{0, 0};
  // The palette and transparency strings contain zero bytes, so their lengths are given
  // explicitly; otherwise they would end at the first zero. The palette is black then white, and
  // the grey transparency is one 16-bit sample, 0x00FF, which is white.
  const struct {
    const char* name;
    std::string png;
  } forms[] = {
      {"1-bit grey", raw_png(16, 4, 1, 0, 0, bits)},
      {"4-bit palette", raw_png(16, 4, 4, 3, 0, nibbles, "", std::string("\0\0\0\xff\xff\xff", 6))},
      {"16-bit RGB", raw_png(16, 4, 16, 2, 0, wide)},
      {"grey with a transparent white", raw_png(16, 4, 8, 0, 0, grey, std::string("\0\xff", 2))},
      {"interlaced", raw_png(1, 1, 8, 0, 1, interlaced)},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    bool alpha = false;
    // Decoding first separates a badly built fixture from a picture the host refuses.
    ASSERT_TRUE(wic_decode_bgra(f.png, w, h, px, alpha)) << "the fixture is a PNG";
    const int before = host.undo_depth();
    EXPECT_TRUE(host.place_image(f.png, 0, 50, 50, 160, 40));
    // Whatever form the picture comes in, placing it must add exactly one undo step.
    EXPECT_EQ(host.undo_depth(), before + 1);
  }
  if (!testshell::tool_exists("pdfimages") || !testshell::tool_exists("compare"))
    GTEST_SKIP() << "pdfimages and ImageMagick are not installed";
  const std::string out = dir + "/forms.pdf";
  ASSERT_TRUE(host.save_as(out).ok);
  ASSERT_EQ(std::system(("pdfimages -png -f 1 -l 1 '" + out + "' '" + dir + "/img'").c_str()), 0);
  // img-000 is the first picture pdfimages writes, and it is compared with the first one placed.
  // If the table above is reordered, the 1-bit form has to stay first.
  testshell::spit(dir + "/one-bit.png", forms[0].png);
  // The AE metric counts differing pixels, so "0" means identical pictures. compare prints the
  // count on the error stream, hence the redirection.
  const std::string diff = testshell::capture("compare -metric AE '" + dir + "/img-000.png' '" + dir +
                                              "/one-bit.png' null: 2>&1");
  EXPECT_EQ(diff, "0") << "the 1-bit picture is stored pixel for pixel";
}

TEST_F(HostForms, PicturesGoOnAfterStepsAreMerged) {
  // Signing every spot of a form: a picture and a date merged into one step, then the next
  // spot's picture and date.
  std::string err;
  ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(1)), &err)) << err;
  std::vector<std::uint8_t> bgra(8 * 8 * 4, 255);
  std::string png;
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 8, 8, true, &png));
  for (int spot = 0; spot < 3; ++spot) {
    SCOPED_TRACE(spot);
    // The spots start at 50, 170 and 290, so pictures 100 wide stand side by side with gaps of 20.
    const double x = 50 + 120 * spot;
    EXPECT_TRUE(host.place_image(png, 0, x, 500, 100, 40));
    std::string missing;
    EXPECT_TRUE(host.insert_text(0, x, 560, "2024-05-01", 10, &err, &missing)) << err;
    // Two steps are merged because each round makes exactly two, the picture and the date. The
    // next round then adds its steps on top of a merged one, which is the case under test.
    EXPECT_TRUE(host.merge_undo_steps(2, "Sign Here"));
    EXPECT_EQ(host.undo_label(), "Sign Here");
  }
}

// velotool names a field by its full name: a check box ticked, a text filled, a radio button
// asked of a field that is not there; qpdf reads the saved copy.
TEST_F(HostTest, VelotoolFillsFieldsNamedByTheirFullName) {
  if (hosttest::velotool_path().empty()) GTEST_SKIP() << "velotool is not built";
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string path = file("copy.pdf", hosttest::read_bytes(testcorpus::corpus_path("qpdf/sample-form.pdf")));
  const std::string steps = file(
      "s.json",
      R"({"steps":[{"call":"set_checkbox","field":"Language 1 Check Box"},)"
      R"({"call":"fill_text_field","name":"Given Name Text Box","text":"Zoe"},)"
      R"({"call":"form_field_named","name":"Given Name Text Box"},)"
      R"({"call":"select_radio_button","field":"No Such Field","widget":0}]})");
  int status = -1;
  const std::string out = dir + "/out.pdf";
  const velowin::JsonValue run = hosttest::run_host_script(path, steps, "-o '" + out + "'", &status);
  // The status is 1 although three of the four steps succeed. The refused step doesn't undo the
  // others: the output file is still written and holds their values.
  EXPECT_EQ(status, 1) << "the missing field is refused";
  const auto& records = hosttest::host_steps(run);
  // The refused step gets a record too, so the list matches the script one for one and can be read
  // by index.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(velowin::json_find_member(records[3], "message")->text, "the document refused the change");
  const velowin::JsonValue& given = *velowin::json_find_member(records[2], "result");
  EXPECT_EQ(velowin::json_find_member(given, "value")->text, "Zoe");
  EXPECT_EQ(velowin::json_find_member(given, "page")->number, 1);
  const auto values = qpdf_values(out);
  EXPECT_EQ(values.at("Language 1 Check Box"), "/Yes");
  EXPECT_EQ(values.at("Given Name Text Box"), "Zoe");
}

}  // namespace
