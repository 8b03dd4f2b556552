// The four small dialogs through a host that keeps their specs, their fallbacks without one or
// when the host refuses, and the alert hold.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_model.h"

namespace {

using namespace velowin;

// A host that keeps every spec and completion, or refuses them all.
struct FakeHost {
  std::vector<DlgSpec> specs;
  std::vector<DlgDone> dones;
  bool refuse = false;
  FakeHost() {
    // The return value tells the dialog code whether the host took the spec. On false nothing is
    // stored and the completion is dropped here, so the caller's fallback has to give the answer.
    set_dialog_show_hook([this](const DlgSpec& spec, DlgDone done) {
      if (refuse) return false;
      specs.push_back(spec);
      dones.push_back(std::move(done));
      return true;
    });
  }
  ~FakeHost() { set_dialog_show_hook({}); }
  // Runs the completion of the i-th spec shown, counted from zero; at() throws if no such dialog
  // came up.
  void answer(std::size_t i, DlgButton b, DlgValues v = {}) { dones.at(i)(b, v); }
};

// Sets a variable for one scope. The destructor removes it instead of putting back an earlier
// value, and the name is kept as a pointer, so it has to outlive the guard, as a literal does.
struct EnvGuard {
  const char* name;
  explicit EnvGuard(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~EnvGuard() { unsetenv(name); }
};

TEST(SmallDialogs, AlertThroughTheHost) {
  FakeHost host;
  int done = 0;
  dialog_alert_async(0, u"", u"Something failed", [&] { ++done; });
  ASSERT_EQ(host.specs.size(), 1u);
  const DlgSpec& s = host.specs[0];
  // An empty title becomes the program's name, and the text goes to the informative part while the
  // message stays empty.
  EXPECT_EQ(s.title, u"Velomark");
  EXPECT_TRUE(s.message.empty());
  EXPECT_EQ(s.informative, u"Something failed");
  EXPECT_EQ(s.ok_label, u"OK");
  EXPECT_TRUE(s.cancel_label.empty());
  EXPECT_TRUE(s.warning_icon);
  // Showing the alert does not run the completion; the host's answer does, and closing the window
  // counts as one.
  EXPECT_EQ(done, 0);
  host.answer(0, DlgButton::close);
  EXPECT_EQ(done, 1);
}

// An alert that reports something that worked carries no warning sign, held and replayed too.
TEST(SmallDialogs, AnAlertOfSomethingThatWorkedHasNoWarningSign) {
  FakeHost host;
  dialog_alert_async(0, "Redaction complete", "2 areas", {}, false);
  hold_alerts();
  dialog_alert_async(0, "Recognized 3 words on 1 page", "The text is invisible", {}, false);
  dialog_alert_async(0, "Nothing was redacted", "no marks", {});
  // Releasing lifts the hold and the flush shows the queue. The first alert came before the hold,
  // so the two held ones are specs 1 and 2, each with the icon choice it was raised with.
  release_alerts();
  flush_queued_alerts();
  ASSERT_EQ(host.specs.size(), 3u);
  EXPECT_FALSE(host.specs[0].warning_icon);
  EXPECT_FALSE(host.specs[1].warning_icon);
  EXPECT_TRUE(host.specs[2].warning_icon);
}

TEST(SmallDialogs, RefusedSpecsFallBack) {
  FakeHost host;
  host.refuse = true;
  int alerts = 0;
  dialog_alert_async(0, "Title", "text", [&] { ++alerts; });
  EXPECT_EQ(alerts, 1);  // the frame's message box answered at once
  // Without this the caller of a refused confirmation waited for good.
  int confirmations = 0;
  // Starts as the opposite of the expected answer, so the false below can only come from the
  // callback.
  bool answer = true;
  dialog_confirm_async(0, u"T", u"M", nullptr, nullptr, nullptr, false, [&](bool ok) {
    ++confirmations;
    answer = ok;
  });
  EXPECT_EQ(confirmations, 1);
  EXPECT_FALSE(answer);  // no window layer: the window cannot be made and answers no
  int numbers = 0;
  // Both halves differ from the expected pair: a refused question answers false and hands back the
  // starting number, 17.
  std::pair<bool, int> got{true, 0};
  dialog_ask_number_async(0, u"T", u"P", 17, [&](bool ok, int v) {
    ++numbers;
    got = {ok, v};
  });
  EXPECT_EQ(numbers, 1);
  EXPECT_EQ(got, std::make_pair(false, 17));
  int saves = 0, save_answer = 0;
  dialog_save_changes_async(0, u"a.pdf", [&](int a) {
    ++saves;
    save_answer = a;
  });
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(save_answer, kSaveChangesSave);  // the box's first button without a display
}

TEST(SmallDialogs, ConfirmationSpecAndAnswers) {
  FakeHost host;
  std::vector<bool> answers;
  for (int i = 0; i < 3; ++i)
    dialog_confirm_async(0, "Delete", "Delete the page?", "It cannot be undone.", "", "Keep", true,
                         [&](bool ok) { answers.push_back(ok); });
  // All three specs are alike, so the first stands for them. Its empty OK label was replaced by
  // "OK", while the absent third button stays empty.
  const DlgSpec& s = host.specs.at(0);
  EXPECT_EQ(s.message, u"Delete the page?");
  EXPECT_EQ(s.informative, u"It cannot be undone.");
  EXPECT_EQ(s.ok_label, u"OK");
  EXPECT_EQ(s.cancel_label, u"Keep");
  EXPECT_TRUE(s.cancel_is_default);
  EXPECT_TRUE(s.other_label.empty());
  host.answer(0, DlgButton::primary);
  host.answer(1, DlgButton::close);
  host.answer(2, DlgButton::none);
  // Only the primary button confirms; closing the window and a dialog that ends with no button
  // both mean no.
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

TEST(SmallDialogs, NumberQuestionParsesTheBox) {
  FakeHost host;
  struct Case {
    std::u16string typed;
    DlgButton button;
    bool ok;
    int value;
  };
  // Leading spaces and a sign are accepted, reading stops at the first character that is not a
  // digit, an empty box gives 0 and a number too large for int stops at 2147483647. Without the
  // primary button the typed 5 is ignored and the starting 3 comes back with false.
  const Case cases[] = {{u"12abc", DlgButton::primary, true, 12}, {u"", DlgButton::primary, true, 0},
                        {u"-7", DlgButton::primary, true, -7},    {u"  +8", DlgButton::primary, true, 8},
                        {u"99999999999", DlgButton::primary, true, 2147483647},
                        {u"5", DlgButton::close, false, 3},       {u"5", DlgButton::none, false, 3}};
  for (const Case& c : cases) {
    // Preset to the wrong flag and to -1, a value no case expects, so a completion that does not
    // run fails the check.
    std::pair<bool, int> got{!c.ok, -1};
    dialog_ask_number_async(0, u"Go to", u"Page", 3, [&](bool ok, int v) { got = {ok, v}; });
    const DlgSpec& s = host.specs.back();
    ASSERT_EQ(s.fields.size(), 1u);
    EXPECT_EQ(s.fields[0].kind, kDlgNumber);
    EXPECT_EQ(s.fields[0].id, "number");
    EXPECT_EQ(s.fields[0].text, u"3");
    DlgValues v;
    // The answer starts from the spec's own fields, so the box keeps its id and kind and only the
    // text changes, as when a user types.
    v.fields = s.fields;
    v.fields[0].text = c.typed;
    host.dones.back()(c.button, v);
    EXPECT_EQ(got, std::make_pair(c.ok, c.value));
  }
}

TEST(SmallDialogs, SaveChangesQuestionAndItsScriptedAnswer) {
  FakeHost host;
  std::vector<int> answers;
  dialog_save_changes_async(0, u"", [&](int a) { answers.push_back(a); });
  ASSERT_EQ(host.specs.size(), 1u);
  // A reference into host.specs: its checks come before the next question, whose push_back may
  // move the vector.
  const DlgSpec& s = host.specs[0];
  EXPECT_EQ(s.title, u"Velomark");
  EXPECT_EQ(s.message, u"Do you want to save the changes made to the document \u201CUntitled\u201D?");
  EXPECT_EQ(s.informative, u"Your changes will be lost if you don\u2019t save them.");
  EXPECT_EQ(s.ok_label, u"Save");
  EXPECT_EQ(s.other_label, u"Don\u2019t Save");
  EXPECT_EQ(s.cancel_label, u"Cancel");
  host.answer(0, DlgButton::secondary);
  dialog_save_changes_async(0, u"x", [&](int a) { answers.push_back(a); });
  host.answer(1, DlgButton::none);
  // 7 is Don't Save and 2 is Cancel; a dialog that ends with no button counts as Cancel.
  EXPECT_EQ(answers, (std::vector<int>{7, 2}));

  struct Case {
    const char* value;
    int answer;  // 0: the question is shown
  };
  // Case and the apostrophe do not matter, but a space does: "Don'tSave" gives 7, while "save "
  // and "don t save" match nothing and the question is shown.
  const Case cases[] = {{"SAVE", 6},         {"Don'tSave", 7}, {"dontsave", 7}, {"cancel", 2}, {"save ", 0},
                        {"don t save", 0},   {"", 0},          {"sss", 0},
                        {"savesavesavesavesavesavesavesave", 0}};
  for (const Case& c : cases) {
    EnvGuard env("VELO_SAVE_CHANGES", c.value);
    EXPECT_EQ(scripted_save_changes_answer(), c.answer) << c.value;
    // A scripted answer reaches the callback before the call returns and adds no spec; otherwise
    // exactly one spec is added.
    const std::size_t before = host.specs.size();
    int got = -1;
    dialog_save_changes_async(0, "doc.pdf", [&](int a) { got = a; });
    if (c.answer) {
      EXPECT_EQ(got, c.answer);
      EXPECT_EQ(host.specs.size(), before);
    } else {
      EXPECT_EQ(host.specs.size(), before + 1) << c.value;
    }
  }
}

TEST(SmallDialogs, HeldAlertsWaitAndReplayInOrder) {
  FakeHost host;
  // The hold count is shared by the whole process, so a hold left by another test would spoil the
  // counts below.
  ASSERT_EQ(alert_hold_count(), 0);
  std::vector<int> done;
  hold_alerts();
  {
    // Raises the count to 2; leaving the block brings it back to 1, so the first alert stays
    // queued.
    AlertHold nested;
    dialog_alert_async(7, u"First", u"one", [&] { done.push_back(1); });
  }
  dialog_alert_async(7, "", "two", [&] { done.push_back(2); });
  EXPECT_TRUE(host.specs.empty());
  EXPECT_EQ(queued_alert_count(), 2);
  release_alerts();
  release_alerts();  // never below zero
  EXPECT_EQ(alert_hold_count(), 0);
  flush_queued_alerts();
  EXPECT_EQ(queued_alert_count(), 0);
  ASSERT_EQ(host.specs.size(), 2u);
  EXPECT_EQ(host.specs[0].title, u"First");
  EXPECT_EQ(host.specs[1].title, u"Velomark");
  EXPECT_EQ(host.specs[1].informative, u"two");
  // Answered in reverse, which shows that each replayed alert kept its own completion: done
  // becomes 2, 1.
  host.answer(1, DlgButton::primary);
  host.answer(0, DlgButton::primary);
  EXPECT_EQ(done, (std::vector<int>{2, 1}));
}

TEST(SmallDialogs, AlertsRaisedWhileReplayingQueueOnlyWhenHeldAgain) {
  FakeHost host;
  hold_alerts();
  dialog_alert_async(0, u"A", u"a", [] { dialog_alert_async(0, u"B", u"b", {}); });
  // C's completion holds alerts while it raises D. The guard's end lowers the count but does not
  // replay the queue, so D waits for a flush.
  dialog_alert_async(0, u"C", u"c", [] {
    AlertHold again;
    dialog_alert_async(0, u"D", u"d", {});
  });
  release_alerts();
  flush_queued_alerts();
  ASSERT_EQ(host.specs.size(), 2u);
  host.answer(0, DlgButton::primary);  // B is shown at once
  ASSERT_EQ(host.specs.size(), 3u);
  EXPECT_EQ(host.specs[2].title, u"B");
  host.answer(1, DlgButton::primary);  // D waits for the next replay
  EXPECT_EQ(host.specs.size(), 3u);
  EXPECT_EQ(queued_alert_count(), 1);
  flush_queued_alerts();
  EXPECT_EQ(host.specs.back().title, u"D");
}

}  // namespace
