// The FFmpeg and PulseAudio calls of the voice notes' audio (recording, playing, reading sound
// files), answered by loading those libraries on first use. Linked in at start they brought some
// 130 shared libraries (codecs, X11, D-Bus, GnuTLS among them) into every velotool run: about
// 28 MB more resident memory and 50 ms more at every start, for commands that never touch sound.
// Defined here, these functions leave the libraries out of velotool's link (it links with
// --as-needed). Without a library a call fails as the library itself reports an unusable
// device or file (an error code, a null object), and releasing calls do nothing.
//
// The declarations come from the libraries' own headers, so a signature that changes with a new
// FFmpeg or PulseAudio does not compile here; the sonames are checked by CMakeLists.txt.
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
}

#include "tools/velotool/linked/on_demand.h"

namespace {

// Forwards FFmpeg and PulseAudio calls to the real functions, found in the shared libraries when a
// function is first called. The definitions carry the libraries' own C names, so callers link
// against them unchanged. Each keeps its function pointer in a local static, hands its arguments
// on as they came and returns the library's answer; a null pointer selects the fallback. The
// outcome of a lookup stays for the life of the process, a failed one included. Fallbacks are
// picked per function so that usual checks and waiting loops end: null for new objects, negative
// codes for actions, 0 for validity tests and sizes, finished states for state queries.
constexpr char kAvutilName[] = "libavutil.so.57";
// The number in a soname is the library's ABI version and has to agree with the headers compiled
// against: structures such as AVFrame are laid out by those headers, and another major version may
// place fields elsewhere.
constexpr char kAvcodecName[] = "libavcodec.so.59";
constexpr char kAvformatName[] = "libavformat.so.59";
constexpr char kSwresampleName[] = "libswresample.so.4";
constexpr char kPulseName[] = "libpulse.so.0";
// The pa_simple functions live in this second library, so they are looked up under its name and
// not under libpulse's.
constexpr char kPulseSimpleName[] = "libpulse-simple.so.0";

// A function of library `Name`, looked up once per call site.
template <const char* Name, typename Fn>
Fn audio_function(const char* symbol) {
  // The word template is required because OnDemand<Name> depends on a parameter here. Fn is
  // written out by hand at each call site, and the compiler checks it only through the arguments
  // and result of the call, so change it together with the definition's signature.
  return velotool_linked::OnDemand<Name>::template function<Fn>(symbol);
}

// PulseAudio's simple API reports its failures through `error`.
void pulse_unavailable(int* error) {
  // Callers may pass null when they do not want the code.
  if (error) *error = PA_ERR_NOTSUPPORTED;
}

}  // namespace

extern "C" {

int av_channel_layout_check(const AVChannelLayout* channel_layout) {
  // C++ runs the initialiser of a local static once, even when two threads arrive together; later
  // calls only test and use the stored pointer.
  static const auto fn =
      audio_function<kAvutilName, int (*)(const AVChannelLayout* channel_layout)>("av_channel_layout_check");
  // This answers yes or no, so the fallback is 0 for an invalid layout. A negative error code
  // would count as true.
  return fn ? fn(channel_layout) : 0;
}

// The library releases what dst held before copying, so dst must be initialised, zeroed at least.
// The copy is released with av_channel_layout_uninit. In the fallback dst keeps its old content.
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
  static const auto fn =
      audio_function<kAvutilName, int (*)(AVChannelLayout * dst, const AVChannelLayout* src)>("av_channel_layout_copy");
  return fn ? fn(dst, src) : AVERROR(ENOSYS);
}

// There is no result to report a failure with. Without the library ch_layout stays as the caller
// set it, so a zeroed layout remains zeroed with no channels.
void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
  static const auto fn =
      audio_function<kAvutilName, void (*)(AVChannelLayout * ch_layout, int nb_channels)>("av_channel_layout_default");
  if (fn) fn(ch_layout, nb_channels);
}

void av_channel_layout_uninit(AVChannelLayout* channel_layout) {
  static const auto fn =
      audio_function<kAvutilName, void (*)(AVChannelLayout * channel_layout)>("av_channel_layout_uninit");
  if (fn) fn(channel_layout);
}

// The library also sets the caller's pointer to null. The fallback leaves it alone, which fits
// av_dict_set: that has added nothing either, so a pointer that began null still is.
void av_dict_free(AVDictionary** m) {
  static const auto fn = audio_function<kAvutilName, void (*)(AVDictionary * *m)>("av_dict_free");
  if (fn) fn(m);
}

int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
  static const auto fn =
      audio_function<kAvutilName, int (*)(AVDictionary * *pm, const char* key, const char* value, int flags)>(
          "av_dict_set");
  return fn ? fn(pm, key, value, flags) : AVERROR(ENOSYS);
}

int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                        const AVCodec** decoder_ret, int flags) {
  static const auto fn =
      audio_function<kAvformatName, int (*)(AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb,
                                            int related_stream, const AVCodec** decoder_ret, int flags)>(
          "av_find_best_stream");
  // Success is a stream index from 0 up, so a fallback of 0 would name the first stream. The
  // negative code keeps the two apart; decoder_ret is not written.
  return fn ? fn(ic, type, wanted_stream_nb, related_stream, decoder_ret, flags) : AVERROR(ENOSYS);
}

// Null is also the library's answer when memory runs out, so one check covers both. The frame
// belongs to the caller until av_frame_free.
AVFrame* av_frame_alloc(void) {
  static const auto fn = audio_function<kAvutilName, AVFrame* (*)(void)>("av_frame_alloc");
  return fn ? fn() : nullptr;
}

void av_frame_free(AVFrame** frame) {
  static const auto fn = audio_function<kAvutilName, void (*)(AVFrame * *frame)>("av_frame_free");
  if (fn) fn(frame);
}

// Drops the buffers the frame refers to but keeps the frame itself for the next
// av_frame_alloc-free round of decoding; av_frame_free ends its life.
void av_frame_unref(AVFrame* frame) {
  static const auto fn = audio_function<kAvutilName, void (*)(AVFrame * frame)>("av_frame_unref");
  if (fn) fn(frame);
}

// Sets a level that is global to libavutil. As the first call into that library, it is enough to
// load it.
void av_log_set_level(int level) {
  static const auto fn = audio_function<kAvutilName, void (*)(int level)>("av_log_set_level");
  if (fn) fn(level);
}

// The packet functions belong to libavcodec despite their av_ prefix, unlike the frame functions,
// which come from libavutil.
AVPacket* av_packet_alloc(void) {
  static const auto fn = audio_function<kAvcodecName, AVPacket* (*)(void)>("av_packet_alloc");
  return fn ? fn() : nullptr;
}

void av_packet_free(AVPacket** pkt) {
  static const auto fn = audio_function<kAvcodecName, void (*)(AVPacket * *pkt)>("av_packet_free");
  if (fn) fn(pkt);
}

void av_packet_unref(AVPacket* pkt) {
  static const auto fn = audio_function<kAvcodecName, void (*)(AVPacket * pkt)>("av_packet_unref");
  if (fn) fn(pkt);
}

int av_read_frame(AVFormatContext* s, AVPacket* pkt) {
  static const auto fn = audio_function<kAvformatName, int (*)(AVFormatContext * s, AVPacket * pkt)>("av_read_frame");
  // Reading ends normally with AVERROR_EOF. ENOSYS is a different code, so a loop that accepts
  // only end of file as success still sees a failure. A packet that was read is released with
  // av_packet_unref before the next one.
  return fn ? fn(s, pkt) : AVERROR(ENOSYS);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
  static const auto fn =
      audio_function<kAvcodecName, AVCodecContext* (*)(const AVCodec* codec)>("avcodec_alloc_context3");
  return fn ? fn(codec) : nullptr;
}

void avcodec_free_context(AVCodecContext** avctx) {
  static const auto fn = audio_function<kAvcodecName, void (*)(AVCodecContext * *avctx)>("avcodec_free_context");
  if (fn) fn(avctx);
}

// Comes after avcodec_alloc_context3 and avcodec_parameters_to_context, since the decoder is set
// up from the context's fields. In the fallback the options dictionary is untouched and still the
// caller's to free.
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
  static const auto fn =
      audio_function<kAvcodecName, int (*)(AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options)>(
          "avcodec_open2");
  return fn ? fn(avctx, codec, options) : AVERROR(ENOSYS);
}

int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
  static const auto fn = audio_function<kAvcodecName, int (*)(AVCodecContext * codec, const AVCodecParameters* par)>(
      "avcodec_parameters_to_context");
  return fn ? fn(codec, par) : AVERROR(ENOSYS);
}

int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
  static const auto fn =
      audio_function<kAvcodecName, int (*)(AVCodecContext * avctx, AVFrame * frame)>("avcodec_receive_frame");
  // The code must not be AVERROR(EAGAIN), which asks for another packet, nor AVERROR_EOF, which
  // reports a drained decoder: the first could keep a send and receive loop running for ever, the
  // second would pass for a normal end.
  return fn ? fn(avctx, frame) : AVERROR(ENOSYS);
}

// A null packet is meaningful: it tells the decoder that input has ended and that the frames it
// still holds should come out. It is therefore forwarded and not filtered here.
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
  static const auto fn =
      audio_function<kAvcodecName, int (*)(AVCodecContext * avctx, const AVPacket* avpkt)>("avcodec_send_packet");
  return fn ? fn(avctx, avpkt) : AVERROR(ENOSYS);
}

void avformat_close_input(AVFormatContext** s) {
  static const auto fn = audio_function<kAvformatName, void (*)(AVFormatContext * *s)>("avformat_close_input");
  if (fn) fn(s);
}

int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
  static const auto fn = audio_function<kAvformatName, int (*)(AVFormatContext * ic, AVDictionary * *options)>(
      "avformat_find_stream_info");
  return fn ? fn(ic, options) : AVERROR(ENOSYS);
}

// In the fallback *ps is not written, so a pointer that began null stays null, and calling
// avformat_close_input on it afterwards does nothing.
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options) {
  static const auto fn =
      audio_function<kAvformatName, int (*)(AVFormatContext * *ps, const char* url, const AVInputFormat* fmt,
                                            AVDictionary** options)>("avformat_open_input");
  return fn ? fn(ps, url, fmt, options) : AVERROR(ENOSYS);
}

// Success only means that connecting has begun; the outcome shows in pa_context_get_state as the
// main loop runs. PulseAudio signals failure by a negative number, hence -1.
int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api) {
  static const auto fn =
      audio_function<kPulseName, int (*)(pa_context * c, const char* server, pa_context_flags_t flags,
                                         const pa_spawn_api* api)>("pa_context_connect");
  return fn ? fn(c, server, flags, api) : -1;
}

void pa_context_disconnect(pa_context* c) {
  static const auto fn = audio_function<kPulseName, void (*)(pa_context * c)>("pa_context_disconnect");
  if (fn) fn(c);
}

int pa_context_errno(const pa_context* c) {
  static const auto fn = audio_function<kPulseName, int (*)(const pa_context* c)>("pa_context_errno");
  return fn ? fn(c) : PA_ERR_NOTSUPPORTED;
}

// With a null operation cb is never called, so a caller must check the result before waiting for
// the callback. The same holds for the two source queries below.
pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
  static const auto fn =
      audio_function<kPulseName, pa_operation* (*)(pa_context * c, pa_server_info_cb_t cb, void* userdata)>(
          "pa_context_get_server_info");
  return fn ? fn(c, cb, userdata) : nullptr;
}

pa_operation* pa_context_get_source_info_by_name(pa_context* c, const char* name, pa_source_info_cb_t cb,
                                                 void* userdata) {
  static const auto fn =
      audio_function<kPulseName, pa_operation* (*)(pa_context * c, const char* name, pa_source_info_cb_t cb,
                                                   void* userdata)>("pa_context_get_source_info_by_name");
  return fn ? fn(c, name, cb, userdata) : nullptr;
}

// The library calls cb once per source and once more with a non-zero end marker, so the list is
// complete only at that last call.
pa_operation* pa_context_get_source_info_list(pa_context* c, pa_source_info_cb_t cb, void* userdata) {
  static const auto fn =
      audio_function<kPulseName, pa_operation* (*)(pa_context * c, pa_source_info_cb_t cb, void* userdata)>(
          "pa_context_get_source_info_list");
  return fn ? fn(c, cb, userdata) : nullptr;
}

pa_context_state_t pa_context_get_state(const pa_context* c) {
  static const auto fn =
      audio_function<kPulseName, pa_context_state_t (*)(const pa_context* c)>("pa_context_get_state");
  // PA_CONTEXT_FAILED is a final state. A loop that waits for PA_CONTEXT_READY and gives up on
  // failure ends at once, where an unconnected or connecting state would leave it waiting.
  return fn ? fn(c) : PA_CONTEXT_FAILED;
}

pa_context* pa_context_new(pa_mainloop_api* mainloop, const char* name) {
  static const auto fn =
      audio_function<kPulseName, pa_context* (*)(pa_mainloop_api * mainloop, const char* name)>("pa_context_new");
  return fn ? fn(mainloop, name) : nullptr;
}

void pa_context_unref(pa_context* c) {
  static const auto fn = audio_function<kPulseName, void (*)(pa_context * c)>("pa_context_unref");
  if (fn) fn(c);
}

size_t pa_frame_size(const pa_sample_spec* spec) {
  static const auto fn = audio_function<kPulseName, size_t (*)(const pa_sample_spec* spec)>("pa_frame_size");
  // No valid sample format has frames of 0 bytes, so 0 marks failure. A caller that divides by the
  // frame size has to check it first.
  return fn ? fn(spec) : 0;
}

int pa_mainloop_dispatch(pa_mainloop* m) {
  static const auto fn = audio_function<kPulseName, int (*)(pa_mainloop * m)>("pa_mainloop_dispatch");
  // A result of 0 would mean that nothing was due, and a loop would go round again. The negative
  // number ends it, as it does in pa_mainloop_prepare and pa_mainloop_poll.
  return fn ? fn(m) : -1;
}

void pa_mainloop_free(pa_mainloop* m) {
  static const auto fn = audio_function<kPulseName, void (*)(pa_mainloop * m)>("pa_mainloop_free");
  if (fn) fn(m);
}

// The returned table belongs to the main loop and goes with pa_mainloop_free; the caller does not
// free it.
pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* m) {
  static const auto fn = audio_function<kPulseName, pa_mainloop_api* (*)(pa_mainloop * m)>("pa_mainloop_get_api");
  return fn ? fn(m) : nullptr;
}

pa_mainloop* pa_mainloop_new(void) {
  static const auto fn = audio_function<kPulseName, pa_mainloop* (*)(void)>("pa_mainloop_new");
  return fn ? fn() : nullptr;
}

int pa_mainloop_poll(pa_mainloop* m) {
  static const auto fn = audio_function<kPulseName, int (*)(pa_mainloop * m)>("pa_mainloop_poll");
  return fn ? fn(m) : -1;
}

// One turn of the loop is prepare, poll, dispatch, in that order. The timeout given here limits
// how long the poll step may wait; a negative one waits without limit.
int pa_mainloop_prepare(pa_mainloop* m, int timeout) {
  static const auto fn = audio_function<kPulseName, int (*)(pa_mainloop * m, int timeout)>("pa_mainloop_prepare");
  return fn ? fn(m, timeout) : -1;
}

void pa_operation_cancel(pa_operation* o) {
  static const auto fn = audio_function<kPulseName, void (*)(pa_operation * o)>("pa_operation_cancel");
  if (fn) fn(o);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o) {
  static const auto fn =
      audio_function<kPulseName, pa_operation_state_t (*)(const pa_operation* o)>("pa_operation_get_state");
  // PA_OPERATION_RUNNING would keep a waiting loop alive. Cancelled ends the wait without claiming
  // that the callback has delivered its data, as PA_OPERATION_DONE would.
  return fn ? fn(o) : PA_OPERATION_CANCELLED;
}

void pa_operation_unref(pa_operation* o) {
  static const auto fn = audio_function<kPulseName, void (*)(pa_operation * o)>("pa_operation_unref");
  if (fn) fn(o);
}

int pa_sample_spec_valid(const pa_sample_spec* spec) {
  static const auto fn = audio_function<kPulseName, int (*)(const pa_sample_spec* spec)>("pa_sample_spec_valid");
  return fn ? fn(spec) : 0;
}

int pa_simple_drain(pa_simple* s, int* error) {
  static const auto fn = audio_function<kPulseSimpleName, int (*)(pa_simple * s, int* error)>("pa_simple_drain");
  // The code goes into error before the return, because -1 alone does not tell the caller why the
  // call failed.
  if (!fn) {
    pulse_unavailable(error);
    return -1;
  }
  return fn(s, error);
}

void pa_simple_free(pa_simple* s) {
  static const auto fn = audio_function<kPulseSimpleName, void (*)(pa_simple * s)>("pa_simple_free");
  if (fn) fn(s);
}

// The fallback returns null and sets error, the same pair the library gives for a device it cannot
// open. A stream that was opened is released with pa_simple_free.
pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t dir, const char* dev,
                         const char* stream_name, const pa_sample_spec* ss, const pa_channel_map* map,
                         const pa_buffer_attr* attr, int* error) {
  static const auto fn =
      audio_function<kPulseSimpleName,
                     pa_simple* (*)(const char* server, const char* name, pa_stream_direction_t dir, const char* dev,
                                    const char* stream_name, const pa_sample_spec* ss, const pa_channel_map* map,
                                    const pa_buffer_attr* attr, int* error)>("pa_simple_new");
  if (!fn) {
    pulse_unavailable(error);
    return nullptr;
  }
  return fn(server, name, dir, dev, stream_name, ss, map, attr, error);
}

int pa_simple_read(pa_simple* s, void* data, size_t bytes, int* error) {
  static const auto fn =
      audio_function<kPulseSimpleName, int (*)(pa_simple * s, void* data, size_t bytes, int* error)>("pa_simple_read");
  // On failure data is not filled, so its content must not be used. Success is 0 and means that
  // all the requested bytes were read; there is no short count.
  if (!fn) {
    pulse_unavailable(error);
    return -1;
  }
  return fn(s, data, bytes, error);
}

int pa_simple_write(pa_simple* s, const void* data, size_t bytes, int* error) {
  static const auto fn =
      audio_function<kPulseSimpleName, int (*)(pa_simple * s, const void* data, size_t bytes, int* error)>(
          "pa_simple_write");
  if (!fn) {
    pulse_unavailable(error);
    return -1;
  }
  return fn(s, data, bytes, error);
}

// For example 20,000 microseconds of 16-bit mono at 48,000 Hz are 960 frames of 2 bytes, so 1,920
// bytes. The fallback's 0 is also the true answer for a time of zero, so it does not prove a
// failure.
size_t pa_usec_to_bytes(pa_usec_t t, const pa_sample_spec* spec) {
  static const auto fn =
      audio_function<kPulseName, size_t (*)(pa_usec_t t, const pa_sample_spec* spec)>("pa_usec_to_bytes");
  return fn ? fn(t, spec) : 0;
}

// The fallback leaves *ps as it was. On success the context is only configured: swr_init must
// follow before swr_convert.
int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx) {
  static const auto fn =
      audio_function<kSwresampleName,
                     int (*)(struct SwrContext * *ps, AVChannelLayout * out_ch_layout,
                             enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout,
                             enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx)>(
          "swr_alloc_set_opts2");
  return fn ? fn(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
                 log_offset, log_ctx)
            : AVERROR(ENOSYS);
}

int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
  static const auto fn = audio_function<kSwresampleName, int (*)(struct SwrContext * s, uint8_t * *out, int out_count,
                                                                 const uint8_t** in, int in_count)>("swr_convert");
  // The library returns the number of samples written per channel, and 0 is a valid count, so
  // failure has to be negative. Counts are per channel too, not bytes.
  return fn ? fn(s, out, out_count, in, in_count) : AVERROR(ENOSYS);
}

void swr_free(struct SwrContext** s) {
  static const auto fn = audio_function<kSwresampleName, void (*)(struct SwrContext * *s)>("swr_free");
  if (fn) fn(s);
}

// Gives an upper bound for the output of the next swr_convert, used to size its buffer. Check for
// a negative result before turning it into a size.
int swr_get_out_samples(struct SwrContext* s, int in_samples) {
  static const auto fn =
      audio_function<kSwresampleName, int (*)(struct SwrContext * s, int in_samples)>("swr_get_out_samples");
  return fn ? fn(s, in_samples) : AVERROR(ENOSYS);
}

int swr_init(struct SwrContext* s) {
  static const auto fn = audio_function<kSwresampleName, int (*)(struct SwrContext * s)>("swr_init");
  return fn ? fn(s) : AVERROR(ENOSYS);
}

}  // extern "C"
