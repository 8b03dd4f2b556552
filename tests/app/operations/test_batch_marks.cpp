// The page-mark dialogs (Bates numbering, header and footer, watermark): their fields, the live
// update, the reader, the previews; the runner and Remove Watermarks through a scripted dialog
// host on a host that records what it was asked; VELO_BATCH's grammar; and the real host
// stamping generated pages, judged by its page text and annotations.
#include <gtest/gtest.h>

#include "app/operations/batch_marks.h"
#include "app/operations/page_range.h"
#include "marks_fixture.h"

using optest::n;
using optest::w;
using veloui::BatchKind;
using veloui::BatchOpsInfo;
using veloui::BatchOpsParams;

namespace {

// Writes each field as "id:kind" plus a blank, with a plus sign when it shares the row of the
// field before it. One string comparison then covers the order, the kinds and the row layout
// together, and the blank after the last field is why the expected texts end in one.
std::string field_list(const velowin::DlgSpec& spec) {
  std::string out;
  for (const velowin::DlgField& f : spec.fields)
    out += f.id + ":" + velowin::dialog_field_kind_name(f.kind) + (f.same_row ? "+" : "") + " ";
  return out;
}

// The result points into the vector that was passed in, which is how the tests type into a field
// before the update runs. The callers dereference it without a check, so the id must be one the
// dialog really has.
velowin::DlgField* batch_field(std::vector<velowin::DlgField>& fields, const char* id) {
  return veloui::find_field(fields, id);
}

// The dialog description after its update ran over the live fields, and whether Apply is enabled.
bool updated(velowin::DlgSpec& spec) {
  // Starts as false, so an update that never writes the flag counts as Apply being off.
  bool enabled = false;
  // The update works on the fields in place. Labels and enabled flags read after it are the new
  // ones, while an edit made later shows only after another call.
  spec.update(spec.fields, &enabled);
  return enabled;
}

// Reads the label as it stands and runs no update, so a test that has edited a field calls
// updated() first.
std::string label_of(velowin::DlgSpec& spec, const char* id) { return n(batch_field(spec.fields, id)->label); }

// The date is a fixed text, so the expected previews do not depend on the day of the run. The
// current page counts from 1: 4 gives "Page 4" in the header preview.
BatchOpsInfo info_of(int pages, int current = 1) { return BatchOpsInfo{pages, current, "19 Dec 2025"}; }

}  // namespace

TEST(BatchDialog, FieldsOfEachKindInOrder) {
  // The fields that all three kinds share, from the margins down. Each case adds only its own head
  // in front, so a change to a shared field is made here once.
  const std::string tail =
      "batch_margin_h:number batch_margin_v:number+ batch_sep2:separator batch_group_appearance:heading "
      "batch_font:combo batch_size:number+ batch_color:color_well+ batch_sep3:separator batch_group_range:heading "
      "batch_all:radio batch_range:radio batch_from:number+ batch_to:number+ batch_parity:combo batch_affected:note+ "
      "batch_permanence:note ";
  struct Case {
    BatchKind kind;
    const char* title;
    std::string head;
  };
  const Case cases[] = {
      {BatchKind::bates, "Bates Numbering",
       "batch_group:heading batch_prefix:text batch_suffix:text+ batch_start:number batch_digits:combo+ "
       "batch_preview:note batch_sep1:separator batch_anchor:combo "},
      {BatchKind::header_footer, "Header and Footer",
       "batch_group:heading batch_top_left:text batch_top_center:text batch_top_right:text batch_bottom_left:text "
       "batch_bottom_center:text batch_bottom_right:text batch_date:text batch_placeholders:note batch_preview:note "
       "batch_sep1:separator "},
      {BatchKind::watermark, "Watermark",
       "batch_group:heading batch_text:text batch_rotation:number batch_opacity:slider batch_opacity_pct:note+ "
       "batch_medium:combo batch_sep1:separator batch_anchor:combo "},
  };
  for (const Case& c : cases) {
    velowin::DlgSpec spec = veloui::batch_ops_spec(c.kind, info_of(5));
    EXPECT_EQ(field_list(spec), c.head + tail) << c.title;
    EXPECT_EQ(n(spec.title), c.title);
    EXPECT_EQ(n(spec.ok_label), "Apply");
    EXPECT_EQ(n(spec.cancel_label), "Cancel");
    EXPECT_EQ(n(batch_field(spec.fields, "batch_to")->suffix), "of 5");
    EXPECT_TRUE(updated(spec));
  }
  // The Bates dialog offers six places and shows an anchor of 6 as its last; the watermark opens
  // on the centre, grey, a quarter opaque.
  velowin::DlgSpec bates = veloui::batch_ops_spec(BatchKind::bates, info_of(5));
  // Points into bates.fields, so that dialog description has to stay alive and its field list
  // unchanged while the anchor is read.
  const velowin::DlgField* anchor = batch_field(bates.fields, "batch_anchor");
  EXPECT_EQ(anchor->options.size(), 6u);
  // The combo index counts from 0, so 5 is the last of the six options. A Bates run that leaves
  // this field alone hands the same 5 to the host.
  EXPECT_EQ(anchor->index, 5);
  EXPECT_EQ(n(anchor->options[5]), "Bottom Right");
  velowin::DlgSpec mark = veloui::batch_ops_spec(BatchKind::watermark, info_of(5));
  EXPECT_EQ(batch_field(mark.fields, "batch_anchor")->index, 6);
  // Opaque grey: each colour channel is 0x80, or 128, which the runner test meets again as 128 /
  // 255.
  EXPECT_EQ(batch_field(mark.fields, "batch_color")->argb, 0xFF808080u);
  // The slider holds whole per cent, so 25 here is the 0.25 that reaches the host as the opacity.
  EXPECT_EQ(batch_field(mark.fields, "batch_opacity")->index, 25);
  EXPECT_EQ(label_of(mark, "batch_opacity_pct"), "25%");
  EXPECT_EQ(n(batch_field(mark.fields, "batch_size")->text), "60");
}

TEST(BatchDialog, PreviewsCountsAndTheApplyRule) {
  // Bates: ABC000001 … ABC000003 over three pages, the first alone over one.
  velowin::DlgSpec bates = veloui::batch_ops_spec(BatchKind::bates, info_of(3));
  // Edits go straight into the live fields, as typing would. Nothing is recomputed until updated()
  // is called.
  batch_field(bates.fields, "batch_prefix")->text = u"ABC";
  EXPECT_TRUE(updated(bates));
  // The last number is the start plus the affected pages less one, here 1 + 3 - 1 = 3, padded to
  // six digits like the first.
  EXPECT_EQ(label_of(bates, "batch_preview"), "ABC000001 \xE2\x80\xA6 ABC000003");
  EXPECT_EQ(label_of(bates, "batch_affected"), "3 pages");
  // Both radios are written by hand, because nothing keeps the pair exclusive when the fields are
  // changed directly.
  batch_field(bates.fields, "batch_all")->checked = false;
  batch_field(bates.fields, "batch_range")->checked = true;
  // The range is now 1 to 1, so first and last number are the same and the preview drops the
  // ellipsis.
  batch_field(bates.fields, "batch_to")->text = u"1";
  EXPECT_TRUE(updated(bates));
  EXPECT_EQ(label_of(bates, "batch_preview"), "ABC000001");
  EXPECT_TRUE(batch_field(bates.fields, "batch_from")->enabled);
  EXPECT_TRUE(batch_field(bates.fields, "batch_permanence")->alert);

  // Odd pages of five: three; the range 2 to 2, odd: none, and Apply is off.
  velowin::DlgSpec five = veloui::batch_ops_spec(BatchKind::bates, info_of(5));
  // Index 1 of the parity combo means odd pages, so 1, 3 and 5 remain of the five.
  batch_field(five.fields, "batch_parity")->index = 1;
  EXPECT_TRUE(updated(five));
  EXPECT_EQ(label_of(five, "batch_affected"), "3 pages");
  batch_field(five.fields, "batch_all")->checked = false;
  batch_field(five.fields, "batch_from")->text = u"2";
  batch_field(five.fields, "batch_to")->text = u"2";
  EXPECT_FALSE(updated(five));
  EXPECT_EQ(label_of(five, "batch_affected"), "0 pages");
  // An empty preview is one blank, not an empty string, and a comparison with "" would fail.
  EXPECT_EQ(label_of(five, "batch_preview"), " ");

  // Header and footer: every box empty turns Apply off with a one-blank preview; placeholders
  // expand for the current page of a 12-page document, other names stay.
  velowin::DlgSpec header = veloui::batch_ops_spec(BatchKind::header_footer, info_of(12, 4));
  // Read before any update ran: the description comes with its previews already filled in. The
  // text is the default of the bottom right box, "{page} / {pages}", for page 4 of 12.
  EXPECT_EQ(label_of(header, "batch_preview"), "Page 4: 4 / 12");
  // The bottom right box is the only one filled at the start, so clearing it leaves all six empty.
  batch_field(header.fields, "batch_bottom_right")->text.clear();
  EXPECT_FALSE(updated(header));
  EXPECT_EQ(label_of(header, "batch_preview"), " ");
  // Mixes two names that expand with three forms that must survive: a capital letter, an empty
  // pair of braces and a brace that is never closed.
  batch_field(header.fields, "batch_top_left")->text = u"{page} of {pages} {Page} {} {date";
  batch_field(header.fields, "batch_top_right")->text = u"{date}";
  EXPECT_TRUE(updated(header));
  // The filled boxes are joined by a middle dot with two blanks on each side. The four empty boxes
  // add neither text nor a separator.
  EXPECT_EQ(label_of(header, "batch_preview"), "Page 4: 4 of 12 {Page} {} {date  \xC2\xB7  19 Dec 2025");

  // Watermark: the annotation's note is plain, page content behind the page is the alert.
  velowin::DlgSpec mark = veloui::batch_ops_spec(BatchKind::watermark, info_of(5));
  EXPECT_FALSE(batch_field(mark.fields, "batch_permanence")->alert);
  EXPECT_NE(label_of(mark, "batch_permanence").find("Remove Watermarks"), std::string::npos);
  // Index 2 of the combo is the page content drawn under the page.
  batch_field(mark.fields, "batch_medium")->index = 2;
  EXPECT_TRUE(updated(mark));
  EXPECT_TRUE(batch_field(mark.fields, "batch_permanence")->alert);
  EXPECT_NE(label_of(mark, "batch_permanence").find("cannot be removed"), std::string::npos);
  // A text of nothing but blanks and tabs counts as no text, so Apply goes off just as it does for
  // an empty box.
  batch_field(mark.fields, "batch_text")->text = u" \t ";
  EXPECT_FALSE(updated(mark));
}

TEST(BatchDialog, ReadsTheFieldsBackClamped) {
  const BatchOpsInfo info = info_of(9);
  velowin::DlgSpec mark = veloui::batch_ops_spec(BatchKind::watermark, info);
  // The pointer to member lets one table check different numbers of the parameters. A null text
  // leaves the field's text as the dialog made it, for the slider rows that are driven by the
  // index.
  struct Case {
    const char* id;
    const char16_t* text;
    int index;
    double BatchOpsParams::*member;
    double want;
  };
  // A value out of range moves to the nearest limit: size 0 becomes 1 and 1000 becomes 720, while
  // a rotation of 400 stops at 360 and does not wrap round to 40. Text without a number gives the
  // low limit, so "abc" is size 1 and not the default 60. A number with letters after it counts,
  // so "12.5pt" is 12.5. The slider has a floor of 5 per cent.
  const Case cases[] = {
      {"batch_size", u"0", 0, &BatchOpsParams::size, 1},       {"batch_size", u"1000", 0, &BatchOpsParams::size, 720},
      {"batch_size", u"abc", 0, &BatchOpsParams::size, 1},     {"batch_size", u"12.5pt", 0, &BatchOpsParams::size, 12.5},
      {"batch_rotation", u"400", 0, &BatchOpsParams::rotation, 360},
      {"batch_rotation", u"-30.25", 0, &BatchOpsParams::rotation, -30.25},
      {"batch_margin_h", u"-4", 0, &BatchOpsParams::margin_h, 0},
      {"batch_margin_v", u"1e9", 0, &BatchOpsParams::margin_v, 100000},
      {"batch_opacity", nullptr, 5, &BatchOpsParams::opacity, 0.05},
      {"batch_opacity", nullptr, 0, &BatchOpsParams::opacity, 0.05},
      {"batch_opacity", nullptr, 100, &BatchOpsParams::opacity, 1},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so a value typed for one row cannot leak into the next.
    std::vector<velowin::DlgField> fields = mark.fields;
    velowin::DlgField* f = batch_field(fields, c.id);
    if (c.text) f->text = c.text;
    f->index = c.index;
    EXPECT_DOUBLE_EQ(veloui::batch_params_from_values(fields, BatchKind::watermark, info).*c.member, c.want) << c.id;
  }
  // The medium's order in the combo; the colour from the well; the parity and the range.
  std::vector<velowin::DlgField> fields = mark.fields;
  // The combo order is not the numbering of the parameters: index 1 reads back as medium 0 and
  // index 2 as medium 1, while a dialog left alone sends 2. Reordering the options therefore means
  // changing the mapping as well.
  batch_field(fields, "batch_medium")->index = 1;
  // Red is 0xFF, green 0x80 and blue 0x00, so the three parts read back as 1, 128 / 255 and 0.
  batch_field(fields, "batch_color")->argb = 0xFFFF8000u;
  // There is no such choice in the combo. An index out of range reads back as parity 0.
  batch_field(fields, "batch_parity")->index = 7;
  batch_field(fields, "batch_all")->checked = false;
  // The range is clamped to the document's nine pages: 0 becomes 1, and 40 becomes 9.
  batch_field(fields, "batch_from")->text = u"0";
  batch_field(fields, "batch_to")->text = u"40";
  BatchOpsParams p = veloui::batch_params_from_values(fields, BatchKind::watermark, info);
  EXPECT_EQ(p.medium, 0);
  EXPECT_DOUBLE_EQ(p.color_r, 1.0);
  EXPECT_DOUBLE_EQ(p.color_g, 128 / 255.0);
  EXPECT_DOUBLE_EQ(p.color_b, 0.0);
  EXPECT_EQ(p.parity, 0);
  EXPECT_FALSE(p.all_pages);
  EXPECT_EQ(p.from_page, 1);
  EXPECT_EQ(p.to_page, 9);
  batch_field(fields, "batch_medium")->index = 2;
  EXPECT_EQ(veloui::batch_params_from_values(fields, BatchKind::watermark, info).medium, 1);

  // Bates: the Digits choice "12", a start typed with letters after it, a negative start.
  velowin::DlgSpec bates = veloui::batch_ops_spec(BatchKind::bates, info);
  // The choices start at three digits, so index 9 stands for 12, and index 2 in the runner test
  // stands for 5.
  batch_field(bates.fields, "batch_digits")->index = 9;
  batch_field(bates.fields, "batch_start")->text = u"12abc";
  p = veloui::batch_params_from_values(bates.fields, BatchKind::bates, info);
  EXPECT_EQ(p.digits, 12);
  EXPECT_EQ(p.start, 12);
  // A start below zero is raised to 0.
  batch_field(bates.fields, "batch_start")->text = u"-5";
  EXPECT_EQ(veloui::batch_params_from_values(bates.fields, BatchKind::bates, info).start, 0);
}

TEST(BatchDialog, TextHelpers) {
  struct Pad {
    std::int64_t value;
    int width;
    const char* want;
  };
  // The width is a minimum and never cuts: 123456 at width 3 stays whole. A negative value is
  // written as 0, so -3 at width 3 gives "000", and a width of 0 still gives one digit.
  for (const Pad& c : {Pad{7, 5, "00007"}, Pad{-3, 3, "000"}, Pad{123456, 3, "123456"}, Pad{0, 0, "0"}})
    EXPECT_EQ(veloui::zero_padded_number(c.value, c.width), c.want);
  struct Expand {
    const char* text;
    const char* want;
  };
  // The page number goes in as it is, even -2. In "a{{page}}b" only the inner pair is the
  // placeholder, so the outer braces stay. Names match in lower case only, and an unclosed brace
  // is plain text.
  for (const Expand& c : {Expand{"{page}/{pages}", "-2/12"}, Expand{"{date}", "today"}, Expand{"{}{x}{", "{}{x}{"},
                          Expand{"a{{page}}b", "a{-2}b"}, Expand{"{PAGE}", "{PAGE}"}})
    EXPECT_EQ(veloui::expand_mark_placeholders(c.text, -2, 12, "today"), c.want) << c.text;
  EXPECT_EQ(veloui::affected_pages_text(1), "1 page");
  EXPECT_EQ(veloui::affected_pages_text(0), "0 pages");
}

TEST(BatchTwin, ParsesTheThreeVerbs) {
  const BatchOpsInfo info = info_of(6);
  struct Case {
    const char* value;
    bool ok;
    BatchKind kind;
    const char* error;
  };
  // The verbs match in any case and with blanks around them. Some texts are split right after \xAB
  // because a hex escape takes every hex digit that follows: the a, b and c of "abc" would become
  // part of it. Before a letter such as m or s no split is needed.
  const Case cases[] = {
      {"bates;INV-;100;4", true, BatchKind::bates, ""},
      {" BATES ;x;12abc;20", true, BatchKind::bates, ""},
      {"bates;x;abc;4", false, BatchKind::bates, "VELO_BATCH bates: \xC2\xAB" "abc\xC2\xBB is not a number"},
      {"bates;x;1;-", false, BatchKind::bates, "VELO_BATCH bates: \xC2\xAB-\xC2\xBB is not a number"},
      {"bates;x;1", false, BatchKind::bates, "VELO_BATCH bates wants \xC2\xAB" "bates;prefix;start;digits\xC2\xBB"},
      {"header;Confidential;BR", true, BatchKind::header_footer, ""},
      {"header;x; 5 ", true, BatchKind::header_footer, ""},
      {"header;x;middle", false, BatchKind::header_footer,
       "VELO_BATCH header: \xC2\xABmiddle\xC2\xBB is not one of the six boxes"},
      {"header;x", false, BatchKind::header_footer, "VELO_BATCH header wants \xC2\xABheader;text;position\xC2\xBB"},
      {"watermark;SAMPLE;Under", true, BatchKind::watermark, ""},
      {"watermark; \t;annotation", false, BatchKind::watermark, "VELO_BATCH watermark: there is no text to place"},
      {"watermark;x;sideways", false, BatchKind::watermark,
       "VELO_BATCH watermark: \xC2\xABsideways\xC2\xBB is not annotation|over|under"},
      {"stamp;x;y", false, BatchKind::bates, "VELO_BATCH: \xC2\xABstamp\xC2\xBB is not bates|header|watermark"},
  };
  for (const Case& c : cases) {
    BatchKind kind = BatchKind::bates;
    BatchOpsParams p;
    // The marker shows that a successful parse clears the error, and does not merely leave it
    // alone.
    std::string error = "unset";
    EXPECT_EQ(veloui::parse_batch_env(c.value, info, &kind, &p, &error), c.ok) << c.value;
    EXPECT_EQ(error, c.ok ? "" : c.error) << c.value;
    // The kind is compared on success only. In the failing rows it is just a filler for the table.
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.value;
    }
  }
  BatchKind kind;
  BatchOpsParams p;
  ASSERT_TRUE(veloui::parse_batch_env(" BATES ;x;12abc;20", info, &kind, &p));
  EXPECT_EQ(p.start, 12);
  // Twenty digits are cut to 12, the widest choice of the dialog.
  EXPECT_EQ(p.digits, 12);
  ASSERT_TRUE(veloui::parse_batch_env("bates;x;-9;1", info, &kind, &p));
  // Both numbers are out of range: the start of -9 becomes 0, and one digit becomes the smallest
  // width, 3.
  EXPECT_EQ(p.start, 0);
  EXPECT_EQ(p.digits, 3);
  ASSERT_TRUE(veloui::parse_batch_env("header;Confidential;BR", info, &kind, &p));
  // The boxes run from top left to bottom right. The text goes into the last one, and the other
  // five must be empty.
  const std::array<std::string, 6> only_br{"", "", "", "", "", "Confidential"};
  EXPECT_EQ(p.box_texts, only_br);
  EXPECT_EQ(p.date, "19 Dec 2025");
  ASSERT_TRUE(veloui::parse_batch_env("watermark;SAMPLE;Under", info, &kind, &p));
  EXPECT_EQ(p.medium, 1);
  EXPECT_EQ(p.anchor, 6);
  EXPECT_DOUBLE_EQ(p.opacity, 0.25);
  // The value is of a form that parses, as "bates;x;-9;1" did above. The call fails because there
  // is nowhere to put the kind.
  EXPECT_FALSE(veloui::parse_batch_env("bates;x;1;2", info, nullptr, &p));

  struct Box {
    const char* word;
    int index;
  };
  // A digit is the index itself, counted from 0, so "5" is the bottom right box and "6" is already
  // outside. A row without a column, such as "top", names no box.
  for (const Box& c : {Box{"TopLeft", 0}, Box{"tc", 1}, Box{"topcentre", 1}, Box{"bottomcentre", 4}, Box{" 5\t", 5},
                       Box{"6", -1}, Box{"top", -1}, Box{"", -1}})
    EXPECT_EQ(veloui::header_box_index(c.word), c.index) << c.word;
}

TEST(BatchRunner, DialogApplyAndItsAlerts) {
  optest::ScriptedDialogs dialogs;
  optest::MarksHost host;
  // The runner gets only a window number, so this scope is what puts the fake host in its reach.
  // It is declared after the host and so ends before the host does.
  optest::HostScope scope(&host);
  int calls = 0;
  bool changed = false;
  // The count shows that each run reports exactly once, and the flag keeps the latest result.
  const auto done = [&](bool ok) {
    ++calls;
    changed = ok;
  };
  // No document: the kind's own message under its title, the host never asked.
  host.open = false;
  veloui::run_batch_op_async(0, BatchKind::bates, 0, done);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(optest::shown_text(dialogs.top()), "Bates Numbering||Bates numbering needs an open PDF document");
  // The callback has already run while the alert is still open; it does not wait for the answer.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(changed);
  // Closes the alert, so that top() in the next step is the new dialog and not this one.
  dialogs.answer(velowin::DlgButton::primary);
  host.open = true;

  // Cancel: nothing applied.
  veloui::run_batch_op_async(0, BatchKind::watermark, 2, done);
  dialogs.answer(velowin::DlgButton::close);
  // A cancelled dialog still reports back, so a caller waiting for the callback is not left
  // hanging.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(host.log.empty());

  // A Bates run on pages 2 to 4, odd: the host's record from the fields; no note, no alert.
  veloui::run_batch_op_async(0, BatchKind::bates, 2, done);
  dialogs.set_text("batch_prefix", "INV-");
  dialogs.set_text("batch_start", "7");
  dialogs.check("batch_range");
  dialogs.set_text("batch_from", "2");
  dialogs.set_text("batch_to", "4");
  dialogs.set_index("batch_parity", 1);
  // Index 2 is the choice of five digits, as checked on the host's record below.
  dialogs.set_index("batch_digits", 2);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(changed);
  // The dialog has closed and no alert took its place: a plain success is silent.
  EXPECT_TRUE(dialogs.shown.empty());
  // The host gets the range and the parity apart, not a finished list of pages. Of 2 to 4 with odd
  // pages only page 3 is left, and picking it out is the host's part.
  EXPECT_EQ(host.last_bates.first_page, 2);
  EXPECT_EQ(host.last_bates.last_page, 4);
  EXPECT_EQ(host.last_bates.parity, 1);
  EXPECT_EQ(host.last_bates.prefix, "INV-");
  EXPECT_EQ(host.last_bates.start, 7);
  EXPECT_EQ(host.last_bates.digits, 5);
  EXPECT_EQ(host.last_bates.anchor, 5);
  EXPECT_DOUBLE_EQ(host.last_bates.size, 10);
  EXPECT_DOUBLE_EQ(host.last_bates.margin_v, 24);

  // A success with a note says so; a refusal with or without a reason.
  host.marks_answer = {1, 4, "", "", "", {5}, "1 page added in this session was skipped"};
  // The count of 4 in the message comes from the host's answer, not from the five pages that were
  // asked for, and the note makes the success worth an alert.
  veloui::run_batch_op_async(0, BatchKind::header_footer, 0, done);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_TRUE(changed);
  EXPECT_EQ(optest::shown_text(dialogs.top()),
            "Header and Footer applied to 4 pages||1 page added in this session was skipped");
  // The placeholders reach the host unexpanded, since their values differ from page to page. The
  // preview expands them for one page only.
  EXPECT_EQ(host.last_header.bottom_right, "{page} / {pages}");
  EXPECT_EQ(host.last_header.date, "19 Dec 2025");
  EXPECT_EQ(host.last_header.last_page, 5);
  dialogs.answer(velowin::DlgButton::primary);
  // The host's own reason is shown when there is one. An empty reason is replaced by a general
  // sentence, so the alert is never without a cause.
  for (const char* reason : {"watermark: the scale must be finite and > 0", ""}) {
    host.marks_answer = {0, 0, reason, "", "", {}, ""};
    veloui::run_batch_op_async(0, BatchKind::watermark, 0, done);
    dialogs.answer(velowin::DlgButton::primary);
    EXPECT_FALSE(changed);
    EXPECT_EQ(optest::shown_text(dialogs.top()),
              std::string("Watermark was not applied||") + (*reason ? reason : "the model refused the operation"));
    dialogs.answer(velowin::DlgButton::primary);
  }
  // The refused run still left its record with the host, so the defaults of an untouched dialog
  // can be read here: medium 2, 45 degrees, a quarter opaque.
  EXPECT_EQ(host.last_watermark.medium, 2);
  EXPECT_DOUBLE_EQ(host.last_watermark.rotation, 45);
  EXPECT_DOUBLE_EQ(host.last_watermark.opacity, 0.25);
  EXPECT_DOUBLE_EQ(host.last_watermark.red, 128 / 255.0);
}

TEST(BatchRunner, RemoveWatermarksAndTheTwin) {
  optest::ScriptedDialogs dialogs;
  optest::MarksHost host;
  optest::HostScope scope(&host);
  host.open = false;
  EXPECT_FALSE(veloui::run_remove_watermarks(0));
  EXPECT_EQ(optest::shown_text(dialogs.top()), "Remove Watermarks||Remove Watermarks needs an open PDF document");
  EXPECT_TRUE(host.log.empty());
  dialogs.answer(velowin::DlgButton::primary);
  host.open = true;
  EXPECT_TRUE(veloui::run_remove_watermarks(0));
  // The removal covers the whole document, pages 1 to 5, and asks for no range.
  EXPECT_EQ(host.last(), "remove 1-5");
  EXPECT_TRUE(dialogs.shown.empty());
  host.marks_answer = {0, 0, "", "", "", {}, ""};
  EXPECT_FALSE(veloui::run_remove_watermarks(0));
  EXPECT_EQ(optest::shown_text(dialogs.top()), "Remove Watermarks was not applied||the model refused the operation");
  dialogs.answer(velowin::DlgButton::primary);
  // None to remove: said so, and the model is not asked.
  host.watermarks = 0;
  // Emptied here so that the empty log below proves that this call did not reach the model.
  host.log.clear();
  EXPECT_FALSE(veloui::run_remove_watermarks(0));
  EXPECT_EQ(optest::shown_text(dialogs.top()),
            "Remove Watermarks||This document has no watermarks to remove. Only watermarks added as annotations can be "
            "taken off; one written into the page content can only be undone.");
  EXPECT_TRUE(host.log.empty());
  dialogs.answer(velowin::DlgButton::primary);
  host.watermarks = 1;

  // The twin: only the command's own kind is applied.
  host.marks_answer = {1, 5, "", "", "", {}, ""};
  host.log.clear();
  std::string error;
  // The value is well formed but names Bates while the command is the watermark, so nothing is
  // applied.
  EXPECT_FALSE(veloui::run_batch_twin(host, BatchKind::watermark, 0, "bates;INV-;100;4", &error));
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(veloui::run_batch_twin(host, BatchKind::bates, 0, "bates;INV-;100;4", &error)) << error;
  EXPECT_EQ(host.last_bates.start, 100);
  EXPECT_EQ(host.last_bates.digits, 4);
  EXPECT_EQ(host.last_bates.last_page, 5);
  host.open = false;
  // The same value succeeded a moment ago; only the closed document makes it fail now.
  EXPECT_FALSE(veloui::run_batch_twin(host, BatchKind::bates, 0, "bates;INV-;100;4", &error));
}

// The real host over generated pages: the stamps are in the page text (or annotations), each on
// its page, and the removal takes the annotations off.
TEST(BatchRunner, TheRealHostStampsItsPages) {
  const std::string dir = testshell::temp_dir("velo-batch");
  const std::string path = dir + "/doc.pdf";
  testshell::spit(path, optest::numbered_pages(3));
  veloui::VeloDocumentHost host;
  std::string error;
  ASSERT_TRUE(host.open_file(path, &error)) << error;
  // Both marks go onto the same open document one after the other, so the second must leave the
  // first in place.
  ASSERT_TRUE(veloui::run_batch_twin(host, BatchKind::bates, 0, "bates;INV-;7;5", &error)) << error;
  ASSERT_TRUE(veloui::run_batch_twin(host, BatchKind::header_footer, 0, "header;Page {page} of {pages};tc", &error))
      << error;
  for (int page = 0; page < 3; ++page) {
    std::string text;
    ASSERT_TRUE(host.page_text(page, &text));
    // Page index 0 carries INV-00007, index 1 INV-00008 and index 2 INV-00009: the number rises by
    // one with each page.
    EXPECT_NE(text.find("INV-0000" + std::to_string(7 + page)), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + std::to_string(page + 1) + " of 3"), std::string::npos) << text;
    // The next page's number must be absent, INV-00008 on the first page for example. This would
    // catch all the stamps landing on one page.
    EXPECT_EQ(text.find("INV-0000" + std::to_string(8 + page)), std::string::npos) << text;
  }
  // Numbers and headers are not counted as watermarks, so the removal below has only the
  // annotations to take.
  EXPECT_EQ(host.watermark_count(), 0);
  ASSERT_TRUE(veloui::run_batch_twin(host, BatchKind::watermark, 0, "watermark;SAMPLE;annotation", &error)) << error;
  EXPECT_EQ(host.watermark_count(), 3);
  veloui::DocumentHost::BatchMarkResult result;
  EXPECT_TRUE(veloui::remove_all_watermarks(host, &result, &error)) << error;
  EXPECT_EQ(host.watermark_count(), 0);
  // A second removal finds nothing and reports that as a failure with a reason, not as an empty
  // success.
  EXPECT_FALSE(veloui::remove_all_watermarks(host, &result, &error));
  EXPECT_NE(error.find("no removable watermark"), std::string::npos) << error;
  testshell::remove_dir(dir);
}
