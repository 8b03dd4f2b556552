// Importing an audio file through FFmpeg's libraries: the first audio stream decoded and
// converted to interleaved signed 16-bit samples at the file's own rate and channel count.
//
// The file is outside input: it is opened through the file protocol only (a name such as
// "http:..." or a playlist that names other places reads nothing else), by the demuxers of audio
// formats only, and what it decodes to is held within kAudioImportBudgetBytes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <limits>
#include <memory>
#include <mutex>

#include "app/operations/audio/audio.h"

namespace veloui {

namespace {

// Turns a path into a PcmCapture in two stages: open finds the audio stream and opens its codec,
// then decode passes packets through the codec, frames through the resampler and the result
// through append. open must succeed first, because decode relies on the handles, stream index,
// rate and channel count it sets. The resampler is made when the first usable frame arrives, and
// that frame fixes the input shape for the rest of the file. A refusal writes its text to *error
// and travels up as false. Samples gather in a local string, so *out changes only on success.
constexpr const char* kNotAudio = "This file could not be opened as audio.";
constexpr const char* kNoDecoder = "This file has no audio this computer can decode.";
constexpr const char* kNoRate = "This file does not state a sample rate this build can use.";
constexpr const char* kEmpty = "This file decoded to no audio at all.";
constexpr const char* kTooLong = "This file is too long to attach as a sound.";
constexpr const char* kAudioDemuxers = "wav,w64,mp3,flac,aac,mov,asf,ogg,aiff,caf,au,matroska,amr,ac3,eac3,wv,ape,mpc,tta,voc";
constexpr int kMaxChannels = 16;
// At both limits one second decodes to 768000 x 16 x 2 = 24,576,000 bytes, so the import budget of
// 268,435,456 bytes holds just under 11 seconds.
constexpr int kMaxRate = 768000;

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

class Decoder {
 public:
  bool open(const std::string& path, std::string* error) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kAudioDemuxers, 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // The open leaves the options it did not use in the dictionary, so it is freed on success and
    // on failure alike.
    av_dict_free(&options);
    if (opened < 0) return fail(error, kNotAudio);
    // Ownership begins only here: a failed avformat_open_input has already freed the context and
    // left raw null.
    format_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return fail(error, kNotAudio);
    const AVCodec* codec = nullptr;
    // With several audio streams FFmpeg picks one by its own ranking; the call also supplies the
    // matching decoder.
    stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return fail(error, kNoDecoder);
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), raw->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec_.get(), codec, nullptr) < 0)
      return fail(error, kNoDecoder);
    // These two values describe the output and stay fixed from here on: the resampler is set to
    // produce this rate, and frames with another channel count are dropped in convert.
    rate_ = codec_->sample_rate;
    channels_ = codec_->ch_layout.nb_channels;
    if (rate_ <= 0 || rate_ > kMaxRate || channels_ <= 0 || channels_ > kMaxChannels) return fail(error, kNoRate);
    return true;
  }

  // Decodes everything into big-endian 16-bit samples.
  bool decode(std::string* samples, std::string* error) {
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return fail(error, kNoDecoder);
    const AVStream* st = format_->streams[stream_];
    // An unknown duration is negative and skips the reservation. Ten seconds of 48000 Hz stereo
    // reserves 10 x 48000 x 2 x 2 = 1,920,000 bytes. The duration is only the file's claim, so a
    // figure at or over the budget reserves nothing, and append still counts the real bytes.
    if (st->duration > 0 && st->time_base.den > 0) {
      const double seconds = double(st->duration) * st->time_base.num / st->time_base.den;
      const double expected = seconds * rate_ * channels_ * 2;
      if (expected > 0 && expected < double(veloaudio::kAudioImportBudgetBytes)) samples->reserve(std::size_t(expected));
    }
    bool ended = false;
    while (!ended) {
      const int read = av_read_frame(format_.get(), packet.get());
      // End of file and a read error are treated alike: what was decoded so far is kept. The null
      // packet switches the decoder to draining, so the loop below collects the frames it was
      // still holding.
      if (read < 0) {
        ended = true;
        avcodec_send_packet(codec_.get(), nullptr);
      } else if (packet->stream_index != stream_) {
        av_packet_unref(packet.get());
        continue;
      } else {
        // A damaged packet is skipped; the decoder goes on with the next one.
        avcodec_send_packet(codec_.get(), packet.get());
        av_packet_unref(packet.get());
      }
      // One packet may give no frame or several. Reading until the decoder asks for more input
      // also matters because it can refuse a new packet while output is waiting.
      for (;;) {
        const int got = avcodec_receive_frame(codec_.get(), frame.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) break;
        const bool ok = convert(frame.get(), samples, error);
        av_frame_unref(frame.get());
        if (!ok) return false;
      }
    }
    // A rate conversion holds back some samples until it is flushed. Without a resampler no frame
    // was ever converted, and the empty check below answers.
    if (swr_) {
      if (!drain_resampler(samples, error)) return false;
    }
    if (samples->empty()) return fail(error, kEmpty);
    return true;
  }

  int rate() const { return rate_; }
  int channels() const { return channels_; }

 private:
  static bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
  }

  // Built from a decoded frame because only that shows the sample format and rate really
  // delivered. Input and output share one layout, so channels are never mixed; only format and
  // rate change. Frames at 22050 Hz with rate_ at 44100 come out about twice as long.
  bool ensure_resampler(const AVFrame* frame, std::string* error) {
    if (swr_) return true;
    AVChannelLayout layout{};
    // A frame may give a channel count without saying which speakers they are, or give an invalid
    // layout. The default layout for that count stands in, so two channels become stereo.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
      av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&layout, &frame->ch_layout);
    SwrContext* raw = nullptr;
    int r = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, rate_, &layout, AVSampleFormat(frame->format),
                                frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (r >= 0) {
      swr_.reset(raw);
      r = swr_init(raw);
    } else if (raw) {
      swr_free(&raw);
    }
    if (r < 0) {
      if (error) *error = veloaudio::step_failure_text("Starting the audio decoder", r);
      return false;
    }
    in_format_ = frame->format;
    in_rate_ = frame->sample_rate;
    return true;
  }

  // Takes samples in the machine's byte order and swaps each pair, so on a little-endian machine
  // 1000 goes from E8 03 to 03 E8. The swap starts at the old end of the string, since earlier
  // samples are already turned. The budget is checked before the string grows, so it never passes
  // the limit.
  bool append(const std::uint8_t* data, int frames, std::string* samples, std::string* error) {
    const std::size_t bytes = std::size_t(frames) * channels_ * 2;
    if (samples->size() + bytes > veloaudio::kAudioImportBudgetBytes) return fail(error, kTooLong);
    const std::size_t at = samples->size();
    samples->append(reinterpret_cast<const char*>(data), bytes);
    for (std::size_t i = at; i + 1 < samples->size(); i += 2) std::swap((*samples)[i], (*samples)[i + 1]);
    return true;
  }

  bool convert(const AVFrame* frame, std::string* samples, std::string* error) {
    if (frame->nb_samples <= 0) return true;
    // A stream that changes its layout midway keeps the layout it began with: later frames of
    // another shape are left out.
    if (frame->ch_layout.nb_channels != channels_) return true;
    if (!ensure_resampler(frame, error)) return false;
    if (frame->format != in_format_ || frame->sample_rate != in_rate_) return true;
    // This is an upper bound that includes samples the resampler still holds. The buffer is sized
    // for it, but only the n frames really written are appended.
    const int out_frames = swr_get_out_samples(swr_.get(), frame->nb_samples);
    if (out_frames <= 0) return true;
    buffer_.resize(std::size_t(out_frames) * channels_ * 2);
    std::uint8_t* out = buffer_.data();
    const int n = swr_convert(swr_.get(), &out, out_frames, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
    // A frame that cannot be converted is left out and the import goes on; only a resampler that
    // will not start or a full budget stops it.
    if (n < 0) return true;
    return append(buffer_.data(), n, samples, error);
  }

  // Null input tells the resampler to give up what it holds. The loop repeats until it has nothing
  // left, and the budget applies to this tail too.
  bool drain_resampler(std::string* samples, std::string* error) {
    for (;;) {
      const int out_frames = swr_get_out_samples(swr_.get(), 0);
      if (out_frames <= 0) return true;
      buffer_.resize(std::size_t(out_frames) * channels_ * 2);
      std::uint8_t* out = buffer_.data();
      const int n = swr_convert(swr_.get(), &out, out_frames, nullptr, 0);
      if (n <= 0) return true;
      if (!append(buffer_.data(), n, samples, error)) return false;
    }
  }

  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  std::vector<std::uint8_t> buffer_;
  int stream_ = -1;
  int rate_ = 0;
  int channels_ = 0;
  int in_format_ = -1;
  int in_rate_ = 0;
};

}  // namespace

bool import_audio_file(const std::string& path, veloaudio::PcmCapture* out, std::string* error) {
  if (error) error->clear();
  // The log level belongs to the whole process, so it is set once and stays quiet after the
  // import.
  static std::once_flag quiet;
  // The decoders' own complaints about damaged files would reach the user's terminal.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  Decoder d;
  if (!d.open(path, error)) return false;
  std::string samples;
  if (!d.decode(&samples, error)) return false;
  if (out) {
    out->samples = std::move(samples);
    out->rate = d.rate();
    out->channels = d.channels();
    out->bits = 16;
    out->is_signed = true;
  }
  return true;
}

}  // namespace veloui
