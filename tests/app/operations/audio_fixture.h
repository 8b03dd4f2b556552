// A sound server for the audio suites: a scripted source whose inputs, capture format, packets and
// output the test controls, installed for the length of a scope.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/operations/audio/audio_source.h"

namespace audiotest {

struct Packet {
  std::string data;
  std::uint32_t frames = 0;
  bool silent = false;
};

struct ScriptedSource : veloaudio::AudioSource {
  std::vector<veloui::AudioInput> list;
  veloaudio::StepFailure list_failure;
  veloaudio::StepFailure open_failure;
  veloaudio::MixFormat format;
  std::mutex mutex;
  std::deque<Packet> pending;
  std::atomic<int> consumed{0};
  std::atomic<int> opened{0};
  std::string opened_id;
  bool refuse_playback = false;
  std::string played;  // what playback wrote
  std::atomic<int> playbacks{0};

  void feed(Packet p) {
    std::lock_guard<std::mutex> hold(mutex);
    pending.push_back(std::move(p));
  }
  // Feeds a packet and waits until the capture thread took it.
  bool feed_and_wait(Packet p) {
    const int before = consumed.load();
    feed(std::move(p));
    for (int i = 0; i < 2000; ++i) {
      if (consumed.load() > before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  struct Stream : veloaudio::CaptureStream {
    ScriptedSource* src;
    bool outstanding = false;
    explicit Stream(ScriptedSource* s) : src(s) {}
    veloaudio::MixFormat format() const override { return src->format; }
    bool read_packet(std::string* data, std::uint32_t* frames, bool* silent) override {
      // The worker asks again only once it is done with the packet it got.
      if (outstanding) {
        outstanding = false;
        src->consumed.fetch_add(1);
      }
      std::unique_lock<std::mutex> hold(src->mutex);
      if (src->pending.empty()) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *frames = 0;
        return true;
      }
      Packet p = std::move(src->pending.front());
      src->pending.pop_front();
      hold.unlock();
      *data = std::move(p.data);
      *frames = p.frames;
      *silent = p.silent;
      outstanding = true;
      return true;
    }
  };

  struct Output : veloaudio::PlaybackStream {
    ScriptedSource* src;
    explicit Output(ScriptedSource* s) : src(s) {}
    bool write(const char* data, std::size_t bytes) override {
      std::lock_guard<std::mutex> hold(src->mutex);
      src->played.append(data, bytes);
      return true;
    }
    bool drain() override { return true; }
  };

  std::vector<veloui::AudioInput> inputs(veloaudio::StepFailure* failure) override {
    *failure = list_failure;
    return list;
  }
  std::unique_ptr<veloaudio::CaptureStream> open_capture(const std::string& id, veloaudio::StepFailure* failure) override {
    if (!open_failure.step.empty()) {
      *failure = open_failure;
      return nullptr;
    }
    opened_id = id;
    opened.fetch_add(1);
    return std::make_unique<Stream>(this);
  }
  std::unique_ptr<veloaudio::PlaybackStream> open_playback(std::uint32_t, int, veloaudio::StepFailure* failure) override {
    if (refuse_playback) {
      *failure = {"Opening the output", 3};
      return nullptr;
    }
    playbacks.fetch_add(1);
    return std::make_unique<Output>(this);
  }
};

// The scripted source for the length of a scope.
class SourceScope {
 public:
  SourceScope() : source(std::make_shared<ScriptedSource>()) { veloaudio::set_audio_source(source); }
  ~SourceScope() { veloaudio::set_audio_source(nullptr); }
  SourceScope(const SourceScope&) = delete;
  SourceScope& operator=(const SourceScope&) = delete;
  ScriptedSource* operator->() { return source.get(); }
  std::shared_ptr<ScriptedSource> source;
};

// Little-endian 16-bit samples of the values.
inline std::string le16(const std::vector<int>& values) {
  std::string out;
  for (int v : values) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  }
  return out;
}

// Big-endian 16-bit samples of the values.
inline std::string be16(const std::vector<int>& values) {
  std::string out;
  for (int v : values) {
    out.push_back(char((v >> 8) & 0xFF));
    out.push_back(char(v & 0xFF));
  }
  return out;
}

}  // namespace audiotest
