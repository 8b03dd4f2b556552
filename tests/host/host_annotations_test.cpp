// The working host's annotation families: the no-document answers, the links text turned into
// rows, link specs into requests, paint texts into colours, the adders and editors forwarded to
// the document, and the annotation list read on a worker (only the last read delivers).
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "host/host_annotations.h"
#include "common/corpus.h"
#include "document/document.h"
#include "foundation/json.h"
#include "host_fixture.h"
#include "velotool_run.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// A failed parse is recorded but does not stop the test, since the fatal ASSERT macros can't be
// used in a function that returns a value. The caller then goes on with whatever the parser left
// in `v`.
velowin::JsonValue parse(const std::string& text) {
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(text, &v, nullptr)) << text;
  return v;
}

// The array element whose "objNum" is `object`; null when none.
const velowin::JsonValue* with_object(const velowin::JsonValue& list, std::int64_t object) {
  // The result points into `list`, so the parsed list has to outlive every use of it. Entries with
  // a missing or non-numeric "objNum" are passed over, and the first match wins.
  for (const velowin::JsonValue& item : list.items) {
    const velowin::JsonValue* n = velowin::json_find_member(item, "objNum");
    if (n && n->is_number() && std::int64_t(n->number) == object) return &item;
  }
  return nullptr;
}

TEST(HostAnnotationsNoDocument, EverySlotGivesItsEmptyAnswer) {
  // A host that never opened a file. Every call below has to return its neutral value without
  // touching a document: "[]", an empty string, 0 or false.
  VeloDocumentHost host;
  std::string err;
  EXPECT_EQ(host.annotations_json(), "[]");
  // The callback's copy of the token raises the count to 2 while it exists. A count of 1 after the
  // refused call shows that the host kept no copy of the callback, and so nothing the callback
  // captured.
  auto token = std::make_shared<int>(0);
  EXPECT_FALSE(host.annotations_json_async([token](const std::string&, std::uint64_t) {}));
  EXPECT_EQ(token.use_count(), 1) << "the callback is let go";
  EXPECT_FALSE(host.edit_note(0, 5, "x"));
  EXPECT_FALSE(host.delete_annotation(0, 5));
  EXPECT_FALSE(host.set_note_color(0, 5, 1, 0, 0));
  EXPECT_EQ(host.markups_json(0), "[]");
  EXPECT_EQ(host.notes_json(0), "[]");
  EXPECT_EQ(host.page_annotations_json(0), "[]");
  EXPECT_EQ(host.document_inks_json(), "[]");
  EXPECT_EQ(host.document_color_model(), "");
  EXPECT_TRUE(host.page_links(0).empty());
  const DocumentHost::PaintState paint = host.selection_paint();
  // Opacity is reported as 1 although has_opacity is false, so a reader that ignores the flag
  // still gets full opacity.
  EXPECT_FALSE(paint.has_fill || paint.has_stroke || paint.has_opacity);
  EXPECT_EQ(paint.opacity, 1);
  EXPECT_EQ(host.selected_annotation_page(), 0);
  EXPECT_EQ(host.selected_annotation_object(), 0);
  EXPECT_EQ(host.add_note(0, 10, 10, "x"), 0);
  EXPECT_EQ(host.add_stamp(0, 10, 10, "Approved", "APPROVED", 1, 0, 0), 0);
  EXPECT_EQ(host.add_sound(0, 10, 10, "ab", 8000, 1, 8, false), 0);
  EXPECT_EQ(host.add_link(0, 10, 10, 50, 20, {}), 0);
  EXPECT_FALSE(host.edit_link(0, 5, {}));
  EXPECT_FALSE(host.delete_link(0, 5));
  EXPECT_EQ(host.add_shape("circle", 0, 0, 0, 50, 50, 1, 0, 0, 1), 0);
  EXPECT_EQ(host.add_ink(0, {0, 0, 10, 10}, 1, 0, 0, 1), 0);
  // The calls that explain a refusal through an error string. The loop runs each of them twice:
  // once with a string, for the exact message, and once with a null pointer, to show that the
  // message is optional.
  struct Refusal {
    const char* what;
    std::function<bool(std::string*)> call;
  };
  const Refusal refusals[] = {
      {"restyle_markup", [&](std::string* e) { return host.restyle_markup(0, 5, {}, e); }},
      {"apply_paint", [&](std::string* e) { return host.apply_paint("{}", e); }},
      {"recolor_selected_annotation",
       [&](std::string* e) { return host.recolor_selected_annotation(0, 5, 1, 0, 0, false, e); }},
  };
  for (const Refusal& r : refusals) {
    // Cleared for each case, so the message left by the one before can't satisfy the comparison.
    err.clear();
    EXPECT_FALSE(r.call(&err)) << r.what;
    EXPECT_EQ(err, "No document is open.") << r.what;
    EXPECT_FALSE(r.call(nullptr)) << r.what;
  }
}

TEST(HostAnnotationsConversions, LinkRowsReadEachMemberWithItsDefault) {
  // Six array elements, three of them objects, give three rows. The first object sets every
  // member, the second gives most of its members the wrong type or shape, and the third has only a
  // colour. The last argument, 4, is the zero-based page the text was asked for.
  const auto rows = veloui::link_rows(
      R"([{"objNum":12.9,"rect":{"x":1,"y":2,"w":3,"h":4},"action":"goto","summary":"Page 3","border":"invisible",
          "highlight":"push","width":"thick","style":"dashed","color":[0.5,0.25,1],"page1":3,
          "magnification":"fitView","x":10,"y":20,"zoom":2,"uri":""},
         7, "text", null,
         {"objNum":"x","color":[1,0,0,1],"x":5,"zoom":"big","page1":"two","action":3},
         {"color":["a",1,null]}])",
      4);
  ASSERT_EQ(rows.size(), 3u) << "elements that are not objects are skipped";
  const DocumentHost::LinkRow& full = rows[0];
  // The object number is cut to a whole number: 12.9 becomes 12.
  EXPECT_EQ(full.object, 12);
  EXPECT_EQ(full.x, 1);
  EXPECT_EQ(full.y, 2);
  EXPECT_EQ(full.width, 3);
  EXPECT_EQ(full.height, 4);
  EXPECT_EQ(full.action, "goto");
  EXPECT_EQ(full.action_kind, "goto");
  EXPECT_EQ(full.summary, "Page 3");
  EXPECT_EQ(full.border, "invisible");
  EXPECT_EQ(full.highlight, "push");
  EXPECT_EQ(full.width_name, "thick");
  EXPECT_EQ(full.style, "dashed");
  EXPECT_TRUE(full.has_colour);
  EXPECT_EQ(full.red, 0.5);
  EXPECT_EQ(full.blue, 1);
  // The value of "page1" is taken as it stands, already counted from one; the queried page 4 plays
  // no part when the member is a number.
  EXPECT_EQ(full.page, 3);
  EXPECT_EQ(full.magnification, "fitView");
  EXPECT_TRUE(full.has_position);
  EXPECT_EQ(full.dest_x, 10);
  EXPECT_EQ(full.dest_y, 20);
  EXPECT_TRUE(full.has_zoom);
  EXPECT_EQ(full.zoom, 2);

  // A member of the wrong type counts as missing. The text "x" gives object 0, "big" gives no zoom
  // and the factor 1, "two" falls back to page 4 + 1 = 5, and the number 3 as an action gives
  // "none".
  const DocumentHost::LinkRow& odd = rows[1];
  EXPECT_EQ(odd.object, 0);
  EXPECT_FALSE(odd.has_colour) << "four colour entries are not a colour";
  EXPECT_EQ(odd.red, 0);
  EXPECT_FALSE(odd.has_position) << "x without y";
  EXPECT_FALSE(odd.has_zoom);
  EXPECT_EQ(odd.zoom, 1);
  EXPECT_EQ(odd.page, 5) << "the queried page plus one";
  EXPECT_EQ(odd.action, "none");
  EXPECT_EQ(odd.border, "visible");
  EXPECT_EQ(odd.highlight, "invert");
  EXPECT_EQ(odd.width_name, "thin");
  EXPECT_EQ(odd.style, "solid");
  EXPECT_EQ(odd.magnification, "fitWidth");

  // The length decides whether there is a colour, and the types only decide the parts:
  // ["a",1,null] reads as 0, 1, 0.
  const DocumentHost::LinkRow& grey = rows[2];
  EXPECT_TRUE(grey.has_colour) << "three entries, each a number or 0";
  EXPECT_EQ(grey.red, 0);
  EXPECT_EQ(grey.green, 1);
  EXPECT_EQ(grey.blue, 0);

  // Empty text, an object, a cut-off array, a bare string and null all give no rows rather than an
  // error.
  for (const char* bad : {"", "{}", "[1,2", "\"links\"", "null"})
    EXPECT_TRUE(veloui::link_rows(bad, 0).empty()) << bad;
}

TEST(HostAnnotationsConversions, LinkSpecsGiveOnlyTheGivenDestinationParts) {
  DocumentHost::LinkSpec spec;
  spec.action = "web";
  spec.red = 0.25;
  // The request's members are optional. The appearance, action, page and fit are filled in even
  // from a spec left at its defaults, while position, zoom and address stay absent until the spec
  // supplies them.
  velo::LinkRequest edit = veloui::make_link_edit(spec);
  EXPECT_EQ(*edit.border, "visible");
  EXPECT_EQ(*edit.highlight, "invert");
  EXPECT_EQ(*edit.width, "thin");
  EXPECT_EQ(*edit.style, "solid");
  EXPECT_EQ((*edit.color)[0], 0.25);
  EXPECT_EQ(*edit.action, "web");
  EXPECT_EQ(*edit.page, 1);
  EXPECT_EQ(*edit.fit, "fitWidth");
  EXPECT_FALSE(edit.x || edit.y || edit.zoom || edit.uri);

  // Position and zoom each hang on their own flag, so the numbers alone would not be passed on.
  // The address has no flag: setting its text is enough.
  spec.has_position = true;
  spec.x = 7;
  spec.y = 8;
  spec.has_zoom = true;
  spec.zoom = 1.5;
  spec.uri = "https://example.org/";
  edit = veloui::make_link_edit(spec);
  EXPECT_EQ(*edit.x, 7);
  EXPECT_EQ(*edit.y, 8);
  EXPECT_EQ(*edit.zoom, 1.5);
  EXPECT_EQ(*edit.uri, "https://example.org/");
}

TEST(HostAnnotationsConversions, PaintTextsBecomeColours) {
  // One paint text with the colour expected from it. When `present` is false the three numbers are
  // not compared.
  struct Case {
    std::optional<std::string> text;
    bool present;
    double red, green, blue;
  };
  // Three digits are each divided by 15, so "8a8" is 8/15, 10/15, 8/15, and six digits are read in
  // pairs over 255, so 80 is 128/255. With eight digits the last pair has no effect on the colour:
  // 00 and ff both give plain red. Spaces and a missing # are accepted; four or seven digits are
  // not.
  const Case cases[] = {
      {"#f00", true, 1, 0, 0},
      {"#ff0000", true, 1, 0, 0},
      {"#FF000000", true, 1, 0, 0},
      {"#ff0000ff", true, 1, 0, 0},
      {" # 00 80 ff ", true, 0, 128 / 255.0, 1},
      {"8a8", true, 8 / 15.0, 10 / 15.0, 8 / 15.0},
      {"none", false, 0, 0, 0},
      {"#ff00", false, 0, 0, 0},
      {"#ff00000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"rgb(1,0,0)", false, 0, 0, 0},
      {std::nullopt, false, 0, 0, 0},
  };
  // Each text goes in once as the fill and once as the stroke with the other left out, which shows
  // that both are read by the same rules. The fill pass also checks that no stroke appears.
  for (const Case& c : cases) {
    const std::string name = c.text.value_or("(absent)");
    const DocumentHost::PaintState fill = veloui::paint_state(c.text, std::nullopt, std::nullopt);
    EXPECT_EQ(fill.has_fill, c.present) << name;
    EXPECT_FALSE(fill.has_stroke);
    if (c.present) {
      EXPECT_NEAR(fill.fill_red, c.red, 1e-12) << name;
      EXPECT_NEAR(fill.fill_green, c.green, 1e-12) << name;
      EXPECT_NEAR(fill.fill_blue, c.blue, 1e-12) << name;
    }
    const DocumentHost::PaintState stroke = veloui::paint_state(std::nullopt, c.text, std::nullopt);
    EXPECT_EQ(stroke.has_stroke, c.present) << name;
    if (c.present) {
      EXPECT_NEAR(stroke.stroke_green, c.green, 1e-12) << name;
    }
  }
  struct Opacity {
    std::optional<double> given;
    bool present;
    double reported;
  };
  // Finite values are clamped to 0..1, so 1.5 gives 1 and -2 gives 0, and still count as given.
  // NaN and infinity can't be clamped to a meaningful value and are treated as absent, with 1
  // reported.
  const Opacity opacities[] = {{1.5, true, 1}, {-2, true, 0}, {0.4, true, 0.4}, {NAN, false, 1},
                               {INFINITY, false, 1}, {std::nullopt, false, 1}};
  for (const Opacity& o : opacities) {
    const DocumentHost::PaintState p = veloui::paint_state(std::nullopt, std::nullopt, o.given);
    // The -99 only labels an absent value in the failure message; it is never passed to the code
    // under test.
    EXPECT_EQ(p.has_opacity, o.present) << o.given.value_or(-99);
    EXPECT_EQ(p.opacity, o.reported) << o.given.value_or(-99);
  }
}

// Opens a fresh two-page document for each test. Page arguments to the host count from zero, so 0
// and 1 exist and higher numbers stand for missing pages.
class HostAnnotations : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string err;
    // A fatal failure in SetUp keeps the test body from running, so the tests may rely on an open
    // document and a valid page corner.
    ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(2)), &err)) << err;
    ASSERT_TRUE(host.page_origin(0, &ox, &oy));
  }
  void TearDown() override {
    // Settled before the base fixture's teardown, so that work started by the test is finished
    // while the host and its document still exist.
    hosttest::settle(host);
    HostTest::TearDown();
  }
  VeloDocumentHost host;
  double ox = 0, oy = 0;  // page 1's corner on the canvas
};

TEST_F(HostAnnotations, NotesStampsAndSoundsAreAddedEditedAndDeleted) {
  const std::int64_t note = host.add_note(0, 100, 100, "first");
  ASSERT_GT(note, 0);
  EXPECT_EQ(host.undo_label(), "Add Note");
  velowin::JsonValue notes = parse(host.notes_json(0));
  ASSERT_TRUE(with_object(notes, note));
  EXPECT_EQ(velowin::json_find_member(*with_object(notes, note), "contents")->text, "first");
  EXPECT_TRUE(host.edit_note(0, int(note), "second"));
  notes = parse(host.notes_json(0));
  EXPECT_EQ(velowin::json_find_member(*with_object(notes, note), "contents")->text, "second");
  // Neither refusal may change the note: the first names an object that is not a note, the second
  // a page past the end of the two-page document.
  EXPECT_FALSE(host.edit_note(0, int(note) + 1000, "nobody"));
  EXPECT_FALSE(host.edit_note(7, int(note), "no such page"));
  EXPECT_TRUE(host.set_note_color(0, int(note), 0, 0, 1));
  // The note was added to the first page, so the second page's list has to stay empty.
  EXPECT_EQ(parse(host.notes_json(1)).items.size(), 0u);

  const std::int64_t stamp = host.add_stamp(1, 500, 10, "Approved", "APPROVED", 0, 0.5, 0);
  EXPECT_GT(stamp, 0);
  EXPECT_EQ(host.add_stamp(1, 10, 10, "Approved", "", 0, 0, 0), 0) << "an empty label is refused";
  const std::int64_t sound = host.add_sound(0, 200, 200, std::string(800, '\x10'), 8000, 1, 8, false);
  EXPECT_GT(sound, 0);
  EXPECT_EQ(host.add_sound(0, 200, 200, "", 8000, 1, 8, false), 0);

  // Read once, while the note, the stamp and the sound all exist. The loops below compare the
  // single-page reads with this snapshot, so nothing may be edited before they are done.
  const velowin::JsonValue all = parse(host.annotations_json());
  EXPECT_TRUE(with_object(all, note) && with_object(all, stamp) && with_object(all, sound)) << host.annotations_json();
  // One page's entries, read from that page alone, are the whole list's entries of that page.
  for (int page = 0; page < 3; ++page) {
    // The loop runs one page past the end: index 2 still has to answer with an array, and an empty
    // one, because nothing in the full list carries that page.
    const velowin::JsonValue own = parse(host.page_annotations_json(page));
    ASSERT_TRUE(own.is_array());
    std::size_t listed = 0;
    for (const velowin::JsonValue& item : all.items) {
      const velowin::JsonValue* at = velowin::json_find_member(item, "pageIndex");
      if (!at || at->number != page) continue;
      ++listed;
      const velowin::JsonValue* mine = with_object(own, std::int64_t(velowin::json_find_member(item, "objNum")->number));
      ASSERT_TRUE(mine) << page;
      // Comparing the dumped text covers every member of the entry, not only its object number.
      EXPECT_EQ(velowin::json_dump(*mine), velowin::json_dump(item));
    }
    // The inner loop shows that each entry of the full list is in the page's own list. The equal
    // count adds the other direction, that the page's list holds nothing more.
    EXPECT_EQ(own.items.size(), listed) << page;
  }
  EXPECT_EQ(parse(host.page_annotations_json(0)).items.size(), 2u) << "the note and the sound";
  // The stamps read alone are those the page lists.
  for (int page = 0; page < 3; ++page) {
    int listed = 0;
    for (const velowin::JsonValue& item : parse(host.page_annotations_json(page)).items)
      if (velowin::json_find_member(item, "cls")->text == "stamp") ++listed;
    EXPECT_EQ(host.stamp_count(page), listed) << page;
  }
  EXPECT_EQ(host.stamp_count(1), 1);
  EXPECT_EQ(host.stamp_count(-1), 0);
  EXPECT_EQ(host.stamp_count(99), 0);
  EXPECT_EQ(host.page_annotations_json(-1), "[]");
  EXPECT_EQ(host.page_annotations_json(99), "[]");
  EXPECT_TRUE(host.delete_annotation(0, int(note)));
  EXPECT_FALSE(with_object(parse(host.notes_json(0)), note));
  // The second delete of the same object finds nothing and has to say so.
  EXPECT_FALSE(host.delete_annotation(0, int(note)));
}

TEST_F(HostAnnotations, ShapesInkAndTheirRestyle) {
  // Shapes and ink take canvas coordinates, so the page's corner is added to each point; without
  // it they would be placed relative to the canvas origin instead of the page.
  const std::int64_t circle = host.add_shape("circle", 0, ox + 100, oy + 100, ox + 200, oy + 150, 1, 0, 0, 2);
  const std::int64_t ellipse = host.add_shape("ellipse", 0, ox + 100, oy + 300, ox + 200, oy + 350, 1, 0, 0, 2);
  const std::int64_t capital = host.add_shape("Ellipse", 0, ox + 300, oy + 100, ox + 400, oy + 150, 1, 0, 0, 2);
  const std::int64_t line = host.add_shape("line", 0, ox + 50, oy + 500, ox + 300, oy + 520, 0, 0, 1, 1);
  ASSERT_GT(circle, 0);
  ASSERT_GT(ellipse, 0);
  ASSERT_GT(capital, 0);
  ASSERT_GT(line, 0);
  const velowin::JsonValue markups = parse(host.markups_json(0));
  // Answers from the one list read after all four shapes were added. A shape that is not listed
  // gives "(absent)", which fails the comparison instead of dereferencing null.
  auto kind = [&](std::int64_t object) {
    const velowin::JsonValue* m = with_object(markups, object);
    return m ? velowin::json_find_member(*m, "kind")->text : std::string("(absent)");
  };
  EXPECT_EQ(kind(circle), "circle");
  EXPECT_EQ(kind(ellipse), "circle");
  EXPECT_EQ(kind(capital), "square") << "kinds are compared exactly";
  EXPECT_EQ(kind(line), "line");

  // The undo depth is compared as well as the returned 0, because a refused stroke must not leave
  // an undo step behind.
  const std::int64_t before = host.undo_depth();
  EXPECT_EQ(host.add_ink(0, {ox + 10, oy + 10, ox + 50}, 0, 0, 0, 1), 0);
  EXPECT_EQ(host.undo_depth(), before) << "three numbers never reach the document";
  // The numbers are taken in pairs: (10,10) and (60,40), each plus the page corner, make the
  // stroke and the unpaired 99 is dropped. Two whole points are the least that is accepted, which
  // is why three numbers failed above.
  const std::int64_t ink = host.add_ink(0, {ox + 10, oy + 10, ox + 60, oy + 40, ox + 99}, 0, 0, 0, 1);
  EXPECT_GT(ink, 0) << "five numbers make a two-point stroke";
  EXPECT_EQ(host.undo_label(), "Draw Freehand");

  // Only the members whose flag is set are meant to change. Red and blue are left at their
  // defaults, and the interior still comes back with three components.
  DocumentHost::MarkupStyle style;
  style.has_interior = true;
  style.interior_green = 1;
  std::string err;
  ASSERT_TRUE(host.restyle_markup(0, int(circle), style, &err)) << err;
  auto interior = [&] {
    // The list is read anew on each call, so a restyle shows up. The entry is copied out because
    // the parsed list is a temporary that ends with this statement, and a pointer into it would
    // dangle.
    const velowin::JsonValue m = *with_object(parse(host.markups_json(0)), circle);
    const velowin::JsonValue* i = velowin::json_find_member(m, "interior");
    return i && i->is_array() ? i->items.size() : 0u;
  };
  EXPECT_EQ(interior(), 3u);
  DocumentHost::MarkupStyle none;
  none.interior_none = true;
  ASSERT_TRUE(host.restyle_markup(0, int(circle), none, &err)) << err;
  EXPECT_EQ(interior(), 0u) << "the interior-none flag removes the fill";

  DocumentHost::MarkupStyle width;
  width.has_border_width = true;
  width.border_width = 4;
  // Emptied before each refused call, so that a non-empty string afterwards proves this call wrote
  // its own reason.
  err.clear();
  EXPECT_FALSE(host.restyle_markup(5, int(circle), width, &err));
  EXPECT_FALSE(err.empty());
  err.clear();
  EXPECT_FALSE(host.recolor_selected_annotation(0, 0, 1, 0, 0, false, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(host.recolor_selected_annotation(0, circle, 0, 0, 1, false, &err)) << err;
}

TEST_F(HostAnnotations, SelectionAndInksAreReadFromTheDocument) {
  EXPECT_EQ(host.selected_annotation_page(), 0);
  EXPECT_EQ(host.selected_annotation_object(), 0);
  // The fields are set directly, and 42 need not be a real annotation: the host reports the stored
  // numbers without looking the object up.
  host.document_for_tools()->selectedAnnotPage = 1;
  host.document_for_tools()->selectedAnnotObject = 42;
  EXPECT_EQ(host.selected_annotation_page(), 1);
  EXPECT_EQ(host.selected_annotation_object(), 42);
  host.document_for_tools()->selectedAnnotPage = std::int64_t(1) << 40;
  EXPECT_EQ(host.selected_annotation_page(), 0) << "a page beyond int names none";
  EXPECT_TRUE(parse(host.document_inks_json()).is_array());
  const std::string model = host.document_color_model();
  EXPECT_TRUE(model == "" || model == "rgb" || model == "cmyk") << model;
  const DocumentHost::PaintState nothing = host.selection_paint();
  EXPECT_FALSE(nothing.has_fill || nothing.has_stroke || nothing.has_opacity) << "nothing is selected";
  std::string err = "untouched";
  // With nothing selected there is no target for the colour, so even well-formed paint text is
  // refused.
  EXPECT_FALSE(host.apply_paint("{\"target\":\"fill\",\"space\":\"rgb\",\"comps\":[1,0,0]}", &err));
}

TEST_F(HostAnnotations, LinksRoundTripThroughRows) {
  // The spec counts its destination page from one while add_link takes a zero-based page, so this
  // link sits on the first page and leads to the second.
  DocumentHost::LinkSpec spec;
  spec.action = "goto";
  spec.page = 2;
  spec.red = 1;
  const std::int64_t link = host.add_link(0, 72, 72, 144, 36, spec);
  ASSERT_GT(link, 0);
  std::vector<DocumentHost::LinkRow> rows = host.page_links(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].object, link);
  EXPECT_EQ(rows[0].action, "goto");
  EXPECT_EQ(rows[0].page, 2);
  EXPECT_NEAR(rows[0].width, 144, 0.01);
  EXPECT_NEAR(rows[0].height, 36, 0.01);
  EXPECT_TRUE(rows[0].has_colour);
  EXPECT_EQ(rows[0].red, 1);
  EXPECT_EQ(host.add_link(9, 72, 72, 144, 36, spec), 0);
  EXPECT_TRUE(host.page_links(1).empty());

  // A link of the file is edited in place and deleted.
  std::string err;
  // The annotation becomes object 7 and the second page is object 5, which is why the destination
  // reads back as page 2. The rectangle spans 216 - 72 = 144 across and 720 - 684 = 36 up.
  const std::string linked = testpdf::pages_pdf(
      {"<< >> /Annots [7 0 R]", "<< >>"}, {"", ""},
      {"<< /Type /Annot /Subtype /Link /Rect [72 684 216 720] /Border [0 0 1] /C [0 0 1] "
       "/Dest [5 0 R /XYZ 0 792 0] >>"});
  // A second host, because this link has to come from a file rather than from add_link. The
  // fixture settles only its own host, so this one is settled at the end of the test.
  VeloDocumentHost other;
  ASSERT_TRUE(other.open_file(file("linked.pdf", linked), &err)) << err;
  rows = other.page_links(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].object, 7);
  EXPECT_EQ(rows[0].page, 2);
  EXPECT_NEAR(rows[0].width, 144, 0.01);
  DocumentHost::LinkSpec web;
  web.action = "web";
  web.uri = "https://example.org/velo";
  web.border = "invisible";
  ASSERT_TRUE(other.edit_link(0, 7, web));
  rows = other.page_links(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "web");
  EXPECT_EQ(rows[0].uri, "https://example.org/velo");
  EXPECT_EQ(rows[0].border, "invisible");
  EXPECT_NEAR(rows[0].width, 144, 0.01) << "an edit keeps the rectangle";
  EXPECT_FALSE(other.edit_link(0, 999, web));
  // One undo has to take back the whole edit; the action is the part checked here.
  other.undo();
  EXPECT_EQ(other.page_links(0).at(0).action, "goto");
  // Tried before the real delete, so that the success of the next call also shows the refused one
  // left the link in place.
  EXPECT_FALSE(other.delete_link(1, 7)) << "not on that page";
  EXPECT_TRUE(other.delete_link(0, 7));
  EXPECT_TRUE(other.page_links(0).empty());
  hosttest::settle(other);
}

TEST_F(HostAnnotations, OnlyTheLastOfSeveralListReadsDelivers) {
  ASSERT_GT(host.add_note(1, 50, 50, "listed"), 0);
  std::vector<int> delivered;
  std::string json;
  std::uint64_t generation = 0;
  for (int i = 0; i < 20; ++i) {
    // `i` is captured by value, so each callback keeps its own number, while the results are
    // shared by reference and have to outlive any delivery.
    ASSERT_TRUE(host.annotations_json_async([&, i](const std::string& text, std::uint64_t g) {
      delivered.push_back(i);
      json = text;
      generation = g;
    }));
  }
  hosttest::settle(host);
  // Checks both the count and the identity: one delivery in all, and it belongs to the twentieth
  // read. All twenty were accepted, so being replaced is not reported as a failed start.
  ASSERT_EQ(delivered, std::vector<int>{19});
  // The generation passed along is the document's current one, which lets a receiver tell whether
  // the list is still up to date.
  EXPECT_EQ(generation, std::uint64_t(host.model_generation()));
  EXPECT_EQ(json, host.annotations_json());
  EXPECT_NE(json.find("listed"), std::string::npos);
  EXPECT_FALSE(host.annotations_json_async({})) << "an empty callback is refused";

  // Closing stops a read in flight: its delivery never comes.
  int late = 0;
  ASSERT_TRUE(host.annotations_json_async([&](const std::string&, std::uint64_t) { ++late; }));
  host.close_document();
  // Settling after the close gives a stray delivery its chance to run before the count is checked.
  hosttest::settle(host);
  EXPECT_EQ(late, 0);
}

// velotool as a user drives it: twenty list reads started back to back deliver once, for the
// last; notes, links and shapes saved into a copy that qpdf finds sound and poppler lists the
// link of.
TEST_F(HostTest, VelotoolListReadsNotesAndLinks) {
  if (hosttest::velotool_path().empty()) GTEST_SKIP() << "velotool is not built";
  VELO_REQUIRE_CORPUS();
  for (const char* t : {"qpdf", "pdfinfo"})
    if (!testshell::tool_exists(t)) GTEST_SKIP() << t << " is not installed";
  // The script works on a copy in the test's own directory, so the corpus file is never written
  // to.
  const std::string path = file("copy.pdf", hosttest::read_bytes(testcorpus::corpus_path("qpdf/sample-form.pdf")));
  // Four adding steps come first, at records 0 to 3, and the last of them is an ink of three
  // numbers that must fail. The twenty list reads take records 4 to 23 and the link query record
  // 24, 25 in all.
  std::string steps = R"({"steps":[{"call":"add_note","page":1,"x":100,"y":100,"text":"hello"},)"
                      R"({"call":"add_link","page":1,"x":72,"y":72,"width":144,"height":36,)"
                      R"("spec":{"action":"web","uri":"https://example.org/velo","border":"invisible"}},)"
                      R"({"call":"add_shape","kind":"circle","page":1,"x0":100,"y0":100,"x1":200,"y1":150,"red":1},)"
                      R"({"call":"add_ink","page":1,"xy":[10,10,40],"red":1},)";
  // With "wait" false the tool goes straight on to the next step, so the reads overlap and can
  // replace one another.
  for (int i = 0; i < 20; ++i) steps += R"({"call":"annotations_json_async","wait":false},)";
  steps += R"({"call":"page_links","page":1}]})";
  int status = -1;
  const velowin::JsonValue run =
      hosttest::run_host_script(path, file("s.json", steps), "-o '" + dir + "/out.pdf'", &status);
  EXPECT_EQ(status, 1) << "the three-number ink is refused";
  const auto& records = hosttest::host_steps(run);
  // A full set of records also shows that the refused ink did not stop the run.
  ASSERT_EQ(records.size(), 25u);
  int deliveries = 0;
  // Deliveries are summed over all twenty reads. Together with the check on record 23, a total of
  // 1 means the nineteen before it delivered nothing.
  for (std::size_t i = 4; i < 24; ++i) {
    const velowin::JsonValue* d = velowin::json_find_member(records[i], "delivered");
    ASSERT_TRUE(d && d->is_array());
    deliveries += int(d->items.size());
    if (i == 23) {
      ASSERT_EQ(d->items.size(), 1u) << "the last read delivers";
      const std::string json = velowin::json_find_member(d->items[0], "json")->text;
      EXPECT_NE(json.find("hello"), std::string::npos) << json;
      EXPECT_TRUE(velowin::json_find_member(d->items[0], "generation")->is_number());
    }
  }
  EXPECT_EQ(deliveries, 1);
  const velowin::JsonValue& links = *velowin::json_find_member(records[24], "result");
  ASSERT_EQ(links.items.size(), 1u);
  EXPECT_EQ(velowin::json_find_member(links.items[0], "uri")->text, "https://example.org/velo");
  EXPECT_EQ(velowin::json_find_member(links.items[0], "border")->text, "invisible");

  const std::string out = dir + "/out.pdf";
  // The check exits with 0 only when qpdf finds neither errors nor warnings, so a warning fails
  // the test too.
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_NE(testshell::capture("pdfinfo -url '" + out + "'").find("https://example.org/velo"), std::string::npos);
}

}  // namespace

// A window's note bubble never reads a page's notes on the window's thread (the first read of a
// page of tens of thousands of links resolves every one): a worker reads them; a second ask while
// it is held returns without joining it, and only the newest ask is answered; an edit let in
// during a read is answered with the notes of the edited state, at its generation.
TEST_F(HostTest, AWindowsNotesAreReadOnAWorkerAndLandByGeneration) {
  hosttest::RecordingOwner recorder;
  // The window hooks are what make this host read on a worker; the host built without them at the
  // end of the test declines the same call.
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(file("notes.pdf", hosttest::numbered_pages(2)), &err)) << err;
  const std::int64_t first = host.add_note(0, 100, 100, "first page's");
  ASSERT_GT(host.add_note(1, 100, 100, "second page's"), 0);
  // Work left over from opening and adding notes is finished first, so the worker held below is
  // the one reading the notes.
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();

  struct Answer {
    int ask = -1;
    std::string json;
    std::uint64_t generation = 0;
  };
  std::vector<Answer> answers;
  // Makes a callback that records its own ask number with the answer. It writes to `answers` by
  // reference, so the hosts are settled before the vector goes away.
  const auto asker = [&answers](int ask) {
    return [&answers, ask](const std::string& json, std::uint64_t g) { answers.push_back(Answer{ask, json, g}); };
  };

  {
    hosttest::HeldWorker read;
    ASSERT_TRUE(host.notes_json_async(0, asker(0)));
    ASSERT_TRUE(answers.empty() && !read.ran_here()) << "the notes were read on the window's thread";
    // Waits until the worker is really inside its read; otherwise the second ask might arrive
    // before the first had begun and prove nothing.
    read.wait_inside();
    // Held inside its read with the document: were the window's thread to join it, this would not return.
    ASSERT_TRUE(host.notes_json_async(1, asker(1)));
    // Runs whatever has been queued for the window's thread, so an answer delivered too early
    // would show up in the next check.
    veloui::main_thread_queue().drain();
    EXPECT_TRUE(answers.empty()) << "answered before the read ended";
    read.release();
    hosttest::settle(host);
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].ask, 1) << "an ask a newer one replaced was answered";
  // The answer has to equal a direct read of the page, which also shows that page 1 was read and
  // not the page of the replaced ask.
  EXPECT_EQ(answers[0].json, doc.notesJSON(1));
  EXPECT_NE(answers[0].json.find("second page's"), std::string::npos) << answers[0].json;
  EXPECT_EQ(answers[0].generation, std::uint64_t(host.model_generation()));

  // An edit let in while the read is held: the answer is of the edited state, never the one asked at.
  answers.clear();
  const std::int64_t asked_at = host.model_generation();
  {
    // The hook belongs to the Document class, not to one document, so it is removed on every way
    // out of this block, a failed ASSERT included. Left in place it would also run for later
    // tests.
    struct Unhook {
      ~Unhook() { velo::Document::setPageDrawHook({}); }
    } unhook;
    std::promise<void> inside;
    std::once_flag again;
    const std::thread::id window = std::this_thread::get_id();
    // Only the worker is stopped here; the window's thread passes straight through. call_once is
    // needed because the hook can run more than once, and setting the promise a second time would
    // throw.
    velo::Document::setPageDrawHook([&] {
      if (std::this_thread::get_id() == window) return;
      std::call_once(again, [&] {
        inside.set_value();
        doc.mutex().wait_for_waiter();
      });
    });
    ASSERT_TRUE(host.notes_json_async(0, asker(2)));
    // The edit may start only once the worker is inside the read, or it would simply come first
    // and the read would see nothing but the edited state.
    inside.get_future().wait();
    ASSERT_TRUE(host.edit_note(0, int(first), "edited meanwhile"));
    hosttest::settle(host);
  }
  ASSERT_EQ(answers.size(), 1u);
  // Three things are checked: the new text is there, the old text is not, and the generation has
  // moved past the one at the time of asking. An answer from the earlier state would fail all of
  // them.
  EXPECT_NE(answers[0].json.find("edited meanwhile"), std::string::npos) << answers[0].json;
  EXPECT_EQ(answers[0].json.find("first page's"), std::string::npos) << "the state asked at was answered";
  EXPECT_GT(std::int64_t(answers[0].generation), asked_at);
  EXPECT_EQ(answers[0].generation, std::uint64_t(host.model_generation()));

  // Without a window the caller reads them itself.
  VeloDocumentHost tool;
  ASSERT_TRUE(tool.open_file(file("tool.pdf", hosttest::numbered_pages(1)), &err)) << err;
  EXPECT_FALSE(tool.notes_json_async(0, asker(3)));
  hosttest::settle(tool);
  hosttest::settle(host);
}

// A page's hit table made on a worker for the window's pointer lands through the window's queue:
// the window is told on its own thread, once, and not at all by a host whose document it closed.
TEST_F(HostTest, AWindowIsToldOnItsThreadWhenThePointersHitTableLands) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<veloui::HostOwner> owner = hosttest::window_hooks(recorder);
  int told = 0;
  std::thread::id told_on;
  // Records how often and on which thread the window is told. The counter and the thread id are
  // declared before the host, so they outlive it and any call it makes.
  owner->pointer_tables_landed = [&] {
    ++told;
    told_on = std::this_thread::get_id();
  };
  VeloDocumentHost host(owner);
  // Objects 1 to 4 are the catalog, the page tree, the page and its empty content. The page is
  // left blank until its annotation references are known, and the links are numbered from 5.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "", testpdf::stream_obj("", "")};
  std::string refs;
  // Twenty links more than kHitTableReadAtOnce, so that the first lookup is left pending for a
  // worker instead of being answered on the spot.
  for (int i = 0; i < velo::Document::kHitTableReadAtOnce + 20; ++i) {
    refs += std::to_string(5 + i) + " 0 R ";
    // Each link is 20 wide and starts one unit further right than the last: link 0 covers x 10 to
    // 30, link 1 covers 11 to 31, all at y 10 to 30.
    objs.push_back("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(10 + i) + " 10 " + std::to_string(30 + i) +
                   " 30] /A << /S /URI /URI (https://example.org/) >> >>");
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] /Contents 4 0 R >>";
  const std::string path = file("links.pdf", testpdf::make_pdf(objs));
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  // The first round lets the table land in the open document; the second replaces the document
  // after the worker has finished but before the landing is handled.
  for (int round = 0; round < 2; ++round) {
    // Fetched again in each round because the file is reopened at the end of the first, which also
    // leaves the hit table unread again.
    velo::Document& doc = *host.document_for_tools();
    const auto p = doc.pagePlacements[0];
    bool pending = false;
    // The point is 15 from the left and 20 from the bottom of the 792-high page, with y turned
    // round for the canvas, so it lies inside link 0. Nothing is found yet because the table is
    // still being made.
    EXPECT_FALSE(doc.linkAtPointIfRead(p.x + 15, p.y + 792 - 20, &pending).found);
    ASSERT_TRUE(pending);
    // Joining ends the worker without handling the window's queue, so the count has to stay at 0
    // until the host is settled.
    doc.joinWorkers();
    EXPECT_EQ(told, 0) << "told on the worker's thread";
    if (round == 1) {
      // The window opened another file meanwhile: the old document's landing is not told.
      ASSERT_TRUE(host.open_file(path, &err)) << err;
      hosttest::settle(host);
      EXPECT_EQ(told, 0);
      break;
    }
    hosttest::settle(host);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(told_on, std::this_thread::get_id());
    // The same point that was pending before is now answered from the finished table.
    EXPECT_TRUE(doc.linkAtPointIfRead(p.x + 15, p.y + 792 - 20).found);
    told = 0;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    hosttest::settle(host);
  }
}
