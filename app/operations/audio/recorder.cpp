// Listing the inputs and recording one on the capture thread.
#include <chrono>

#include "app/operations/audio/audio.h"
#include "app/operations/audio/audio_source.h"

namespace veloui {

namespace {

constexpr const char* kNoMicrophone = "No microphone found \xE2\x80\x94 use Choose\xE2\x80\xA6 to attach a file.";
constexpr const char* kFormatRefused =
    "This microphone's sample format is not one this build can read, so nothing was recorded.";

void report_capture_failure(MicRecorder* r, const veloaudio::StepFailure& f) {
  r->failure = veloaudio::step_failure_text(f.step.c_str(), f.code);
  r->running.store(false);
  r->ready.store(true);
}

void join_worker(MicRecorder* r) {
  if (r->worker.joinable() && r->worker.get_id() != std::this_thread::get_id()) r->worker.join();
}

}  // namespace

MicRecorder::~MicRecorder() {
  running.store(false);
  join_worker(this);
}

std::vector<AudioInput> list_audio_inputs(std::string* error) {
  if (error) error->clear();
  veloaudio::StepFailure failure;
  std::vector<AudioInput> out = veloaudio::audio_source()->inputs(&failure);
  if (!failure.step.empty()) {
    if (error) *error = veloaudio::step_failure_text(failure.step.c_str(), failure.code);
    return {};
  }
  // A source without a name cannot be opened again; the rest keep the server's order.
  std::erase_if(out, [](const AudioInput& in) { return in.id.empty(); });
  if (out.empty() && error) *error = kNoMicrophone;
  return out;
}

void sound_capture_worker(MicRecorder* r, std::string id) {
  veloaudio::StepFailure failure;
  std::unique_ptr<veloaudio::CaptureStream> stream = veloaudio::audio_source()->open_capture(id, &failure);
  if (!stream) {
    if (failure.step.empty()) failure.step = "Opening the microphone";
    report_capture_failure(r, failure);
    return;
  }
  const veloaudio::MixFormat format = stream->format();
  {
    std::lock_guard<std::mutex> hold(r->lock);
    r->rate = format.rate;
    r->channels = format.channels;
  }
  r->started.store(true);
  r->ready.store(true);
  // Some sources hand over seconds of sound at once (a server's test sources render whole blocks
  // ahead of time). Reading them no faster than the clock keeps a take as long as the time it was
  // recorded, and a pause where the user made it.
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t frames_read = 0;
  std::string packet;
  while (r->running.load()) {
    std::uint32_t frames = 0;
    bool silent = false;
    packet.clear();
    if (!stream->read_packet(&packet, &frames, &silent)) {
      // The server went away: what was recorded so far is the take.
      r->running.store(false);
      break;
    }
    if (frames == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    frames_read += frames;
    if (format.rate > 0) {
      const auto due = t0 + std::chrono::microseconds(frames_read * 1000000 / format.rate);
      while (r->running.load() && std::chrono::steady_clock::now() + std::chrono::milliseconds(20) < due)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (r->paused.load()) continue;
    std::lock_guard<std::mutex> hold(r->lock);
    if (silent) {
      r->pcm.append(std::size_t(frames) * format.channels * 2, '\0');
    } else if (packet.size() < std::size_t(frames) * format.block_bytes() ||
               !append_pcm16_be(r->pcm, format, packet.data(), frames)) {
      r->error = kFormatRefused;
      r->running.store(false);
    }
  }
}

bool start_capture(MicRecorder* r, const AudioInput& input, std::string* error) {
  if (error) error->clear();
  if (!r || r->running.load()) return false;
  // A capture that ended by itself (a refused format) still has its thread to join.
  join_worker(r);
  r->pcm.clear();
  r->error.clear();
  r->failure.clear();
  r->rate = 0;
  r->channels = 0;
  r->paused.store(false);
  r->started.store(false);
  r->ready.store(false);
  r->running.store(true);
  r->worker = std::thread(sound_capture_worker, r, input.id);
  for (int i = 0; i < 1000 && !r->ready.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!r->started.load()) {
    r->running.store(false);
    join_worker(r);
    if (error) *error = r->failure.empty() ? std::string("The microphone did not start.") : r->failure;
    return false;
  }
  return true;
}

bool finish_capture(MicRecorder* r, veloaudio::PcmCapture* out, std::string* error) {
  if (error) error->clear();
  if (!r) return false;
  r->running.store(false);
  join_worker(r);
  std::lock_guard<std::mutex> hold(r->lock);
  if (!r->error.empty()) {
    if (error) *error = r->error;
    return false;
  }
  if (!r->pcm.empty() && r->rate > 0 && r->channels > 0) {
    if (out) {
      out->samples = r->pcm;
      out->rate = r->rate;
      out->channels = r->channels;
      out->bits = 16;
      out->is_signed = true;
    }
    return true;
  }
  if (error) *error = "No audio was captured.";
  return false;
}

void pause_capture(MicRecorder* r) {
  if (r) r->paused.store(true);
}

void resume_capture(MicRecorder* r) {
  if (r) r->paused.store(false);
}

bool is_capturing(const MicRecorder* r) { return r && r->running.load(); }

bool is_capture_paused(const MicRecorder* r) { return r && r->paused.load(); }

}  // namespace veloui
