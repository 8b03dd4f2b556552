// Record Sound through a scripted dialog host and a scripted sound source: the fields, the enabled
// states of each step, pause and resume into one take, Stop and Play, the self-ended capture
// that says why at the next tick, closing while recording, the remembered input and attaching.
#include "app/operations/page_range.h"
#include "app/operations/record_sound.h"
#include "audio_fixture.h"
#include "foundation/settings.h"
#include "ops_fixture.h"

using optest::n;

namespace {

struct Settings {
  std::string dir = testshell::temp_dir("velo-sound-settings");
  Settings() { settings_set_config_home_for_testing(dir); }
  ~Settings() {
    settings_set_config_home_for_testing({});
    testshell::remove_dir(dir);
  }
};

// "record stop pause play mic choose" as 1 and 0 for enabled and not.
std::string enabled(optest::ScriptedDialogs& d) {
  std::string out;
  for (const char* id : {"record", "stop", "pause", "play", "mic", "choose"}) out += d.field(id)->enabled ? "1" : "0";
  return out;
}

std::string status(optest::ScriptedDialogs& d) { return n(d.field("status")->label); }

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

veloaudio::MixFormat pcm16(std::uint32_t rate, std::uint16_t channels) {
  veloaudio::MixFormat f;
  f.bits = 16;
  f.rate = rate;
  f.channels = channels;
  return f;
}

}  // namespace

TEST(RecordSound, StatusLinesSpecAndTheInitialInput) {
  EXPECT_EQ(veloui::sound_status_text(2, "USB Mic"), "Recording from USB Mic\xE2\x80\xA6");
  EXPECT_EQ(veloui::sound_status_text(2, ""), "Recording\xE2\x80\xA6");
  EXPECT_EQ(veloui::sound_status_text(6, "a.wav"), "Chosen: a.wav");
  EXPECT_EQ(veloui::sound_status_text(9, ""), "Recording failed.");
  EXPECT_EQ(veloui::sound_status_text(9, "why"), "Recording failed: why");
  EXPECT_EQ(veloui::sound_status_text(10, "x"), "");
  veloui::SoundSession s;
  s.set_status(5, "");
  s.notice = "Once.";
  EXPECT_EQ(s.status_line(), "Once.");
  s.set_status(3, "");
  EXPECT_EQ(s.status_line(), "Paused.");

  const velowin::DlgSpec none = veloui::record_sound_spec({}, 3);
  EXPECT_EQ(n(none.title), "Record Sound");
  std::string ids;
  for (const velowin::DlgField& f : none.fields)
    ids += f.id + ":" + velowin::dialog_field_kind_name(f.kind) + (f.same_row ? "+ " : " ");
  EXPECT_EQ(ids, "mic:combo record:action stop:action+ pause:action+ play:action+ status:note choose:action ");
  EXPECT_EQ(n(none.fields[0].options.at(0)), "No microphone available");
  EXPECT_FALSE(none.fields[0].enabled);
  EXPECT_FALSE(none.fields[1].enabled);
  EXPECT_EQ(n(none.fields[5].label), "No microphone found \xE2\x80\x94 use Choose\xE2\x80\xA6 to attach a file.");
  const velowin::DlgSpec two = veloui::record_sound_spec({"A", "B"}, 7);
  EXPECT_EQ(two.fields[0].index, 0);
  EXPECT_EQ(n(two.fields[5].label), "Ready to record.");

  const std::vector<veloui::AudioInput> inputs = {{"a", "A", false}, {"b", "B", true}, {"c", "C", false}};
  EXPECT_EQ(veloui::initial_sound_input(inputs, "c"), 2);
  EXPECT_EQ(veloui::initial_sound_input(inputs, "gone"), 1);
  EXPECT_EQ(veloui::initial_sound_input(inputs, ""), 1);
  EXPECT_EQ(veloui::initial_sound_input({{"a", "A", false}}, "gone"), 0);
}

// Record, pause, resume into the same take, stop; play and stop; OK attaches the take and the
// input is remembered.
TEST(RecordSound, RecordPauseResumeStopPlayAndAttach) {
  Settings settings;
  audiotest::SourceScope source;
  source->list = {{"mic-a", "Mic A", false}, {"mic-b", "Mic B", true}};
  source->format = pcm16(8000, 1);
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  bool attached = false;
  std::string message = "stale";
  veloui::run_record_sound_async(velowinui::kNoWindow, 3, [&](bool ok, const std::string& m) {
    attached = ok;
    message = m;
  });
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.field("mic")->index, 1);  // the default input
  EXPECT_EQ(dialogs.top().spec.tick_ms, 300);
  EXPECT_EQ(enabled(dialogs), "100011");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  dialogs.press("record");
  EXPECT_EQ(source->opened_id, "mic-b");
  EXPECT_EQ(status(dialogs), "Recording from Mic B\xE2\x80\xA6");
  EXPECT_EQ(enabled(dialogs), "011000");
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({1, 2}), 2, false}));
  dialogs.press("pause");
  EXPECT_EQ(status(dialogs), "Paused.");
  EXPECT_EQ(enabled(dialogs), "110000");
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({9, 9}), 2, false}));
  dialogs.press("record");
  EXPECT_EQ(status(dialogs), "Recording\xE2\x80\xA6");
  EXPECT_EQ(source->opened.load(), 1);  // the same take
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({3}), 1, false}));
  dialogs.press("stop");
  EXPECT_EQ(status(dialogs), "Recorded. Play to review, or OK to attach.");
  EXPECT_EQ(enabled(dialogs), "100111");
  EXPECT_TRUE(dialogs.top().primary_enabled);
  dialogs.press("play");
  EXPECT_EQ(status(dialogs), "Playing\xE2\x80\xA6");
  EXPECT_EQ(enabled(dialogs), "010000");
  dialogs.tick();  // no notice of the end: still playing
  EXPECT_EQ(status(dialogs), "Playing\xE2\x80\xA6");
  dialogs.press("stop");
  EXPECT_EQ(status(dialogs), "Stopped.");
  EXPECT_EQ(enabled(dialogs), "100111");
  dialogs.set_index("mic", 0);
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_TRUE(attached);
  EXPECT_EQ(message, "");
  EXPECT_EQ(host.last(), "sound 3 72,72 6 8000 1 16 signed");
  EXPECT_EQ(settings_read_string(std::string_view(veloui::kSoundInputSetting), ""), "mic-a");

  // The remembered input is chosen next time; a refused attachment says so.
  host.refuse_edits = true;
  veloui::run_record_sound_async(velowinui::kNoWindow, 0, [&](bool ok, const std::string& m) {
    attached = ok;
    message = m;
  });
  EXPECT_EQ(dialogs.field("mic")->index, 0);
  dialogs.press("record");
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({4}), 1, false}));
  // OK while recording finishes the take and attaches it.
  dialogs.answer(velowin::DlgButton::primary);
  EXPECT_FALSE(attached);
  EXPECT_EQ(message, "The sound could not be attached to this page.");
  EXPECT_EQ(host.last(), "sound 0 72,72 2 8000 1 16 signed");
}

// A capture that ends by itself says why at the next tick, and the buttons let the user go on.
TEST(RecordSound, ASelfEndedCaptureShowsItsReason) {
  Settings settings;
  audiotest::SourceScope source;
  source->list = {{"odd", "Odd Mic", true}};
  veloaudio::MixFormat twenty = pcm16(44100, 1);
  twenty.bits = 20;
  source->format = twenty;
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  optest::ScriptedDialogs dialogs;
  bool attached = true;
  veloui::run_record_sound_async(velowinui::kNoWindow, 0, [&](bool ok, const std::string&) { attached = ok; });
  dialogs.press("record");
  EXPECT_EQ(status(dialogs), "Recording from Odd Mic\xE2\x80\xA6");
  source->feed({std::string(40, '\x01'), 10, false});
  ASSERT_TRUE(wait_until([&] {
    dialogs.tick();
    return status(dialogs) != "Recording from Odd Mic\xE2\x80\xA6";
  }));
  EXPECT_EQ(status(dialogs),
            "Recording failed: This microphone's sample format is not one this build can read, so nothing was "
            "recorded.");
  EXPECT_EQ(enabled(dialogs), "100011");
  EXPECT_FALSE(dialogs.top().primary_enabled);
  // Cancel while recording discards the take and still remembers the input.
  source->format = pcm16(8000, 1);
  dialogs.press("record");
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({1}), 1, false}));
  dialogs.answer(velowin::DlgButton::close);
  EXPECT_FALSE(attached);
  EXPECT_EQ(host.log.size(), 0u);
  EXPECT_EQ(settings_read_string(std::string_view(veloui::kSoundInputSetting), ""), "odd");
}

// A start that fails shows the step in place of the status line; without inputs Record stays
// off; without a dialog host the command ends at once.
TEST(RecordSound, FailuresAndNoInputs) {
  Settings settings;
  audiotest::SourceScope source;
  optest::RecordingHost host;
  optest::HostScope scope(&host);
  int calls = 0;
  veloui::run_record_sound_async(velowinui::kNoWindow, 0, [&](bool ok, const std::string& m) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(m, "");
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  optest::ScriptedDialogs dialogs;
  veloui::record_sound_dialog_async(velowinui::kNoWindow, nullptr);
  EXPECT_EQ(enabled(dialogs), "000001");
  EXPECT_EQ(status(dialogs), "No microphone found \xE2\x80\x94 use Choose\xE2\x80\xA6 to attach a file.");
  dialogs.answer(velowin::DlgButton::close);
  source->list = {{"m", "M", true}};
  source->open_failure = {"Opening the microphone stream", 5};
  veloui::record_sound_dialog_async(velowinui::kNoWindow, nullptr);
  dialogs.press("record");
  EXPECT_EQ(status(dialogs), "Opening the microphone stream failed (0x00000005).");
  EXPECT_EQ(enabled(dialogs), "100011");
  dialogs.press("play");  // nothing to play: nothing happens
  EXPECT_EQ(status(dialogs), "Opening the microphone stream failed (0x00000005).");
  dialogs.answer(velowin::DlgButton::close);
}
