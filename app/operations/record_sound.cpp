/*
 * Runs the sheet in which the user records a sound or chooses an audio file, plays it back and
 * attaches it to a page. One shared SoundSession holds the recorder, the inputs, the take to
 * attach and the status line; button presses and a timer change it, and sound_update derives the
 * state of the controls from it. Whether a capture or playback is running is asked of the audio
 * functions each time, and the stored status follows behind. On closing, sound_close settles the
 * take and run_record_sound_async passes it to the document host.
 */
#include "app/operations/record_sound.h"

#include "host/document_host.h"
#include "app/exchange/engine/import.h"
#include "host/velo_document_host.h"
#include "app/operations/page_range.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Chiefly picks the status text. Only kRecording, kPaused and kPlaying also steer the logic, in
// sound_tick.
enum SoundStatus {
  kReady = 0,
  kNoMicrophone = 1,
  kRecording = 2,
  kPaused = 3,
  kFinishing = 4,
  kRecorded = 5,
  kChosen = 6,
  kPlaying = 7,
  kStopped = 8,
  kFailed = 9,
};

velowin::DlgField sound_action_field(const char* id, const char* label, bool enabled, bool same_row) {
  velowin::DlgField f;
  f.kind = velowin::kDlgAction;
  f.id = id;
  f.label = u16(tr(label));
  f.enabled = enabled;
  f.same_row = same_row;
  return f;
}

// An id with no field is passed over silently, so the ids here, in record_sound_spec and in
// sound_action must agree.
void set_enabled(std::vector<velowin::DlgField>& fields, const char* id, bool enabled) {
  if (velowin::DlgField* f = find_field(fields, id)) f->enabled = enabled;
}

// Finishes a running or self-ended capture into the result; a failure leaves the result as it was.
bool finish_into_result(SoundSession& s, std::string* error) {
  // Captured into a local so that a failure cannot touch the earlier result. A take that finishes
  // but is not usable leaves the earlier result too, and the answer is still true.
  veloaudio::PcmCapture take;
  if (!finish_capture(s.recorder.get(), &take, error)) return false;
  if (take.usable()) s.result = std::move(take);
  return true;
}

}  // namespace

// Clearing the notice is essential: status_line prefers it, so an old error would otherwise hide
// the new status.
void SoundSession::set_status(int code, const std::string& text) {
  status = code;
  detail = text;
  notice.clear();
}

std::string SoundSession::status_line() const { return notice.empty() ? sound_status_text(status, detail) : notice; }

// `detail` is used for recording, chosen and failed only, and goes in untranslated as a device
// name, file name or error. An unknown code gives an empty line.
std::string sound_status_text(int status, const std::string& detail) {
  switch (status) {
    case kReady:
      return tr("Ready to record.");
    case kNoMicrophone:
      return tr("No microphone found \xE2\x80\x94 use Choose\xE2\x80\xA6 to attach a file.");
    case kRecording:
      return detail.empty() ? std::string(tr("Recording\xE2\x80\xA6"))
                            : std::string(tr("Recording from ")) + detail + "\xE2\x80\xA6";
    case kPaused:
      return tr("Paused.");
    case kFinishing:
      return tr("Finishing\xE2\x80\xA6");
    case kRecorded:
      return tr("Recorded. Play to review, or OK to attach.");
    case kChosen:
      return std::string(tr("Chosen: ")) + detail;
    case kPlaying:
      return tr("Playing\xE2\x80\xA6");
    case kStopped:
      return tr("Stopped.");
    case kFailed:
      return detail.empty() ? std::string(tr("Recording failed.")) : std::string(tr("Recording failed: ")) + detail;
    default:
      return {};
  }
}

std::vector<FileDialogFilter> audio_file_filters() {
  return {FileDialogFilter{tr("Audio files"), {"wav", "mp3", "m4a", "aac", "wma", "flac"}},
          FileDialogFilter{tr("All files"), {}}};
}

// Tries the remembered id, then the default input, then 0. With inputs A, B (default) and C, a
// remembered C gives 2; once C is unplugged the answer is 1. An empty list also gives 0, so the
// result alone does not prove that an input exists.
int initial_sound_input(const std::vector<AudioInput>& inputs, const std::string& remembered) {
  if (!remembered.empty())
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i].id == remembered) return int(i);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i].is_default) return int(i);
  return 0;
}

velowin::DlgSpec record_sound_spec(const std::vector<std::string>& input_names, int initial) {
  velowin::DlgSpec spec;
  spec.title = u16(tr("Record Sound"));
  spec.ok_label = tr16("OK");
  spec.cancel_label = u16(tr("Cancel"));
  const bool any = !input_names.empty();
  velowin::DlgField mic;
  mic.kind = velowin::kDlgCombo;
  mic.id = "mic";
  mic.label = u16(tr("Microphone:"));
  // The options keep the order of the session's inputs, because the chosen index is used directly
  // on that list. The placeholder row has index 0 but no input behind it, so users of the index
  // must check it against the list.
  if (any)
    for (const std::string& n : input_names) mic.options.push_back(u16(n));
  else
    mic.options.push_back(u16(tr("No microphone available")));
  mic.index = initial >= 0 && initial < int(mic.options.size()) && any ? initial : 0;
  mic.enabled = any;
  spec.fields.push_back(mic);
  spec.fields.push_back(sound_action_field("record", "Record", any, false));
  spec.fields.push_back(sound_action_field("stop", "Stop", false, true));
  spec.fields.push_back(sound_action_field("pause", "Pause", false, true));
  spec.fields.push_back(sound_action_field("play", "Play", false, true));
  velowin::DlgField status;
  status.kind = velowin::kDlgNote;
  status.id = "status";
  status.label = u16(sound_status_text(any ? kReady : kNoMicrophone, {}));
  spec.fields.push_back(status);
  spec.fields.push_back(sound_action_field("choose", "Choose\xE2\x80\xA6", true, false));
  return spec;
}

// A paused capture still counts as capturing. While paused, then, Record (to resume) and Stop are
// enabled, and Pause, Play, Choose and the microphone are not.
void sound_update(SoundSession& s, std::vector<velowin::DlgField>& fields, bool* primary_enabled) {
  const bool recording = is_capturing(s.recorder.get());
  const bool paused = is_capture_paused(s.recorder.get());
  const bool playing = is_playing();
  const bool usable = s.result.usable();
  const bool inputs = !s.inputs.empty();
  set_enabled(fields, "record", !playing && inputs && (!recording || paused));
  set_enabled(fields, "stop", recording || playing);
  set_enabled(fields, "pause", recording && !paused);
  set_enabled(fields, "play", usable && !recording && !playing);
  set_enabled(fields, "mic", !recording && !playing && inputs);
  set_enabled(fields, "choose", !recording && !playing);
  if (velowin::DlgField* f = find_field(fields, "status")) f->label = u16(s.status_line());
  // OK depends on the result alone, so it stays enabled while a second take is being recorded over
  // a usable first one; sound_close then finishes that capture before it hands over the result.
  if (primary_enabled) *primary_enabled = usable;
}

void sound_action(SoundSession& s, const std::string& id, std::vector<velowin::DlgField>& fields) {
  MicRecorder* r = s.recorder.get();
  if (id == "record") {
    // Record doubles as Resume, and this must be tested before a new capture is started. The
    // input's name is not at hand here, so the status reads without it.
    if (is_capturing(r) && is_capture_paused(r)) {
      resume_capture(r);
      s.set_status(kRecording, {});
      return;
    }
    const int index = field_index(fields, "mic", 0);
    if (index < 0 || std::size_t(index) >= s.inputs.size()) {
      s.set_status(kNoMicrophone, {});
      return;
    }
    const AudioInput& input = s.inputs[std::size_t(index)];
    std::string error;
    if (start_capture(r, input, &error)) {
      s.set_status(kRecording, input.name);
    } else {
      // Only the notice is set: the status and any earlier take stay as they were, and the message
      // lasts until the next set_status.
      s.notice = error.empty() ? std::string(tr("Recording is not available.")) : error;
    }
  } else if (id == "stop") {
    if (is_playing()) {
      stop_playback();
      s.set_status(kStopped, {});
    } else if (is_capturing(r)) {
      s.set_status(kFinishing, {});
      veloaudio::PcmCapture take;
      std::string error;
      if (finish_capture(r, &take, &error)) {
        s.result = std::move(take);
        s.set_status(kRecorded, {});
      } else {
        // A failed stop empties the result, which disables Play and OK. finish_into_result, used
        // by the timer and on closing, keeps the earlier take instead.
        s.result = veloaudio::PcmCapture{};
        s.set_status(kFailed, error);
      }
    }
  } else if (id == "pause") {
    // Relies on sound_update, which enables Pause only during a capture that is not already
    // paused.
    pause_capture(r);
    s.set_status(kPaused, {});
  } else if (id == "play") {
    if (!s.result.usable()) return;
    std::string error;
    if (play_capture(s.result, &error))
      s.set_status(kPlaying, {});
    else
      s.notice = error;
  } else if (id == "choose") {
    FileDialogRequest request;
    request.owner = s.owner;
    request.title = tr("Choose an audio file to attach as a sound");
    request.filters = audio_file_filters();
    if (DocumentHost* host = document_host()) request.folder = folder_of(host->document_path());
    std::string path;
    bool created = false;
    // Cancelling the file dialog leaves the take and the status untouched.
    if (!request.pick_open(&path, &created)) return;
    // Imported into a local, so a file that cannot be read does not cost the user the take they
    // already have.
    veloaudio::PcmCapture imported;
    std::string error;
    if (import_audio_file(path, &imported, &error)) {
      s.result = std::move(imported);
      s.set_status(kChosen, file_name_of(path));
    } else {
      s.notice = error;
    }
  }
}

// Catches the changes that come without a button press: a capture or a playback that ended by
// itself. The sign is a stored status that still says running while the audio functions say
// otherwise.
void sound_tick(SoundSession& s) {
  MicRecorder* r = s.recorder.get();
  // A capture that ended by itself (a refused sample format, a lost server) says so at once.
  if ((s.status == kRecording || s.status == kPaused) && !is_capturing(r)) {
    std::string error;
    if (finish_into_result(s, &error))
      s.set_status(kRecorded, {});
    else
      s.set_status(kFailed, error);
    return;
  }
  // Stop sets its own status, so kPlaying with nothing playing means that the sound reached its
  // end.
  if (!is_playing() && !is_capturing(r) && s.status == kPlaying) s.set_status(s.result.usable() ? kRecorded : kReady, {});
}

bool sound_close(SoundSession& s, velowin::DlgButton button, const velowin::DlgValues& values,
                 veloaudio::PcmCapture* out) {
  const int index = values.index("mic");
  // The microphone is remembered whichever button closed the sheet. The size test keeps the
  // placeholder row from being looked up as an input.
  if (values.find("mic") && index >= 0 && std::size_t(index) < s.inputs.size())
    settings_write_string(std::string_view(kSoundInputSetting), s.inputs[std::size_t(index)].id);
  // Must come before the button is judged: OK during a recording attaches what has been recorded
  // so far, and Cancel still ends the capture.
  if (is_capturing(s.recorder.get())) finish_into_result(s, nullptr);
  stop_playback();
  if (button == velowin::DlgButton::primary && s.result.usable()) {
    if (out) *out = s.result;
    return true;
  }
  // Emptied so that a caller who ignores the answer does not pick up an old take.
  if (out) *out = veloaudio::PcmCapture{};
  return false;
}

void record_sound_dialog_async(velowinui::WindowId owner, std::function<void(bool, veloaudio::PcmCapture)> done) {
  if (!velowin::dialog_host_installed()) {
    if (done) done(false, veloaudio::PcmCapture{});
    return;
  }
  // The callbacks below share ownership, so the session lives as long as the sheet can still call
  // into it.
  auto s = std::make_shared<SoundSession>();
  s->owner = owner;
  s->inputs = list_audio_inputs();
  s->set_status(s->inputs.empty() ? kNoMicrophone : kReady, {});
  const int initial =
      initial_sound_input(s->inputs, settings_read_string(std::string_view(kSoundInputSetting), std::string()));
  std::vector<std::string> names;
  for (const AudioInput& in : s->inputs) names.push_back(in.name);
  velowin::DlgSpec spec = record_sound_spec(names, initial);
  spec.update = [s](std::vector<velowin::DlgField>& fields, bool* primary_enabled) { sound_update(*s, fields, primary_enabled); };
  spec.on_change = [s](const std::string& id, std::vector<velowin::DlgField>& fields) { sound_action(*s, id, fields); };
  spec.tick_ms = 300;
  spec.on_tick = [s](std::vector<velowin::DlgField>& fields) {
    // The tick comes first, so that the fields are redrawn from the status it has just corrected.
    sound_tick(*s);
    // This callback is given no flag for the OK button, so sound_update's answer has nowhere to
    // go.
    bool unused = false;
    sound_update(*s, fields, &unused);
  };
  // Ends the microphone and playback even if this runs before the result callback; a take finished
  // here lands in the session, where sound_close still finds it.
  spec.on_closed = [s](velowin::DlgButton) {
    if (is_capturing(s->recorder.get())) finish_into_result(*s, nullptr);
    stop_playback();
  };
  const bool shown = velowin::dialog_show_spec_async(spec, [s, done](velowin::DlgButton button, const velowin::DlgValues& values) {
    veloaudio::PcmCapture capture;
    const bool ok = sound_close(*s, button, values, &capture);
    if (done) done(ok, std::move(capture));
  });
  // Without a sheet there is nothing to close, so `done` is answered here.
  if (!shown && done) done(false, veloaudio::PcmCapture{});
}

void run_record_sound_async(velowinui::WindowId owner, int page, std::function<void(bool, const std::string&)> done) {
  record_sound_dialog_async(owner, [page, done](bool ok, veloaudio::PcmCapture capture) {
    if (!ok) {
      // Cancelling gives false with an empty text, a failed attachment gives false with a message;
      // callers can tell the two apart by the text.
      if (done) done(false, {});
      return;
    }
    DocumentHost* host = document_host();
    // 0 stands for failure, whether the host is missing or refused the sound.
    const std::int64_t object =
        host ? host->add_sound(page, 72, 72, capture.samples, capture.rate, capture.channels, capture.bits,
                               capture.is_signed)
             : 0;
    if (done) done(object != 0, object != 0 ? std::string() : std::string(tr("The sound could not be attached to this page.")));
  });
}

}  // namespace veloui
