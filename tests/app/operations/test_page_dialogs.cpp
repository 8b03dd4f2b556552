// The page dialogs' shared helpers, Crop Pages and Extract Pages: their specs, readers, update
// rules, the twins' parsers, the preview, and the flows through a scripted dialog host, on a
// recording host and on the real host over generated pages.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <mutex>

#include "app/canvas/page_canvas.h"
#include "app/canvas/page_prefetch.h"
#include "app/dialogs/theming.h"
#include "app/operations/crop_pages.h"
#include "app/operations/extract_pages.h"
#include "app/operations/page_range.h"
#include "common/scoped_env.h"
#include "common/unwritable.h"
#include "ops_fixture.h"
#include "platform/gfx/surface.h"

using optest::n;
using optest::w;

namespace {

// Builds the group through the real builder, then overwrites fields by index: 0 is the all radio,
// 2 the from field and 3 the to field. The range radio at index 1 keeps the state the builder gave
// it, which does no harm because the reader is passed the ids a, f and t and never r. A change to
// the builder's field order breaks this helper as well as TheGroupsFields.
std::vector<velowin::DlgField> range_fields(bool all, const std::string& from, const std::string& to) {
  velowin::DlgSpec spec;
  veloui::add_page_range_group(spec, "a", "r", "f", "t", {}, 40, "All");
  spec.fields[0].checked = all;
  spec.fields[2].text = w(from);
  spec.fields[3].text = w(to);
  return spec.fields;
}

// Folds ids, kinds, order and row layout into one string, so a single comparison catches a field
// that was added, moved or changed. A + marks a field that shares the row of the one before it.
// Every entry ends in a space, so expected strings must end in one too.
std::string ids_and_kinds(const velowin::DlgSpec& spec) {
  std::string out;
  for (const velowin::DlgField& f : spec.fields)
    out += f.id + ":" + velowin::dialog_field_kind_name(f.kind) + (f.same_row ? "+" : "") + " ";
  return out;
}

// A real host over generated pages.
struct RealHost {
  // Declared before host, so the directory exists by the time the constructor's body writes the
  // document into it.
  std::string dir = testshell::temp_dir("velo-ops");
  veloui::VeloDocumentHost host;
  explicit RealHost(int pages, const std::string& word = "Page") {
    const std::string path = dir + "/doc.pdf";
    testshell::spit(path, optest::numbered_pages(pages, word));
    std::string error;
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow. A
    // failed open is therefore only recorded, and the test goes on with a host that has no
    // document.
    EXPECT_TRUE(host.open_file(path, &error)) << error;
  }
  // The body runs before the members are destroyed, so the directory goes while host is still
  // alive.
  ~RealHost() { testshell::remove_dir(dir); }
};

// The order is top, left, bottom, right, the same as in the margins text the crop parser reads, so
// a result can be compared with its input. The page counts from 0 here, while ranges typed by the
// user count from 1. Differences that vanish when rounded to two decimals do not show.
std::string margins_of(veloui::DocumentHost& h, int page) {
  const veloui::DocumentHost::CropMargins m = h.crop_margins(page);
  return veloui::format_two_decimals(m.top) + "," + veloui::format_two_decimals(m.left) + "," +
         veloui::format_two_decimals(m.bottom) + "," + veloui::format_two_decimals(m.right);
}

}  // namespace

TEST(PageRange, ExpandsAndReadsBackClamped) {
  struct Case {
    bool all;
    int from, to, pages;
    std::vector<int> expected;
  };
  // With all set, from and to are ignored: 4 .. 2 of 3 pages still gives 1, 2, 3. Otherwise the
  // ends are held to the document, so 0 .. 2 gives 1, 2 and 8 .. 99 of 10 gives 8, 9, 10. A
  // reversed range is not swapped but names no page, and a page count of 0 or less gives none
  // either.
  const Case cases[] = {{true, 1, 1, 0, {}},        {true, 4, 2, 3, {1, 2, 3}}, {false, 5, 3, 10, {}},
                        {false, 0, 2, 10, {1, 2}},  {false, 8, 99, 10, {8, 9, 10}}, {false, 3, 3, -1, {}}};
  for (const Case& c : cases) {
    const veloui::PageRangeSelection s{c.all, c.from, c.to};
    EXPECT_EQ(s.pages(c.pages), c.expected) << c.from << "-" << c.to << " of " << c.pages;
    EXPECT_EQ(s.page_count(c.pages), int(c.expected.size()));
  }
  struct Read {
    const char* from;
    const char* to;
    int max_page, want_from, want_to;
  };
  // The field reader is lenient: it takes the leading number and clamps it to 1 .. max_page. " 7x"
  // reads as 7, "abc" and "-4" as 1, and "500" as 40. Reversed ends stay as typed (12 and 9), so
  // the empty range shows up later. With a max_page of 0 both ends become 1.
  const Read reads[] = {{"abc", "3", 40, 1, 3},  {"0", "500", 40, 1, 40}, {"-4", " 7x", 40, 1, 7},
                        {"12", "9", 40, 12, 9}, {"5", "6", 0, 1, 1}};
  for (const Read& r : reads) {
    const veloui::PageRangeSelection s = veloui::read_page_range_group(range_fields(false, r.from, r.to), "a", "f", "t", r.max_page);
    EXPECT_EQ(s.from, r.want_from) << r.from;
    EXPECT_EQ(s.to, r.want_to) << r.to;
    EXPECT_FALSE(s.all);
  }
  EXPECT_TRUE(veloui::read_page_range_group(range_fields(true, "1", "1"), "a", "f", "t", 5).all);
  // A list without the all radio reads as a range, not as all pages.
  EXPECT_FALSE(veloui::read_page_range_group({}, "a", "f", "t", 5).all);
}

TEST(PageRange, TheGroupsFields) {
  velowin::DlgSpec spec;
  veloui::add_page_range_group(spec, "x_all", "x_range", "x_from", "x_to", {false, 3, 7}, 12, "Every page");
  ASSERT_EQ(spec.fields.size(), 4u);
  EXPECT_EQ(ids_and_kinds(spec), "x_all:radio x_range:radio x_from:number+ x_to:number+ ");
  EXPECT_EQ(n(spec.fields[0].label), "Every page");
  EXPECT_EQ(n(spec.fields[1].label), "From:");
  // Both radios must carry the same group name for one to exclude the other. Here it is the first
  // id with _group added, while the crop dialog's radios use crop_range_group.
  EXPECT_EQ(spec.fields[0].group, "x_all_group");
  EXPECT_EQ(spec.fields[1].group, "x_all_group");
  EXPECT_FALSE(spec.fields[0].checked);
  EXPECT_TRUE(spec.fields[1].checked);
  EXPECT_EQ(n(spec.fields[2].text), "3");
  EXPECT_EQ(n(spec.fields[3].text), "7");
  EXPECT_EQ(n(spec.fields[3].label), "To:");
  EXPECT_EQ(n(spec.fields[3].suffix), "of 12");
  EXPECT_TRUE(spec.fields[2].enabled && spec.fields[3].enabled);
  EXPECT_FALSE(spec.fields[2].real_number);
  EXPECT_EQ(spec.fields[3].max, 12);
}

TEST(PageRange, TextHelpers) {
  EXPECT_EQ(veloui::page_count_text(1), "1 page");
  for (int c : {0, 2, -3}) EXPECT_EQ(veloui::page_count_text(c), std::to_string(c) + " pages");
  struct Num {
    double v;
    const char* text;
  };
  // Trailing zeros and a bare decimal point are dropped, so 0.999 rounds to "1" and not "1.00". A
  // small negative such as -0.001 rounds to "0" without a minus sign.
  for (const Num& c : {Num{612, "612"}, Num{0.5, "0.5"}, Num{72.25, "72.25"}, Num{1.0 / 3, "0.33"},
                       Num{-0.001, "0"}, Num{-2.5, "-2.5"}, Num{100000, "100000"}, Num{0.999, "1"}})
    EXPECT_EQ(veloui::format_two_decimals(c.v), c.text) << c.v;
  struct Int {
    const char* text;
    bool ok;
    int v;
  };
  // Unlike the lenient field reader, this parser wants the whole text to be one integer, with only
  // white space allowed around it. "5x" and "5.0" fail instead of giving 5, and 99999999999 fails
  // because it does not fit an int.
  for (const Int& c : {Int{" 5\t", true, 5}, Int{"-3", true, -3}, Int{"+7", true, 7}, Int{"5x", false, 0},
                       Int{"", false, 0}, Int{" \r\n", false, 0}, Int{"5.0", false, 0}, Int{"99999999999", false, 0},
                       Int{"+-1", false, 0}}) {
    int v = 0;
    EXPECT_EQ(veloui::parse_whole_int(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
  }
  using V = std::vector<std::string>;
  // There is always one piece more than there are separators: an empty text gives one empty piece
  // and ";;" gives three. Pieces are not trimmed, so callers that allow spaces have to strip them
  // themselves.
  EXPECT_EQ(veloui::split_string("", ';'), V{""});
  EXPECT_EQ(veloui::split_string(";;", ';'), (V{"", "", ""}));
  EXPECT_EQ(veloui::split_string("a; b ;", ';'), (V{"a", " b ", ""}));
  EXPECT_EQ(veloui::split_string("abc", ','), V{"abc"});
}

// Numbers in fields and variables read the same whatever LC_NUMERIC says.
TEST(PageRange, NumbersIgnoreTheLocale) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // call, and the name is needed at the end to restore the locale for the tests that follow in
  // this process.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup.sh: locales)";
  // In this locale the decimal mark is a comma, so a reader built on strtod would stop at the
  // point and return 12. The line below checks the reverse: the comma ends the number, and "12,5"
  // gives 12.
  EXPECT_DOUBLE_EQ(veloui::leading_double(u" 12.5pt"), 12.5);
  EXPECT_DOUBLE_EQ(veloui::leading_double(u"12,5"), 12);
  EXPECT_EQ(veloui::format_two_decimals(72.25), "72.25");
  veloui::CropPagesParams p;
  EXPECT_TRUE(veloui::parse_crop_margins_spec("10.5,20,30,40;2-4;odd", 5, &p));
  EXPECT_DOUBLE_EQ(p.top, 10.5);
  std::setlocale(LC_ALL, old.c_str());
}

TEST(CropPages, TheSpec) {
  veloui::CropPagesInfo info;
  info.page_count = 9;
  info.page = 4;
  info.top = 36;
  info.left = 12.5;
  const velowin::DlgSpec spec = veloui::crop_pages_spec(info, {});
  EXPECT_EQ(n(spec.title), "Crop Pages");
  EXPECT_EQ(n(spec.ok_label), "OK");
  EXPECT_EQ(ids_and_kinds(spec),
            "crop_group_margins:heading crop_top:number crop_left:number crop_preview:preview+ crop_right:number+ "
            "crop_bottom:number crop_size:note crop_set_values:note crop_set_zero:action+ crop_sep:separator "
            "crop_group_range:heading crop_all:radio crop_range:radio crop_from:number+ crop_to:number+ "
            "crop_parity:combo crop_affected:note+ ");
  // Returns a copy of the field, so nothing here refers into the spec's own list.
  const auto f = [&](const char* id) { return *veloui::find_field(spec.fields, id); };
  EXPECT_EQ(n(f("crop_top").text), "36");
  EXPECT_EQ(n(f("crop_left").text), "12.5");
  EXPECT_EQ(n(f("crop_left").suffix), "pt");
  EXPECT_TRUE(f("crop_left").real_number);
  EXPECT_EQ(f("crop_left").max, 100000);
  EXPECT_EQ(f("crop_preview").height, 150);
  EXPECT_EQ(f("crop_preview").width, 116);
  EXPECT_EQ(f("crop_all").group, "crop_range_group");
  EXPECT_TRUE(f("crop_all").checked);
  // The number fields are disabled while all pages are chosen, but are already filled with the
  // current page, ready for a switch to the range radio.
  EXPECT_FALSE(f("crop_from").enabled);
  EXPECT_EQ(n(f("crop_from").text), "4");
  EXPECT_EQ(n(f("crop_to").suffix), "of 9");
  EXPECT_EQ(f("crop_parity").options.size(), 3u);
  EXPECT_EQ(n(f("crop_affected").label), "9 pages");
  // The default page is 612 x 792, so 612 - 12.5 leaves 599.5 and 792 - 36 leaves 756.
  EXPECT_EQ(n(f("crop_size").label), "Cropped page size: 599.5 pt x 756 pt");
  // The width follows the page's shape at the fixed height of 150. For 792 x 612 that is 150 x 792
  // / 612 = 194.1, so 194. The 10 x 792 page would come out about 2 wide and is held at 24, and a
  // height of 0, which gives no ratio, falls back to 116, the width for 612 x 792.
  for (const auto& [width, height, preview] : {std::tuple{10.0, 792.0, 24}, {612.0, 0.0, 116}, {792.0, 612.0, 194}}) {
    info.page_width = width;
    info.page_height = height;
    EXPECT_EQ(veloui::find_field(veloui::crop_pages_spec(info, {}).fields, "crop_preview")->width, preview) << width;
  }
}

// The page-size line and the preview describe the pages chosen: the current page while it is
// among them, else the first of them (a page of another size here); a page of another shape is
// fitted into the preview, its crop rectangle whole inside the field.
TEST(CropPages, TheSizeLineAndThePreviewFollowThePagesChosen) {
  optest::ScriptedDialogs dialogs;
  veloui::CropPagesInfo info;
  info.page_count = 5;
  info.page = 1;
  // Gives page 4, the other even pages and the odd pages a size each, so the size line tells which
  // kind of page was described.
  const veloui::CropPageLookup lookup = [](int page, veloui::CropPagesInfo* out) {
    out->page = page;
    out->page_width = page == 4 ? 842 : page % 2 == 0 ? 300 : 612;
    out->page_height = page == 4 ? 595 : page % 2 == 0 ? 400 : 792;
    return true;
  };
  dialogs.shown.push_back(std::make_shared<optest::ScriptedDialogs::Shown>());
  dialogs.top().spec = veloui::crop_pages_spec(info, {}, lookup);
  // The spec was pushed straight into the list instead of being opened by a command, so the update
  // rules are run once by hand before the steps.
  optest::ScriptedDialogs::run_update(dialogs.top());
  struct Step {
    const char* what;
    bool all;
    const char* from;
    const char* to;
    int parity;
    const char* size;
    int shown;
  };
  // The current page is 1. It is not in 2 .. 3, so page 2 is shown; the odd pages of 2 .. 5 are 3
  // and 5, so page 3; the even pages of 1 .. 5 are 2 and 4, so page 2. All steps share one dialog,
  // which is why each sets every control, even the range texts that do not count while all is
  // checked.
  for (const Step& s : {Step{"all: the current page", true, "1", "1", 0, "612 pt x 792 pt", 1},
                        Step{"2 .. 3", false, "2", "3", 0, "300 pt x 400 pt", 2},
                        Step{"odd of 2 .. 5", false, "2", "5", 1, "612 pt x 792 pt", 3},
                        Step{"4 alone", false, "4", "4", 0, "842 pt x 595 pt", 4},
                        Step{"even of all", true, "1", "1", 2, "300 pt x 400 pt", 2}}) {
    SCOPED_TRACE(s.what);
    dialogs.check(s.all ? "crop_all" : "crop_range");
    dialogs.set_text("crop_from", s.from);
    dialogs.set_text("crop_to", s.to);
    dialogs.set_index("crop_parity", s.parity);
    EXPECT_EQ(n(dialogs.field("crop_size")->label), std::string("Cropped page size: ") + s.size);
    // The size line alone is not enough: pages 1 and 3 have the same size, so only the page number
    // shows that the odd step moved off the current page.
    const veloui::CropPagesParams p = veloui::crop_pages_params_from_values(dialogs.top().spec.fields, info, {});
    EXPECT_EQ(veloui::crop_shown_page(info, p), s.shown);
  }
  // A landscape page in the field made for a portrait one is fitted, not stretched or cut: its
  // crop rectangle (no margins: the whole sheet) runs down the field's last column and across a
  // row well below the field's top.
  veloui::CropPagesInfo wide;
  lookup(4, &wide);
  const int fw = 116, fh = 150;
  auto surface = gfx::RasterSurface::make(fw, fh);
  ASSERT_TRUE(surface);
  veloui::draw_crop_preview(surface->canvas(), fw, fh, wide, veloui::DocumentHost::Margins{0, 0, 0, 0}, {});
  const auto px = [&](int x, int y) {
    // The bytes lie as blue, green, red and alpha. This packs them as 0xRRGGBB and leaves the
    // alpha out, so white is 0xFFFFFF. Rows are stepped by the stride, which may be wider than the
    // visible pixels.
    const std::uint8_t* p = surface->pixels() + std::size_t(y) * surface->stride() + std::size_t(x) * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
  };
  // The accent is sampled from the picture instead of being written as a constant, so the test
  // does not depend on one theme colour. The check against white makes sure that a line was really
  // hit.
  const std::uint32_t accent = px(fw - 1, fh / 2);
  EXPECT_NE(accent, 0xFFFFFFu);
  EXPECT_EQ(px(0, fh / 2), accent);
  EXPECT_EQ(px(fw / 2, 10), 0xFFFFFFu);
  int top = -1;
  for (int y = 1; y < fh && top < 0; ++y)
    if (px(fw / 2, y) == accent) top = y;
  // The sheet fills the width of 116 and is 595 x 116 / 842 = 82 high after rounding. That leaves
  // 150 - 82 = 68 rows, half of them above, so the crop rectangle's top edge is on row 34.
  EXPECT_EQ(top, (fh - int(std::lround(595.0 * fw / 842))) / 2);
}

TEST(CropPages, ValuesUpdateAndSetToZero) {
  optest::ScriptedDialogs dialogs;
  veloui::CropPagesInfo info;
  info.page_count = 5;
  // A margin of 36 on each side takes 72 off both measures, which gives the 540 x 720 expected
  // below.
  info.top = info.left = info.bottom = info.right = 36;
  velowin::DlgSpec spec = veloui::crop_pages_spec(info, {});
  dialogs.shown.push_back(std::make_shared<optest::ScriptedDialogs::Shown>());
  dialogs.top().spec = spec;
  optest::ScriptedDialogs::run_update(dialogs.top());
  EXPECT_EQ(n(dialogs.field("crop_size")->label), "Cropped page size: 540 pt x 720 pt");
  EXPECT_TRUE(dialogs.top().primary_enabled);

  struct Margin {
    const char* text;
    double points;
  };
  // Typed margins are read leniently and held to 0 .. 100000. Empty and negative texts give 0, and
  // "7 pt" gives 7. "nan" must become 0 explicitly in effect, since a NaN compares false with both
  // limits and can slip through a plain clamp. "1e999" is too large for a double and ends at the
  // upper limit.
  for (const Margin& m : {Margin{"", 0}, Margin{"-5", 0}, Margin{"200000", 100000}, Margin{"12.5", 12.5},
                          Margin{"1e3", 1000}, Margin{"nan", 0}, Margin{"7 pt", 7}, Margin{"1e999", 100000}}) {
    dialogs.set_text("crop_top", m.text);
    EXPECT_DOUBLE_EQ(veloui::crop_pages_params_from_values(dialogs.top().spec.fields, info, {}).top, m.points) << m.text;
  }
  // Left plus right as wide as the page: nothing is left.
  dialogs.set_text("crop_top", "0");
  // 300 + 312 is exactly the page's width of 612. The top is now 0 and the bottom still 36, so the
  // height is 792 - 36 = 756. One measure at 0 is enough to raise the alert and disable OK.
  dialogs.set_text("crop_left", "300");
  dialogs.set_text("crop_right", "312");
  EXPECT_EQ(n(dialogs.field("crop_size")->label), "Cropped page size: 0 pt x 756 pt");
  EXPECT_TRUE(dialogs.field("crop_size")->alert);
  EXPECT_FALSE(dialogs.top().primary_enabled);
  // The action has to run the update rules as well as clear the four texts, or the alert and the
  // disabled OK button would outlive the margins that caused them.
  dialogs.press("crop_set_zero");
  for (const char* id : {"crop_top", "crop_left", "crop_bottom", "crop_right"}) EXPECT_EQ(n(dialogs.field(id)->text), "0");
  EXPECT_EQ(n(dialogs.field("crop_size")->label), "Cropped page size: 612 pt x 792 pt");
  EXPECT_FALSE(dialogs.field("crop_size")->alert);
  EXPECT_TRUE(dialogs.top().primary_enabled);
  // Odd pages of 2 .. 2 is no page; 7 .. 3 neither.
  dialogs.check("crop_range");
  EXPECT_TRUE(dialogs.field("crop_from")->enabled);
  dialogs.set_text("crop_from", "2");
  dialogs.set_text("crop_to", "2");
  dialogs.set_index("crop_parity", 1);
  EXPECT_EQ(n(dialogs.field("crop_affected")->label), "0 pages");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  dialogs.set_index("crop_parity", 0);
  dialogs.set_text("crop_from", "7");
  dialogs.set_text("crop_to", "3");
  // The ends are clamped one by one: 7 becomes 5 and 3 stays. The range is still reversed after
  // that, so it counts no page instead of turning into 3 .. 5.
  const veloui::CropPagesParams p = veloui::crop_pages_params_from_values(dialogs.top().spec.fields, info, {});
  EXPECT_EQ(p.from, 5);  // clamped to the page count
  EXPECT_EQ(p.to, 3);
  EXPECT_EQ(veloui::crop_affected_page_count(info, p), 0);
  // An index outside the three options reads as parity 0, all pages.
  dialogs.set_index("crop_parity", 9);
  EXPECT_EQ(veloui::crop_pages_params_from_values(dialogs.top().spec.fields, info, {}).parity, 0);
  dialogs.shown.clear();
}

TEST(CropPages, TheTwinsGrammar) {
  struct Case {
    const char* value;
    int pages;
    bool ok;
    const char* error;  // on failure
    bool all;
    int from, to, parity;
    double top, left, bottom, right;
  };
  // The value is margins, then an optional range, then an optional parity, split by semicolons. An
  // empty range means all pages, as in "1,2,3,4;;even". Page ends are clamped here, so "9" of 5
  // pages gives 5 .. 5. Numbers are stricter than in the dialog: "4pt" is refused. Parity ignores
  // case, which is why the message for "Both" quotes it in lower case.
  const Case cases[] = {
      {"10,20,30,40", 5, true, "", true, 1, 1, 0, 10, 20, 30, 40},
      {" 36 , 36,36,36 ", 5, true, "", true, 1, 1, 0, 36, 36, 36, 36},
      {"0,0,72,0;3-5;odd", 9, true, "", false, 3, 5, 1, 0, 0, 72, 0},
      {"1,2,3,4;;even", 5, true, "", true, 1, 1, 2, 1, 2, 3, 4},
      {"1,2,3,4;9", 5, true, "", false, 5, 5, 0, 1, 2, 3, 4},
      {"1,2,3,4;0-2", 5, true, "", false, 1, 2, 0, 1, 2, 3, 4},
      {"1,2,3,4;1-3;EVEN", 5, true, "", false, 1, 3, 2, 1, 2, 3, 4},
      {"-5,200000,0,1e2", 5, true, "", true, 1, 1, 0, 0, 100000, 0, 100},
      {"1,2,3", 5, false, "VELO_CROP_MARGINS wants four margins: top,left,bottom,right.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,4,", 5, false, "VELO_CROP_MARGINS wants four margins: top,left,bottom,right.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,x", 5, false, "VELO_CROP_MARGINS: 'x' is not a number.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,4pt", 5, false, "VELO_CROP_MARGINS: '4pt' is not a number.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,4;a-b", 5, false, "VELO_CROP_MARGINS: 'a-b' is not a page range.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,4;2-", 5, false, "VELO_CROP_MARGINS: '2-' is not a page range.", true, 1, 1, 0, 0, 0, 0, 0},
      {"1,2,3,4;1;Both", 5, false, "VELO_CROP_MARGINS: parity is all|odd|even (or 0|1|2), not 'both'.", true, 1, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    veloui::CropPagesParams p;
    // A parsed margin is never below 0, so -1 can only survive if the parser did not write its
    // result.
    p.top = -1;  // a failure leaves it as it was
    // Starts with text in it, so that a success has to clear the message and not merely leave it
    // alone.
    std::string error = "stale";
    EXPECT_EQ(veloui::parse_crop_margins_spec(c.value, c.pages, &p, &error), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_EQ(error, c.error) << c.value;
      EXPECT_EQ(p.top, -1);
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(p.all, c.all) << c.value;
    // With all pages chosen the range ends mean nothing, so the table's 1, 1 for those rows is not
    // checked.
    if (!c.all) {
      EXPECT_EQ(p.from, c.from) << c.value;
      EXPECT_EQ(p.to, c.to) << c.value;
    }
    EXPECT_EQ(p.parity, c.parity) << c.value;
    EXPECT_DOUBLE_EQ(p.top, c.top);
    EXPECT_DOUBLE_EQ(p.left, c.left);
    EXPECT_DOUBLE_EQ(p.bottom, c.bottom);
    EXPECT_DOUBLE_EQ(p.right, c.right);
  }
}

// On the real host: the odd pages of 2 .. 4 are page 3 alone; margins a page has already are
// refused; a range of no page says so.
TEST(CropPages, ApplyOnTheRealHost) {
  RealHost doc(5);
  std::string error;
  veloui::CropPagesParams p;
  ASSERT_TRUE(veloui::parse_crop_margins_spec("10.5,20,30,40;2-4;odd", 5, &p));
  ASSERT_TRUE(veloui::apply_crop_pages(doc.host, p, &error)) << error;
  EXPECT_EQ(error, "");
  // The spec counts pages from 1 and the host from 0, so page 3 is index 2. The other four have to
  // keep zero margins.
  for (int page = 0; page < 5; ++page)
    EXPECT_EQ(margins_of(doc.host, page), page == 2 ? "10.5,20,30,40" : "0,0,0,0") << page;
  EXPECT_FALSE(veloui::apply_crop_pages(doc.host, p, &error));
  EXPECT_EQ(error, "The model refused the crop \xE2\x80\x94 the document is unchanged.");
  // The even pages of 3 .. 3 are none, so the call fails on the range before the margins matter.
  p.parity = 2;
  p.from = p.to = 3;
  EXPECT_FALSE(veloui::apply_crop_pages(doc.host, p, &error));
  EXPECT_EQ(error, "The page range names no page \xE2\x80\x94 nothing done.");
  // Without a range the margins go to all five pages. Page 3 had 10.5,20,30,40 and now reads
  // 1,1,1,1, so the margins replace the old ones and are not added to them.
  EXPECT_TRUE(veloui::run_crop_margins_twin(doc.host, "1,1,1,1", &error)) << error;
  for (int page = 0; page < 5; ++page) EXPECT_EQ(margins_of(doc.host, page), "1,1,1,1");
  EXPECT_FALSE(veloui::run_crop_margins_twin(doc.host, "1,2,3,4;a-b", &error));
  // The bad range fails in the parser, so its valid margins 1,2,3,4 never reach a page.
  EXPECT_EQ(margins_of(doc.host, 0), "1,1,1,1");
}

// The interactive command through a dialog host: the info comes from the page, OK applies.
TEST(CropPages, TheCommandThroughTheDialog) {
  RealHost doc(4);
  // The command takes no host argument; this scope is what makes it work on this document.
  optest::HostScope scope(&doc.host);
  bool result = false;
  int calls = 0;
  {
    // Without a dialog host the command ends at once.
    veloui::run_crop_pages_async(velowinui::kNoWindow, 1, [&](bool ok) {
      result = ok;
      ++calls;
    });
    // The callback has already run when the command returns: with no dialog to wait for, failure
    // is reported at once and exactly once.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(result);
  }
  // Created only now, because the run above needs to find no dialog host.
  optest::ScriptedDialogs dialogs;
  veloui::run_crop_pages_async(velowinui::kNoWindow, 99, [&](bool ok) {
    result = ok;
    ++calls;
  });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(n(dialogs.field("crop_from")->text), "4");  // the page clamped to the last
  dialogs.set_text("crop_bottom", "72");
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(result);
  // The dialog opens on all pages, so changing only the bottom margin crops the whole document and
  // not just the page the command was given.
  for (int page = 0; page < 4; ++page) EXPECT_EQ(margins_of(doc.host, page), "0,0,72,0");
  veloui::run_crop_pages_async(velowinui::kNoWindow, 0, [&](bool ok) {
    result = ok;
    ++calls;
  });
  dialogs.set_text("crop_bottom", "10");
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_EQ(calls, 3);
  // The result was true from the run before, so this also shows that closing the dialog calls back
  // with false.
  EXPECT_FALSE(result);
  EXPECT_EQ(margins_of(doc.host, 0), "0,0,72,0");
}

// The preview: a white page with the border in the theme's grey and the crop rectangle in the
// accent; the picture is fetched once per width.
TEST(CropPages, ThePreview) {
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  veloui::CropPagesInfo info;  // 612 x 792
  veloui::CropPreviewCache cache;
  std::vector<std::uint32_t> pixels;
  // A sixth of the page's size: 60 points are 10 pixels.
  const veloui::DocumentHost::Margins m{60, 60, 0, 0};
  ASSERT_TRUE(veloui::render_crop_preview(102, 132, info, 2, m, cache, pixels));
  ASSERT_EQ(pixels.size(), 102u * 132u);
  EXPECT_EQ(host.image_requests, 1);
  EXPECT_EQ(host.last(), "image 2 166");
  const auto at = [&](int x, int y) { return pixels[std::size_t(y) * 102 + std::size_t(x)]; };
  // The sheet's border, in a row below the crop rectangle's top edge. Its grey depends on the
  // theme, while the sheet itself is white in both.
  EXPECT_EQ(at(0, 50), velowin::dark_mode_enabled() ? 0xFF9A9A9Au : 0xFF767676u);
  EXPECT_EQ(at(50, 50), 0xFFFFFFFFu);
  const std::uint32_t accent = at(50, 10);
  EXPECT_NE(accent, 0xFFFFFFFFu);
  // The left margin of 60 points puts the rectangle's left edge on column 10, as the top margin
  // puts its top edge on row 10. Row 9 just above is still white, so the line is not drawn outside
  // the margin.
  EXPECT_EQ(at(10, 50), accent);
  EXPECT_EQ(at(50, 9), 0xFFFFFFFFu);
  // The cache is keyed by width: a height of 40 at the same width reuses the picture, while the
  // width of 30 below needs a second request.
  ASSERT_TRUE(veloui::render_crop_preview(102, 40, info, 2, m, cache, pixels));
  EXPECT_EQ(host.image_requests, 1);  // a new height keeps the picture
  ASSERT_TRUE(veloui::render_crop_preview(30, 120, info, 2, m, cache, pixels));
  EXPECT_EQ(host.image_requests, 2);
  // A width of 0 is refused, not drawn as an empty picture.
  EXPECT_FALSE(veloui::render_crop_preview(0, 10, info, 2, m, cache, pixels));
  // Margins that leave nothing draw no rectangle.
  ASSERT_TRUE(veloui::render_crop_preview(30, 120, info, 2, {0, 400, 0, 400}, cache, pixels));
  // Left and right take 400 each, 800 of a page 612 wide. Two pixels on every side are skipped
  // because of the border.
  for (int y = 2; y < 118; ++y)
    for (int x = 2; x < 28; ++x) ASSERT_EQ(pixels[std::size_t(y) * 30 + x], 0xFFFFFFFFu) << x << "," << y;
}

// With the prefetch thread, the preview never draws the page on the window's thread: it shows the
// white sheet, asks that thread for the raster, and draws the raster once it landed.
TEST(CropPages, ThePreviewTakesOnlyARasterMadeAlready) {
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  // Guards the raster, which the prefetch thread writes in the job below while the lookup hook
  // reads it.
  std::mutex made_mutex;
  gfx::ImagePtr made;  // the raster once the prefetch thread made it
  std::vector<int> asked;
  std::atomic<int> landed{0};
  veloui::set_canvas_ready_page_image([&](int page, float, bool* exact) -> gfx::ImagePtr {
    std::lock_guard lock(made_mutex);
    *exact = made != nullptr && page == 2;
    return *exact ? made : nullptr;
  });
  // Works in two stages: the outer function notes which page is wanted and returns a job, and only
  // the job makes the raster.
  veloui::set_canvas_page_prefetch([&](int page, float) -> veloui::PageImageJob {
    asked.push_back(page);
    return [&] {
      std::vector<std::uint8_t> red(4 * 4 * 4, 0);
      // Sets red and alpha in each four-byte pixel and leaves green and blue at 0, an opaque red
      // that cannot be mistaken for the white sheet or the grey border.
      for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
      gfx::ImagePtr image = gfx::Image::adopt_rgba(4, 4, std::move(red));
      std::lock_guard lock(made_mutex);
      made = image;
      return image;
    };
  });
  veloui::set_page_prefetch_landed([&] { ++landed; });
  // The hooks and the job refer to locals of this test. Being declared after them, this object is
  // destroyed first, even when an ASSERT returns early. It waits for the thread to finish before
  // it removes the hooks, so no job can touch a local that is gone.
  struct Reset {
    ~Reset() {
      veloui::wait_page_prefetch_idle();
      veloui::set_page_prefetch_landed(nullptr);
      veloui::set_canvas_page_prefetch(nullptr);
      veloui::set_canvas_ready_page_image(nullptr);
    }
  } reset;

  veloui::CropPagesInfo info;  // 612 x 792
  veloui::CropPreviewCache cache;
  std::vector<std::uint32_t> pixels;
  const veloui::DocumentHost::Margins m{60, 60, 0, 0};
  ASSERT_TRUE(veloui::render_crop_preview(102, 132, info, 2, m, cache, pixels));
  EXPECT_EQ(host.image_requests, 0) << "the page was drawn on the window's thread";
  EXPECT_EQ(pixels[50 * 102 + 50], 0xFFFFFFFFu);  // the white sheet meanwhile
  EXPECT_EQ(asked, std::vector<int>{2});
  // Without this wait the checks below would race with the prefetch thread.
  veloui::wait_page_prefetch_idle();
  EXPECT_EQ(landed.load(), 1);
  ASSERT_TRUE(veloui::render_crop_preview(102, 132, info, 2, m, cache, pixels));
  EXPECT_EQ(pixels[50 * 102 + 50], 0xFFFF0000u);  // the raster landed
  // Still no request to the host after the second drawing: the red came from the hook's raster.
  EXPECT_EQ(host.image_requests, 0);
}

TEST(ExtractPages, TheSpecAndItsRules) {
  veloui::ExtractPagesInfo info;
  info.page_count = 12;
  info.current_page = 3;
  info.selected_pages = {2, 5, 9};
  optest::ScriptedDialogs dialogs;
  veloui::extract_pages_dialog_async(velowinui::kNoWindow, info, nullptr);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // A reference into the shown dialog, so it follows the updates but must not be used after the
  // list is cleared below.
  const velowin::DlgSpec& spec = dialogs.top().spec;
  EXPECT_EQ(n(spec.title), "Extract Pages");
  EXPECT_EQ(n(spec.ok_label), "Extract");
  EXPECT_EQ(ids_and_kinds(spec),
            "ext_group:heading ext_all:radio ext_range:radio ext_from:number+ ext_to:number+ ext_count:note "
            "ext_note:note ");
  EXPECT_TRUE(dialogs.field("ext_range")->checked);
  // A selection becomes one range from its lowest to its highest page: 2, 5, 9 gives 2 .. 9. The
  // count is therefore 8 pages, including those between that were not selected.
  EXPECT_EQ(n(dialogs.field("ext_from")->text), "2");
  EXPECT_EQ(n(dialogs.field("ext_to")->text), "9");
  EXPECT_EQ(n(dialogs.field("ext_count")->label), "8 pages");
  dialogs.check("ext_all");
  EXPECT_FALSE(dialogs.field("ext_from")->enabled);
  EXPECT_EQ(n(dialogs.field("ext_count")->label), "12 pages");
  dialogs.check("ext_range");
  dialogs.set_text("ext_from", "10");
  dialogs.set_text("ext_to", "4");
  EXPECT_EQ(n(dialogs.field("ext_count")->label), "0 pages");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  dialogs.shown.clear();

  // Without a selection the range is the current page alone, 3 .. 3.
  info.selected_pages.clear();
  const velowin::DlgSpec single = veloui::extract_pages_spec(info);
  EXPECT_EQ(n(veloui::find_field(single.fields, "ext_from")->text), "3");
  EXPECT_EQ(n(veloui::find_field(single.fields, "ext_count")->label), "1 page");
}

TEST(ExtractPages, NamesAndTheTwinsGrammar) {
  // The name takes the first and last page of the list; a single page is written once and an empty
  // list adds nothing. The title is used whole, so the dot in "notes.final" is not taken for the
  // start of an extension.
  EXPECT_EQ(veloui::extract_default_file_name("Report", {3, 4, 5, 6, 7}), "Report pages 3-7.pdf");
  EXPECT_EQ(veloui::extract_default_file_name("notes.final", {4}), "notes.final pages 4.pdf");
  EXPECT_EQ(veloui::extract_default_file_name("Untitled", {}), "Untitled.pdf");
  struct Case {
    const char* value;
    bool ok;
    int from, to;
    const char* path_or_error;
  };
  // The value is cut at the first semicolon only, so a path may contain more of them:
  // "5-2;x;y.pdf" writes to "x;y.pdf". Spaces around both parts are dropped but kept inside the
  // path. The parser knows no page count, so it leaves 0-99 and 5-2 as they are, and the range is
  // settled when the pages are extracted.
  const Case cases[] = {
      {"3;out.pdf", true, 3, 3, "out.pdf"},
      {" 2-4 ; /tmp/a b.pdf ", true, 2, 4, "/tmp/a b.pdf"},
      {"0-99;x.pdf", true, 0, 99, "x.pdf"},
      {"5-2;x;y.pdf", true, 5, 2, "x;y.pdf"},
      {"1-2", false, 0, 0, "VELO_EXTRACT_PAGES wants 'from-to;outpath'."},
      {"1-2; ", false, 0, 0, "VELO_EXTRACT_PAGES wants an output path after the ';'."},
      {"x;out.pdf", false, 0, 0, "VELO_EXTRACT_PAGES: 'x' is not a page range."},
      {"1-2-3;out.pdf", false, 0, 0, "VELO_EXTRACT_PAGES: '1-2-3' is not a page range."},
  };
  for (const Case& c : cases) {
    veloui::ExtractPagesParams p;
    std::string path, error;
    EXPECT_EQ(veloui::parse_extract_pages_spec(c.value, &p, &path, &error), c.ok) << c.value;
    if (c.ok) {
      EXPECT_FALSE(p.all);
      EXPECT_EQ(p.from, c.from);
      EXPECT_EQ(p.to, c.to);
      EXPECT_EQ(path, c.path_or_error);
    } else {
      EXPECT_EQ(error, c.path_or_error);
    }
  }
  optest::RecordingHost host;
  std::string bytes, error;
  // Pages 50 .. 60 lie beyond the 10 there are, so the call fails before the host is asked for
  // anything; the log stays empty.
  EXPECT_FALSE(veloui::extract_pages_to_bytes(host, 10, {false, 50, 60}, &bytes, &error));
  EXPECT_EQ(error, "The range names no page \xE2\x80\x94 nothing done.");
  EXPECT_TRUE(host.log.empty());
  // 0 .. 99 is clamped to 1 .. 10, and the host is given the pages counted from 0.
  EXPECT_TRUE(veloui::extract_pages_to_bytes(host, 10, {false, 0, 99}, &bytes, &error));
  EXPECT_EQ(host.last(), "extract 0 1 2 3 4 5 6 7 8 9");
  host.refuse_edits = true;
  EXPECT_FALSE(veloui::extract_pages_to_bytes(host, 10, {false, 2, 2}, &bytes, &error));
  // The host's own reason is added after the fixed start of the sentence.
  EXPECT_EQ(error, "The pages could not be extracted: no way");
}

// The file is written through the one writer: its second name sees the new bytes, the mode
// stays, and a write that cannot happen leaves what was there.
TEST(ExtractPages, TheFileIsReplacedAtomically) {
  const std::string dir = testshell::temp_dir("velo-extract");
  const std::string out = dir + "/out.pdf", link = dir + "/link.pdf";
  testshell::spit(out, "old bytes");
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(::link(out.c_str(), link.c_str()), 0);
  EXPECT_TRUE(veloui::write_file_bytes(out, "new bytes"));
  EXPECT_EQ(testshell::slurp(out), "new bytes");
  // A hard link shares the file's inode. If the writer put a new file in place by renaming, this
  // second name would still show the old bytes.
  EXPECT_EQ(testshell::slurp(link), "new bytes");
  EXPECT_EQ(testshell::mode_of(out), 0640u);
  // A missing parent folder is not created, and a folder at the target's place or an empty path
  // also fails.
  EXPECT_FALSE(veloui::write_file_bytes(dir + "/missing/x.pdf", "x"));
  ::mkdir((dir + "/folder.pdf").c_str(), 0755);
  EXPECT_FALSE(veloui::write_file_bytes(dir + "/folder.pdf", "x"));
  EXPECT_FALSE(veloui::write_file_bytes("", "x"));
  testshell::remove_dir(dir);
}

// The twin on the real host: the pages' text is the source's, the document is not changed, and
// a range beyond the document writes nothing.
TEST(ExtractPages, TheTwinOnTheRealHost) {
  RealHost doc(6);
  const std::string out = doc.dir + "/part.pdf";
  std::string error;
  EXPECT_FALSE(veloui::run_extract_pages_twin(doc.host, "50-60;" + out, &error));
  EXPECT_EQ(error, "The range names no page \xE2\x80\x94 nothing done.");
  // The range is checked before the output is opened, so not even an empty file is left behind.
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  ASSERT_TRUE(veloui::run_extract_pages_twin(doc.host, "2-4;" + out, &error)) << error;
  EXPECT_FALSE(doc.host.is_modified());
  EXPECT_EQ(doc.host.page_count(), 6);
  if (testshell::tool_exists("pdftotext")) {
    // The breaks between lines and pages become single spaces, so the text compares as one line
    // with a space at its end.
    const std::string text = testshell::capture("pdftotext " + testshell::q(out) + " - | tr -s '\\n\\f' ' '");
    EXPECT_EQ(text, "Page 2 Page 3 Page 4 ");
  }
  EXPECT_FALSE(veloui::run_extract_pages_twin(doc.host, "1;" + doc.dir + "/no/such/dir.pdf", &error));
  EXPECT_EQ(error, "The extracted pages could not be written to that file.");
}

// Extracted pages over a file the user may not write are refused with the writers' sentence,
// through the twin as through the command's writer, and the file stays as it was.
TEST(ExtractPages, RefusesWhatTheUserMayNotWrite) {
  RealHost doc(3);
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // Each kind gets a folder of its own, as all cases use the same file name.
    const std::string sub = doc.dir + "/" + std::to_string(int(c.kind));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const testshell::UnwritableFile target(sub, c.kind, "part.pdf", "theirs");
    // An empty path means that there is no target to test for this kind, so it is passed over.
    if (target.path.empty()) continue;
    const std::string sentence = testshell::unwritable_sentence(c.kind, "part.pdf");
    std::string error;
    EXPECT_FALSE(veloui::write_file_bytes(target.path, "new bytes", &error));
    EXPECT_EQ(error, sentence);
    EXPECT_FALSE(veloui::run_extract_pages_twin(doc.host, "1-2;" + target.path, &error));
    EXPECT_EQ(error, sentence);
    EXPECT_TRUE(target.unchanged("theirs"));
  }
}

// The interactive command: the Save dialog is offered the document's name and the range.
TEST(ExtractPages, TheCommandWithoutADialogHostOrDocument) {
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  int calls = 0;
  veloui::run_extract_pages_async(velowinui::kNoWindow, 0, {}, [&](bool ok) {
    EXPECT_FALSE(ok);
    ++calls;
  });
  // Now the dialogs are there but no document is open. This must end like the first run, with a
  // single false and no dialog shown.
  host.open = false;
  optest::ScriptedDialogs dialogs;
  veloui::run_extract_pages_async(velowinui::kNoWindow, 0, {}, [&](bool ok) {
    EXPECT_FALSE(ok);
    ++calls;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(dialogs.shown.empty());
  host.open = true;
  veloui::run_extract_pages_async(velowinui::kNoWindow, 2, {9, 0, 4, 7}, [&](bool) { ++calls; });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Selected pages outside the document are dropped: 4 and 7 of 5 pages leave 4 alone.
  EXPECT_EQ(n(dialogs.field("ext_from")->text), "4");
  EXPECT_EQ(n(dialogs.field("ext_to")->text), "4");
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_EQ(calls, 3);
  // Closing the dialog reports back but never asks the host for the pages.
  EXPECT_EQ(host.log.size(), 0u);
}
