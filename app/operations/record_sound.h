// Record Sound: the dialog that records a microphone (with pause and resume), plays the take back
// or takes an audio file instead, and attaches the sound to a page as 16-bit samples. One dialog
// state, shared by the dialog's callbacks, drives it; capture, import and playback are the audio
// library's.
//
// User-interface thread; only the capture and the playback run on threads of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/frame/shell_message.h"
#include "app/operations/audio/audio.h"

namespace veloui {

// The setting that remembers the input selected when the dialog last closed.
inline constexpr const char* kSoundInputSetting = "VELOPdfSoundInputDeviceUID";

struct SoundSession {
  std::vector<AudioInput> inputs;
  std::unique_ptr<MicRecorder> recorder = std::make_unique<MicRecorder>();
  veloaudio::PcmCapture result;
  int status = 0;
  std::string detail;
  std::string notice;
  velowinui::WindowId owner = velowinui::kNoWindow;

  void set_status(int code, const std::string& text);
  std::string status_line() const;
};

std::string sound_status_text(int status, const std::string& detail);
std::vector<FileDialogFilter> audio_file_filters();

void run_record_sound_async(velowinui::WindowId owner, int page, std::function<void(bool, const std::string&)> done);
void record_sound_dialog_async(velowinui::WindowId owner, std::function<void(bool, veloaudio::PcmCapture)> done);
velowin::DlgSpec record_sound_spec(const std::vector<std::string>& input_names, int initial);

// The dialog's parts, for its tests: the index of the input to preselect, the enabled states and
// the status line of the update, an action pressed, a tick, and the completion's result.
int initial_sound_input(const std::vector<AudioInput>& inputs, const std::string& remembered);
void sound_update(SoundSession& session, std::vector<velowin::DlgField>& fields, bool* primary_enabled);
void sound_action(SoundSession& session, const std::string& id, std::vector<velowin::DlgField>& fields);
void sound_tick(SoundSession& session);
bool sound_close(SoundSession& session, velowin::DlgButton button, const velowin::DlgValues& values,
                 veloaudio::PcmCapture* out);

}  // namespace veloui
