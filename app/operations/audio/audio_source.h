// The seam between the audio services and the sound server: what listing, capture and playback
// need of it. The program talks to PulseAudio (pulse_source.cpp); tests install a scripted
// source with set_audio_source.
//
// Failures are reported as a step and a code, which the services turn into "%s failed
// (0x%08lX).". Streams are used by the one thread that opened them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/operations/audio/audio.h"

namespace veloaudio {

struct StepFailure {
  std::string step;  // empty: no failure
  long code = 0;
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual MixFormat format() const = 0;
  // The next packet: true with its bytes (frames x block bytes) and frame count, 0 frames when
  // nothing came within about 10 ms; `silent` marks a packet to be taken as silence. False when
  // the stream failed.
  virtual bool read_packet(std::string* data, std::uint32_t* frames, bool* silent) = 0;
};

class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  // Interleaved signed 16-bit little-endian samples; false when the stream failed.
  virtual bool write(const char* data, std::size_t bytes) = 0;
  // Waits until what was written has been played.
  virtual bool drain() = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The inputs in the server's order; empty with the failed step in *failure, or with no
  // failure when the server has none.
  virtual std::vector<veloui::AudioInput> inputs(StepFailure* failure) = 0;
  // Opens the input named by id (the default input when the id is empty or names none); null
  // with the failed step.
  virtual std::unique_ptr<CaptureStream> open_capture(const std::string& id, StepFailure* failure) = 0;
  // Opens the default output for 16-bit samples at the rate and channel count; null when refused.
  virtual std::unique_ptr<PlaybackStream> open_playback(std::uint32_t rate, int channels, StepFailure* failure) = 0;
};

// The source in use (any thread): PulseAudio until another is installed.
std::shared_ptr<AudioSource> audio_source();
// Installs a source (null: PulseAudio again).
void set_audio_source(std::shared_ptr<AudioSource> source);
std::shared_ptr<AudioSource> pulse_audio_source();

}  // namespace veloaudio
