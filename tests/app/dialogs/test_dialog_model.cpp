// The dialog model: defaults, lookups, kind names, the hooks without and with a host, and the
// dump's text and JSON (read back by the tree's JSON parser).
#include <gtest/gtest.h>

#include "app/dialogs/dialog_model.h"
#include "foundation/json.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace {

using namespace velowin;

// Leaves no hook behind for the next test.
struct HookReset {
  // Hooks outlive a single test, and those set below capture test locals by reference, so one left
  // installed would call into dead stack variables. A destructor clears them even when a failed
  // ASSERT returns from the test early.
  ~HookReset() {
    set_dialog_show_hook({});
    set_dialog_dump_hook({});
    set_dialog_post_hook({});
    set_dialog_refresh_dismiss_hooks({}, {});
  }
};

TEST(DialogModel, KindNamesRoundTrip) {
  // A name's position is its kind number, so "color_well" at index 10 stands for kind 10. The loop
  // runs to kDlgKindCount: a new kind needs its name here at the same position, or the loop reads
  // past the array.
  const char* names[] = {"heading", "note",   "error",  "separator", "text",     "password", "number", "combo", "check",
                         "radio",   "color_well", "action", "preview", "slider", "progress", "canvas", "segment"};
  for (int k = 0; k < kDlgKindCount; ++k) {
    EXPECT_STREQ(dialog_field_kind_name(k), names[k]);
    EXPECT_EQ(dialog_field_kind_of(names[k]), k);
  }
  // 17 is the first number past the last kind and -1 the last one below the first. The "?" they
  // give is no kind name itself, so looking it up gives -1 rather than a usable kind.
  EXPECT_STREQ(dialog_field_kind_name(17), "?");
  EXPECT_STREQ(dialog_field_kind_name(-1), "?");
  EXPECT_EQ(dialog_field_kind_of("?"), -1);
}

TEST(DialogModel, Defaults) {
  const DlgSpec spec;
  EXPECT_EQ(spec.ok_label, u"OK");
  EXPECT_EQ(spec.cancel_label, u"Cancel");
  EXPECT_TRUE(spec.other_label.empty());
  EXPECT_EQ(spec.tick_ms, 0);
  EXPECT_FALSE(spec.cancel_is_default);
  const DlgField field;
  EXPECT_EQ(field.kind, kDlgNote);
  EXPECT_TRUE(field.enabled);
  // Opaque black: the top byte is alpha, so a plain zero would be fully transparent.
  EXPECT_EQ(field.argb, 0xFF000000u);
  const DlgDump dump;
  EXPECT_FALSE(dump.open);
  EXPECT_FALSE(dump.primary_enabled);
  EXPECT_EQ(dump.queued, 0);
}

TEST(DialogModel, LookupsTakeTheFirstMatchAndDefaultWhenAbsent) {
  DlgValues v;
  DlgField a;
  a.id = "x";
  a.text = u"first";
  a.index = 4;
  a.checked = true;
  a.argb = 0xFF112233;
  // The copy carries the id over too, so both fields answer to "x" and the differing text and
  // index show which one a lookup took.
  DlgField b = a;
  b.text = u"second";
  b.index = 9;
  v.fields = {a, b};
  EXPECT_EQ(v.text("x"), u"first");
  EXPECT_EQ(v.index("x"), 4);
  EXPECT_TRUE(v.checked("x"));
  EXPECT_EQ(v.argb("x"), 0xFF112233u);
  EXPECT_EQ(v.find("X"), nullptr);  // byte for byte
  EXPECT_EQ(v.text("none"), u"");
  EXPECT_EQ(v.index("none"), 0);
  EXPECT_FALSE(v.checked("none"));
  // A missing id gives the same opaque black as a fresh field, not zero.
  EXPECT_EQ(v.argb("none"), 0xFF000000u);
}

TEST(DialogModel, WithoutAHostEverythingDegradesQuietly) {
  HookReset reset;
  EXPECT_FALSE(dialog_host_installed());
  bool called = false;
  // The false return is the whole answer here. The callback is not run, so a caller that waits for
  // it must check the result first.
  EXPECT_FALSE(dialog_show_spec_async(DlgSpec{}, [&](DlgButton, const DlgValues&) { called = true; }));
  EXPECT_FALSE(called);
  bool ran = false;
  dialog_post_ui([&] { ran = true; });
  EXPECT_TRUE(ran);  // before returning
  // An empty function has to be accepted and skipped, since calling an empty std::function throws.
  dialog_post_ui({});
  dialog_refresh();
  dialog_dismiss();
  const DlgDump d = dialog_dump();
  EXPECT_FALSE(d.open);
  EXPECT_TRUE(d.fields.empty());
}

TEST(DialogModel, HooksReceiveTheirCalls) {
  HookReset reset;
  // Declared outside the hook so that the test can answer after the show call has returned, as a
  // dialog closed later would.
  DlgDone kept;
  std::u16string seen_title;
  set_dialog_show_hook([&](const DlgSpec& spec, DlgDone done) {
    seen_title = spec.title;
    kept = std::move(done);
    // The hook's result is passed back by dialog_show_spec_async, so true here makes the call
    // below report success.
    return true;
  });
  std::vector<std::function<void()>> posted;
  set_dialog_post_hook([&](std::function<void()> fn) { posted.push_back(std::move(fn)); });
  int refreshes = 0, dismisses = 0;
  set_dialog_refresh_dismiss_hooks([&] { ++refreshes; }, [&] { ++dismisses; });
  set_dialog_dump_hook([] {
    DlgDump d;
    d.open = true;
    d.queued = 2;
    return d;
  });
  DlgSpec spec;
  spec.title = u"T";
  DlgButton got = DlgButton::none;
  EXPECT_TRUE(dialog_host_installed());
  EXPECT_TRUE(dialog_show_spec_async(spec, [&](DlgButton b, const DlgValues&) { got = b; }));
  EXPECT_EQ(seen_title, u"T");
  // Stops the test if the callback never reached the hook, because the next line calls it.
  ASSERT_TRUE(kept);
  kept(DlgButton::secondary, DlgValues{});
  EXPECT_EQ(got, DlgButton::secondary);
  bool ran = false;
  dialog_post_ui([&] { ran = true; });
  // With a post hook the function is only handed over. It runs when the host calls it, here
  // through posted[0], unlike the immediate run without a host.
  EXPECT_FALSE(ran);
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_TRUE(ran);
  dialog_refresh();
  dialog_dismiss();
  // Dismissed twice but refreshed once, so that two swapped hooks would show in the counts.
  dialog_dismiss();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(dismisses, 2);
  EXPECT_EQ(dialog_dump().queued, 2);
}

TEST(DialogModel, DumpTextByKind) {
  struct Case {
    int kind;
    std::u16string label, text;
    std::vector<std::u16string> options;
    int index;
    std::string want;
  };
  // The kind decides which member is dumped. A password gives stars: four for a text of four
  // UTF-16 units and five UTF-8 bytes, none for an empty one. A combo or segment gives the option
  // at index, so index 1 of a, b, c gives "b", and an index outside the list gives nothing rather
  // than the text. Heading, check and progress give the label, a slider its index as digits, and
  // the rest their text as UTF-8.
  const Case cases[] = {
      {kDlgPassword, u"Password", u"s\u00e9cr", {}, 0, "****"},
      {kDlgPassword, u"Password", u"", {}, 0, ""},
      {kDlgCombo, u"L", u"t", {u"a", u"b", u"c"}, 1, "b"},
      {kDlgCombo, u"L", u"t", {u"a"}, -1, ""},
      {kDlgCombo, u"L", u"t", {}, 0, ""},
      {kDlgSegment, u"L", u"t", {u"One", u"Two"}, 1, "Two"},
      {kDlgHeading, u"Head", u"t", {}, 0, "Head"},
      {kDlgCheck, u"Tick", u"t", {}, 0, "Tick"},
      {kDlgProgress, u"Working", u"t", {}, 40, "Working"},
      {kDlgSlider, u"L", u"t", {}, -3, "-3"},
      {kDlgText, u"L", u"typed \u00e8", {}, 0, "typed \xC3\xA8"},
      {kDlgNumber, u"L", u"42", {}, 0, "42"},
      {kDlgColorWell, u"L", u"", {}, 0, ""},
  };
  for (const Case& c : cases) {
    DlgField f;
    f.kind = c.kind;
    f.label = c.label;
    f.text = c.text;
    f.options = c.options;
    f.index = c.index;
    EXPECT_EQ(dump_field_text(f), c.want) << dialog_field_kind_name(c.kind);
  }
}

TEST(DialogModel, EmptyDumpJsonIsTheFixedText) {
  // Compared as a whole string, so member order, the lack of spaces and the writing of empty
  // arrays and strings are all fixed. A member added to the dump has to be added here too.
  EXPECT_EQ(dialog_dump_json(DlgDump{}),
            "{\"open\":false,\"title\":\"\",\"message\":\"\",\"informative\":\"\",\"buttons\":[],\"primary_enabled\":"
            "false,\"queued\":0,\"fields\":[]}");
}

TEST(DialogModel, DumpJsonParsesBack) {
  DlgDump d;
  d.open = true;
  // A quote, a backslash and a newline must each be escaped inside a JSON string. The parsed title
  // equals this one only if the writer escapes all three.
  d.title = "Say \"hi\"\\\n";
  d.buttons = {"OK", "Cancel"};
  d.primary_enabled = true;
  d.queued = 1;
  DlgField f;
  f.kind = kDlgColorWell;
  f.id = "c";
  f.argb = 0x80FF0010;
  // The dump holds fields in their dumped form, so the DlgField goes through dump_field first.
  d.fields.push_back(dump_field(f));
  JsonValue v;
  std::string error;
  // An ASSERT, because the lines below follow pointers to members that a failed parse would not
  // supply.
  ASSERT_TRUE(json_parse(dialog_dump_json(d), &v, &error)) << error;
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(json_find_member(v, "title")->text, d.title);
  EXPECT_EQ(json_find_member(v, "buttons")->items.size(), 2u);
  const JsonValue& field = json_find_member(v, "fields")->items.at(0);
  EXPECT_EQ(json_find_member(field, "kind")->text, "color_well");
  // The colour travels as a string of eight upper-case hex digits, alpha first and without a
  // prefix, not as a JSON number.
  EXPECT_EQ(json_find_member(field, "argb")->text, "80FF0010");
  EXPECT_TRUE(json_find_member(field, "enabled")->boolean);
}

}  // namespace

namespace {

// A spec as a command builds it in the active language: whole messages, a filled format, items
// and a unit, beside a value the user typed and a name that is no message.
velowin::DlgSpec made_spec() {
  // The texts come from whichever language is active at the call, so set_ui_language has to run
  // before this function.
  velowin::DlgSpec spec;
  spec.title = veloui::tr16("Go to Page");
  // The message is looked up with its %s still in place and filled afterwards. The filled sentence
  // matches no message as it stands, so retranslating it means recognising the format and carrying
  // "report.pdf" across.
  spec.message = velo::utf8_decode_to_utf16(veloui::fill_format(
      veloui::tr("Do you want to save the changes made to the document \xE2\x80\x9C%s\xE2\x80\x9D?"), {"report.pdf"}));
  spec.informative = velo::utf8_decode_to_utf16(veloui::fill_format(veloui::tr("Page number (1 to %d):"), {"14"}));
  spec.ok_label = veloui::tr16("Save");
  spec.cancel_label = veloui::tr16("Cancel");
  velowin::DlgField margins;
  margins.kind = velowin::kDlgNumber;
  margins.id = "margins";
  margins.label = veloui::tr16("Crop Margins");
  margins.suffix = veloui::tr16("pt");
  // The value equals the English label exactly, so in the pair that starts from English a
  // retranslation that touched values would change it.
  margins.text = u"Crop Margins";  // typed: a value, never a text to translate
  velowin::DlgField pages;
  pages.kind = velowin::kDlgCombo;
  pages.id = "pages";
  pages.label = u"report.pdf";
  pages.options = {veloui::tr16("All pages"), veloui::tr16("Odd pages only"), veloui::tr16("Even pages only")};
  spec.fields = {margins, pages};
  return spec;
}

}  // namespace

// A dialog waiting in the queue while the language changes opens with the texts the new
// language would have given it when asked, the user's values and names untouched.
TEST(DialogModel, AQueuedSpecTakesTheNewLanguagesTexts) {
  // One pair starts from English, the others from German and Japanese, so a text must also be
  // recognised by its translated wording.
  for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{{"de", "ja"}, {"en", "ru"}, {"ja", "de"}}) {
    veloui::set_ui_language(from);
    velowin::DlgSpec waiting = made_spec();
    veloui::set_ui_language(to);
    const velowin::DlgSpec fresh = made_spec();
    // English is active again before the retranslation, so the result has to come from the two
    // languages passed in rather than the current one. It also leaves English set if an ASSERT
    // below ends the test.
    veloui::set_ui_language("en");
    // If both languages worded the title alike, the title comparison below would pass without any
    // translation.
    ASSERT_NE(waiting.title, fresh.title) << from << " " << to;
    velowin::retranslate_spec(waiting, from, to);
    EXPECT_EQ(waiting.title, fresh.title) << from << " " << to;
    EXPECT_EQ(waiting.message, fresh.message) << from << " " << to;
    EXPECT_EQ(waiting.informative, fresh.informative) << from << " " << to;
    EXPECT_EQ(waiting.ok_label, fresh.ok_label);
    EXPECT_EQ(waiting.cancel_label, fresh.cancel_label);
    // The loop indexes both lists by the fresh one's size, so unequal sizes must stop here.
    ASSERT_EQ(waiting.fields.size(), fresh.fields.size());
    for (std::size_t i = 0; i < fresh.fields.size(); ++i) {
      EXPECT_EQ(waiting.fields[i].label, fresh.fields[i].label) << i;
      EXPECT_EQ(waiting.fields[i].suffix, fresh.fields[i].suffix) << i;
      EXPECT_EQ(waiting.fields[i].options, fresh.fields[i].options) << i;
      EXPECT_EQ(waiting.fields[i].text, fresh.fields[i].text) << i;
    }
  }
}

// Where the old language words two messages alike, the text keeps the old language rather than
// take the other message's meaning.
TEST(DialogModel, AQueuedTextTwoMessagesShareStaysAsItWas) {
  veloui::set_ui_language("fr");
  // Both texts are copied as std::string while French is active, so they keep their French wording
  // after the switch.
  const std::string save = veloui::tr("Save"), record = veloui::tr("Record");
  veloui::set_ui_language("en");
  // The test rests on French using one word for both messages. Should a translation change, it
  // stops here instead of checking a case that is no longer ambiguous.
  ASSERT_EQ(save, record);
  velowin::DlgSpec spec;
  spec.ok_label = velo::utf8_decode_to_utf16(save);
  velowin::retranslate_spec(spec, "fr", "en");
  // The label could mean "Save" or "Record", so it stays French although English was asked for.
  EXPECT_EQ(spec.ok_label, velo::utf8_decode_to_utf16(save));
}
