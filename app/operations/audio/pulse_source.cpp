// The PulseAudio source: the server's sources (id = source name, name = its description, default
// = the server's default source), capture through pa_simple at the source's own sample format,
// playback to the default sink.
//
// Every contact starts with a context connected without autospawn and within a deadline, so that
// a missing or stuck server is a failed step, never a started daemon or a hang.
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

#include "app/operations/audio/audio_source.h"

namespace veloaudio {

namespace {

// Talks to the server in two ways: a short-lived PulseContext answers questions about sources, and
// pa_simple then carries the samples. PulseSource connects a context, asks for what it needs,
// closes it and opens the stream over a connection of its own. Query callbacks run inside
// run_until on the calling thread and write into the caller's local variables, so each operation
// must be finished or cancelled before those go away. The installed source is the only state
// shared between threads, and it sits behind a mutex.
constexpr int kServerDeadlineMs = 3000;

class PulseContext {
 public:
  PulseContext() {
    loop_ = pa_mainloop_new();
    if (loop_) ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "Velomark");
  }
  // The context works through the loop's interface, so it is disconnected and released before the
  // loop is freed.
  ~PulseContext() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseContext(const PulseContext&) = delete;
  PulseContext& operator=(const PulseContext&) = delete;

  // False with the server's error code.
  bool connect(long* code) {
    if (!ctx_) {
      *code = PA_ERR_INTERNAL;
      return false;
    }
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      *code = pa_context_errno(ctx_);
      return false;
    }
    bool failed = false;
    const bool done = run_until([&] {
      const pa_context_state_t st = pa_context_get_state(ctx_);
      // A failed or closed connection also ends the wait, so a refusal is reported at once instead
      // of after the full deadline.
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) failed = true;
      return failed || st == PA_CONTEXT_READY;
    });
    // A wait that did not complete is reported as a timeout. A failure without an error code
    // becomes a refused connection, so the caller never shows code 0 for a failed step.
    if (!done || failed) {
      *code = done ? pa_context_errno(ctx_) : long(PA_ERR_TIMEOUT);
      if (*code == 0) *code = PA_ERR_CONNECTIONREFUSED;
      return false;
    }
    return true;
  }

  // Runs the loop until `done` answers true or the deadline passes.
  bool run_until(const std::function<bool()>& done) {
    // Every call gets a fresh 3 s, so an inputs call, with its connection and two queries, can
    // take up to about 9 s. The steady clock keeps changes to the system time out of it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerDeadlineMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      // The poll sleeps for at most 20000 microseconds, so the deadline is checked again at least
      // about every 20 ms on a silent server.
      if (pa_mainloop_prepare(loop_, 20000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  // Waits for an operation; false when it did not finish in time.
  bool wait(pa_operation* op) {
    if (!op) return false;
    const bool done = run_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // The callback holds a pointer to the caller's local variable. Without the cancel, a late
    // answer could be delivered after that variable is gone, when the loop next runs or the
    // context closes.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  pa_context* ctx() const { return ctx_; }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

// Empty when the server names no default or does not answer; source_facts then reports nothing
// found without asking the server.
std::string default_source_name(PulseContext& pc) {
  std::string name;
  pa_operation* op = pa_context_get_server_info(
      pc.ctx(),
      [](pa_context*, const pa_server_info* info, void* user) {
        if (info && info->default_source_name) *static_cast<std::string*>(user) = info->default_source_name;
      },
      &name);
  pc.wait(op);
  return name;
}

struct SourceFacts {
  bool found = false;
  std::string name;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

// Name, sample format and channel map are copied inside the callback because the server's record
// is valid only during it. The callback runs again to mark the end of the list, or an error, with
// eol not 0; found therefore stays false for an unknown name.
SourceFacts source_facts(PulseContext& pc, const std::string& name) {
  SourceFacts facts;
  if (name.empty()) return facts;
  pa_operation* op = pa_context_get_source_info_by_name(
      pc.ctx(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* f = static_cast<SourceFacts*>(user);
        if (eol != 0 || !info || f->found) return;
        f->found = true;
        f->name = info->name ? info->name : "";
        f->spec = info->sample_spec;
        f->map = info->channel_map;
      },
      &facts);
  pc.wait(op);
  return facts;
}

// The conversion table's reading of a server format; bits 0 for one it refuses.
MixFormat mix_format_of(const pa_sample_spec& spec) {
  MixFormat f;
  f.channels = spec.channels;
  f.rate = spec.rate;
  switch (spec.format) {
    case PA_SAMPLE_U8:
      f.bits = 8;
      break;
    case PA_SAMPLE_S16LE:
      f.bits = 16;
      break;
    case PA_SAMPLE_S24LE:
      f.bits = 24;
      break;
    case PA_SAMPLE_S32LE:
      f.bits = 32;
      break;
    case PA_SAMPLE_FLOAT32LE:
      f.tag = MixFormat::kTagFloat;
      f.bits = 32;
      break;
    default:
      // Zero bits matches no row of append_pcm16_be, so a format such as big-endian 16-bit still
      // opens as a stream, and its packets are refused at conversion.
      f.bits = 0;
      break;
  }
  return f;
}

// Owns the pa_simple handle and frees it when destroyed. Packet sizes come from the server's own
// sample format, not from format_, so they are right even when format_ carries 0 bits.
class PulseCapture : public CaptureStream {
 public:
  PulseCapture(pa_simple* s, const pa_sample_spec& spec) : s_(s), spec_(spec), format_(mix_format_of(spec)) {
    frame_bytes_ = pa_frame_size(&spec_);
    // A hundredth of a second per packet: 441 frames at 44100 Hz, or 1764 bytes in 16-bit stereo.
    // The lower bound of 1 keeps a rate under 100 from asking for empty packets.
    frames_per_read_ = std::max<std::uint32_t>(1, spec_.rate / 100);
  }
  ~PulseCapture() override { pa_simple_free(s_); }
  MixFormat format() const override { return format_; }
  bool read_packet(std::string* data, std::uint32_t* frames, bool* silent) override {
    *silent = false;
    data->resize(std::size_t(frames_per_read_) * frame_bytes_);
    int err = 0;
    // Blocks until the whole buffer is filled, so a successful packet always has the full frame
    // count.
    if (pa_simple_read(s_, data->data(), data->size(), &err) < 0) {
      *frames = 0;
      return false;
    }
    *frames = frames_per_read_;
    return true;
  }

 private:
  pa_simple* s_;
  pa_sample_spec spec_;
  MixFormat format_;
  std::size_t frame_bytes_ = 1;
  std::uint32_t frames_per_read_ = 1;
};

class PulsePlayback : public PlaybackStream {
 public:
  explicit PulsePlayback(pa_simple* s) : s_(s) {}
  ~PulsePlayback() override { pa_simple_free(s_); }
  bool write(const char* data, std::size_t bytes) override {
    int err = 0;
    return pa_simple_write(s_, data, bytes, &err) >= 0;
  }
  bool drain() override {
    int err = 0;
    return pa_simple_drain(s_, &err) >= 0;
  }

 private:
  pa_simple* s_;
};

class PulseSource : public AudioSource {
 public:
  std::vector<veloui::AudioInput> inputs(StepFailure* failure) override {
    PulseContext pc;
    long code = 0;
    if (!pc.connect(&code)) {
      *failure = {"Opening the audio device list", code};
      return {};
    }
    // Fetched before the listing so that the callback can mark the default as each source arrives.
    // If it is empty, no named source is marked.
    const std::string fallback = default_source_name(pc);
    struct Listing {
      std::vector<veloui::AudioInput> inputs;
      std::string default_name;
    } listing{{}, fallback};
    pa_operation* op = pa_context_get_source_info_list(
        pc.ctx(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          if (eol != 0 || !info || !info->name) return;
          auto* l = static_cast<Listing*>(user);
          veloui::AudioInput in;
          in.id = info->name;
          in.name = info->description ? info->description : "";
          in.is_default = in.id == l->default_name;
          l->inputs.push_back(std::move(in));
        },
        &listing);
    // A listing cut short is dropped whole rather than returned in part. A list that completes
    // with no sources is returned empty with *failure untouched, which is how the caller tells the
    // two apart.
    if (!pc.wait(op)) {
      *failure = {"Listing the audio inputs", pa_context_errno(pc.ctx()) ? pa_context_errno(pc.ctx()) : PA_ERR_TIMEOUT};
      return {};
    }
    // The list is a member of a local struct, so it would be copied without the explicit move.
    return std::move(listing.inputs);
  }

  std::unique_ptr<CaptureStream> open_capture(const std::string& id, StepFailure* failure) override {
    SourceFacts facts;
    {
      PulseContext pc;
      long code = 0;
      if (!pc.connect(&code)) {
        *failure = {"Opening the audio device list", code};
        return nullptr;
      }
      facts = source_facts(pc, id);
      // An input unplugged since it was listed, or an empty id, falls back to the default source.
      // Only when that is missing too does the open fail.
      if (!facts.found) facts = source_facts(pc, default_source_name(pc));
    }
    if (!facts.found) {
      *failure = {"Opening the microphone", PA_ERR_NOENTITY};
      return nullptr;
    }
    if (!pa_sample_spec_valid(&facts.spec)) {
      *failure = {"Reading the microphone format", PA_ERR_INVALID};
      return nullptr;
    }
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    // Asks for fragments of 20 ms, which is 882 frames or 3528 bytes for 16-bit stereo at 44100
    // Hz. Left at -1, the server would choose the size, and sound could arrive in much longer
    // pieces.
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(20000, &facts.spec));
    int err = 0;
    // The source's own format and channel map are passed on, so the samples arrive as the source
    // describes them, and conversion is left to append_pcm16_be.
    pa_simple* s = pa_simple_new(nullptr, "Velomark", PA_STREAM_RECORD, facts.name.c_str(), "Record Sound",
                                 &facts.spec, &facts.map, &attr, &err);
    if (!s) {
      *failure = {"Opening the microphone stream", err};
      return nullptr;
    }
    return std::make_unique<PulseCapture>(s, facts.spec);
  }

  std::unique_ptr<PlaybackStream> open_playback(std::uint32_t rate, int channels, StepFailure* failure) override {
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = rate;
    spec.channels = static_cast<std::uint8_t>(channels);
    // The range test uses the int, not the narrowed field: 257 channels would have become 1 in
    // spec and passed as valid.
    if (channels < 1 || channels > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) {
      *failure = {"Opening the output", PA_ERR_INVALID};
      return nullptr;
    }
    {
      // This context only tests that a server answers and is closed again at once. pa_simple_new
      // takes neither a deadline nor a no-autospawn flag, so a missing server has to be caught
      // here.
      PulseContext pc;
      long code = 0;
      if (!pc.connect(&code)) {
        *failure = {"Opening the audio device list", code};
        return nullptr;
      }
    }
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    // Aims at 100 ms of queued sound, 17640 bytes for 16-bit stereo at 44100 Hz. Once that much is
    // waiting, writes block, which keeps the writer close to what is being heard.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(100000, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "Velomark", PA_STREAM_PLAYBACK, nullptr, "Sound", &spec, nullptr, &attr, &err);
    if (!s) {
      *failure = {"Opening the output", err};
      return nullptr;
    }
    return std::make_unique<PulsePlayback>(s);
  }
};

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<AudioSource>& installed_source() {
  static std::shared_ptr<AudioSource> s;
  return s;
}

}  // namespace

// Made on first use and shared from then on. It takes no lock of its own, so audio_source can call
// it while holding the source mutex.
std::shared_ptr<AudioSource> pulse_audio_source() {
  static const std::shared_ptr<AudioSource> pulse = std::make_shared<PulseSource>();
  return pulse;
}

// The caller gets a shared pointer, so the source it is using stays alive even if another is
// installed meanwhile.
std::shared_ptr<AudioSource> audio_source() {
  std::lock_guard<std::mutex> hold(source_mutex());
  std::shared_ptr<AudioSource> s = installed_source();
  return s ? s : pulse_audio_source();
}

// Streams already open are not touched; the new source serves later audio_source calls. The old
// source may be destroyed while the lock is held, so its destructor must not call audio_source or
// set_audio_source.
void set_audio_source(std::shared_ptr<AudioSource> source) {
  std::lock_guard<std::mutex> hold(source_mutex());
  installed_source() = std::move(source);
}

}  // namespace veloaudio
