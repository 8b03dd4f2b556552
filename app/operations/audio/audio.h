// Sound for the Record Sound dialog: listing the inputs of the sound server, recording one on a
// thread of its own, importing an audio file, playing a take back, and the WAV form of a take.
//
// Every path ends in one form, a veloaudio::PcmCapture of interleaved signed 16-bit samples
// stored most significant byte first: what a PDF sound stream holds and what the document host's
// add_sound takes. The WAV writer turns it into a little-endian RIFF file for playback and files.
//
// The sound server is reached through an AudioSource (audio_source.h): PulseAudio in the
// program, a scripted source in tests. Failed platform steps read "%s failed (0x%08lX)." with
// the step's name and the server's error code.
//
// Qt-free. The functions run on the calling thread except where a line names the capture or the
// playback thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veloaudio {

struct PcmCapture {
  std::string samples;  // interleaved signed 16-bit, most significant byte first
  double rate = 0;      // frames per second
  std::int32_t channels = 0;
  std::int32_t bits = 16;
  bool is_signed = true;

  bool usable() const { return !samples.empty() && rate > 0 && channels >= 1; }
};

// The sample layout of a capture stream, as the conversion table reads it.
struct MixFormat {
  static constexpr std::uint16_t kTagPcm = 1;
  static constexpr std::uint16_t kTagFloat = 3;
  static constexpr std::uint16_t kTagExtensible = 0xFFFE;

  std::uint16_t tag = kTagPcm;
  std::uint16_t bits = 16;  // per sample, as stored
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  // An extensible format's extension size and whether its sub-format is floating point.
  std::uint16_t extension_bytes = 0;
  bool sub_format_float = false;

  bool is_float() const { return tag == kTagFloat || (tag == kTagExtensible && extension_bytes >= 22 && sub_format_float); }
  std::size_t block_bytes() const { return std::size_t(channels) * (bits / 8); }
};

// "%s failed (0x%08lX)." of a step and its result code.
std::string step_failure_text(const char* step, long code);

// Decoded audio larger than this is refused ("This file is too long to attach as a sound.").
inline constexpr std::size_t kAudioImportBudgetBytes = std::size_t{256} << 20;

}  // namespace veloaudio

namespace veloui {

struct AudioInput {
  std::string id;    // the server's name of the source (never empty)
  std::string name;  // its description (may be empty)
  bool is_default = false;
};

// The capture state shared by the user-interface thread and the capture thread.
struct MicRecorder {
  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
  std::mutex lock;  // guards pcm, rate, channels, error
  std::string pcm;
  double rate = 0;
  std::int32_t channels = 0;
  std::string error;
  std::atomic<bool> started{false};
  std::atomic<bool> ready{false};
  std::string failure;

  MicRecorder() = default;
  MicRecorder(const MicRecorder&) = delete;
  MicRecorder& operator=(const MicRecorder&) = delete;
  // Stops a running capture and joins its thread.
  ~MicRecorder();
};

// The inputs of the sound server in its order; empty with the reason in *error (a failed step, or
// "No microphone found — use Choose… to attach a file." when there is none).
std::vector<AudioInput> list_audio_inputs(std::string* error = nullptr);

// Starts capture on the input (its id; the server's default input when empty or gone); blocks
// for at most 5 s until the stream runs. False without a recorder or while one runs (no error),
// or with the failed step's text, or "The microphone did not start.".
bool start_capture(MicRecorder* recorder, const AudioInput& input, std::string* error = nullptr);
// Stops capture, joins the thread and hands over what was recorded; false with the format
// refusal or "No audio was captured.".
bool finish_capture(MicRecorder* recorder, veloaudio::PcmCapture* out, std::string* error = nullptr);
void pause_capture(MicRecorder* recorder);
void resume_capture(MicRecorder* recorder);
bool is_capturing(const MicRecorder* recorder);
bool is_capture_paused(const MicRecorder* recorder);
// The capture thread's body.
void sound_capture_worker(MicRecorder* recorder, std::string id);

// Appends `frames` frames of the packet as big-endian 16-bit samples (all channels); false, with
// nothing appended, for a layout the table refuses.
bool append_pcm16_be(std::string& pcm, const veloaudio::MixFormat& format, const void* data, std::uint32_t frames);

// Decodes the file's first audio stream to 16-bit samples at its own rate and channels; false
// with one of the import messages in *error.
bool import_audio_file(const std::string& path, veloaudio::PcmCapture* out, std::string* error = nullptr);

// A complete WAV file of the capture; empty when it is not usable.
std::string make_wav(const veloaudio::PcmCapture& capture);

// Plays the capture on a thread of its own, after stopping what plays; false with "There is
// nothing to play." or "This computer could not play this audio.".
bool play_capture(const veloaudio::PcmCapture& capture, std::string* error = nullptr);
// Stops the sound and waits for its thread; the playing flag is cleared only here and at the
// start of the next playback.
void stop_playback();
bool is_playing();
// Whether the sound is still being played (false once its last sample went to the server).
bool playback_sounding();

}  // namespace veloui
