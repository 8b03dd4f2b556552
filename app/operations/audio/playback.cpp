// Playing a take back: the WAV file of the take is held in one process-wide buffer while a thread
// of its own streams its samples to the server's default output.
#include <algorithm>
#include <chrono>

#include "app/operations/audio/audio.h"
#include "app/operations/audio/audio_source.h"

namespace veloui {

namespace {

constexpr std::size_t kWavHeaderBytes = 44;

struct Playback {
  std::mutex mutex;  // guards buffer and worker
  std::string buffer;
  std::thread worker;
  std::atomic<bool> playing{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> sounding{false};
  std::atomic<int> opened{0};  // 0 waiting, 1 open, -1 refused
};

Playback& playback() {
  static Playback* p = new Playback;  // threads may still read it while the process ends
  return *p;
}

// The WAV file's rate and channels (the header make_wav writes).
std::uint32_t le32_at(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

void playback_worker(Playback* p) {
  const std::string& wav = p->buffer;
  const std::uint32_t rate = le32_at(wav, 24);
  const int channels = std::uint8_t(wav[22]) | std::uint8_t(wav[23]) << 8;
  veloaudio::StepFailure failure;
  std::unique_ptr<veloaudio::PlaybackStream> stream = veloaudio::audio_source()->open_playback(rate, channels, &failure);
  if (!stream) {
    p->opened.store(-1);
    p->sounding.store(false);
    return;
  }
  p->opened.store(1);
  // Pieces of about 20 ms, so that a stop is heard at once.
  const std::size_t frame = std::size_t(channels) * 2;
  const std::size_t piece = std::max<std::size_t>(frame, (rate / 50) * frame);
  std::size_t at = kWavHeaderBytes;
  bool ok = true;
  while (ok && at < wav.size() && !p->stop.load()) {
    const std::size_t n = std::min(piece, wav.size() - at);
    ok = stream->write(wav.data() + at, n);
    at += n;
  }
  if (ok && !p->stop.load()) stream->drain();
  stream.reset();
  p->sounding.store(false);
}

void stop_locked(Playback& p) {
  p.stop.store(true);
  if (p.worker.joinable()) p.worker.join();
  p.playing.store(false);
  p.sounding.store(false);
  p.buffer.clear();
}

}  // namespace

bool play_capture(const veloaudio::PcmCapture& capture, std::string* error) {
  if (error) error->clear();
  Playback& p = playback();
  std::lock_guard<std::mutex> hold(p.mutex);
  if (p.playing.load() || p.worker.joinable()) stop_locked(p);
  std::string wav = make_wav(capture);
  if (wav.empty()) {
    if (error) *error = "There is nothing to play.";
    return false;
  }
  p.buffer = std::move(wav);
  p.stop.store(false);
  p.opened.store(0);
  p.sounding.store(true);
  p.worker = std::thread(playback_worker, &p);
  for (int i = 0; i < 1000 && p.opened.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (p.opened.load() != 1) {
    stop_locked(p);
    if (error) *error = "This computer could not play this audio.";
    return false;
  }
  p.playing.store(true);
  return true;
}

void stop_playback() {
  Playback& p = playback();
  std::lock_guard<std::mutex> hold(p.mutex);
  if (p.playing.load() || p.worker.joinable()) stop_locked(p);
}

bool is_playing() { return playback().playing.load(); }

bool playback_sounding() { return playback().sounding.load(); }

}  // namespace veloui
