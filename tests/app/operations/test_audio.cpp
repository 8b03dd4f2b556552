// The audio services without a sound server: the conversion table, the WAV writer (read back by
// soxi), recording through a scripted source (pause, silence, a refused format, failed steps),
// playback, and the import of real files made by sox, compared with sox's own decoding.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/operations/audio/audio.h"
#include "audio_fixture.h"
#include "common/shell.h"

namespace {

// Copies the bit patterns in the machine's own byte order, four bytes a value, so a NaN arrives as
// one.
std::string float_bytes(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The buffer starts with an "x" that is cut off again: a conversion that overwrote the buffer
// instead of appending would spoil the result. frames counts one sample for each channel, so six
// stereo values are 3 frames.
std::string convert(const veloaudio::MixFormat& f, const std::string& data, std::uint32_t frames, bool* ok = nullptr) {
  std::string pcm = "x";
  const bool done = veloui::append_pcm16_be(pcm, f, data.data(), frames);
  if (ok) *ok = done;
  return pcm.substr(1);
}

// The extension fields keep their defaults; a test of the extensible tag sets them itself.
veloaudio::MixFormat mix(std::uint16_t tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate = 48000) {
  veloaudio::MixFormat f;
  f.tag = tag;
  f.bits = bits;
  f.channels = channels;
  f.rate = rate;
  return f;
}

// Polls about every millisecond and looks once more after the last pause, so a condition met
// during that pause still counts.
bool wait_for(const std::function<bool()>& done, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Signed 16-bit samples of a file as sox reads them.
std::vector<int> sox_samples(const std::string& path) {
  const std::string raw = testshell::capture("sox " + testshell::q(path) + " -t s16 -e signed -L - 2>/dev/null");
  std::vector<int> out;
  // Low byte first. The bytes go through uint8_t because a signed char such as 0xFF would
  // otherwise spread its sign over the other byte; FE FF gives -2.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(std::int16_t(std::uint8_t(raw[i]) | std::uint8_t(raw[i + 1]) << 8));
  return out;
}

// The counterpart of sox_samples() for a take, whose samples are stored high byte first: here FF
// FE gives -2. Channels stay interleaved in both, so the two lists can be compared directly.
std::vector<int> capture_samples(const veloaudio::PcmCapture& c) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < c.samples.size(); i += 2)
    out.push_back(std::int16_t(std::uint8_t(c.samples[i]) << 8 | std::uint8_t(c.samples[i + 1])));
  return out;
}

// The best normalised correlation of b against a over shifts up to `reach` samples.
double best_correlation(const std::vector<int>& a, const std::vector<int>& b, int reach) {
  double best = -1;
  // Steps of 2 keep left against left and right against right in interleaved stereo. The sums
  // cover only the overlap, so samples without a partner do not lower the result. 1 means the same
  // shape at any loudness; -1 also comes back when no shift had signal on both sides.
  for (int shift = -reach; shift <= reach; shift += 2) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const long j = long(i) + shift;
      if (j < 0 || j >= long(b.size())) continue;
      ab += double(a[i]) * b[std::size_t(j)];
      aa += double(a[i]) * a[i];
      bb += double(b[std::size_t(j)]) * b[std::size_t(j)];
    }
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

}  // namespace

TEST(AudioConversion, TheTable) {
  using audiotest::be16;
  // 48 kHz stereo float: clamped at full scale, truncated toward zero.
  EXPECT_EQ(convert(mix(3, 32, 2), float_bytes({1.5f, -1.5f, 0.5f, -0.25f, NAN, 0.0f}), 3),
            be16({32767, -32767, 16383, -8191, 0, 0}));
  EXPECT_EQ(convert(mix(1, 16, 1), audiotest::le16({-32768, 1, 258}), 3), be16({-32768, 1, 258}));
  // Wider integers keep their top 16 bits: 11 22 33 44 is 0x44332211 and gives 0x4433. The
  // explicit length is needed because the literal holds zero bytes.
  EXPECT_EQ(convert(mix(1, 32, 1), std::string("\x11\x22\x33\x44\x00\x00\x00\x80", 8), 2), be16({0x4433, -32768}));
  EXPECT_EQ(convert(mix(1, 24, 1), std::string("\x11\x22\x33\xFF\xFF\xFF", 6), 2), be16({0x3322, -1}));
  // 8-bit samples are unsigned with silence at 0x80: 0x00 is -128 and becomes -32768, 0x81 is 1
  // and becomes 256.
  EXPECT_EQ(convert(mix(1, 8, 2), std::string("\x80\x00\xFF\x81", 4), 2), be16({0, -32768, 127 << 8, 1 << 8}));
  // The extensible tag does not tell the sample type itself; the sub-format does, and it counts
  // only when the extension is long enough to hold it.
  veloaudio::MixFormat ext = mix(0xFFFE, 32, 1);
  ext.extension_bytes = 22;
  ext.sub_format_float = true;
  EXPECT_EQ(convert(ext, float_bytes({-1.0f}), 1), be16({-32767}));
  ext.extension_bytes = 10;  // too short to name its sub-format: integer samples
  // The bytes tell the two readings apart: as an integer they are 0x40000000 and give 0x4000, as a
  // float they would be 2.0 and clamp to 32767.
  EXPECT_EQ(convert(ext, std::string("\0\0\0\x40", 4), 1), be16({0x4000}));
  // A 64-bit float, two odd widths and zero channels. 64 bytes are more than two frames of any of
  // them need, so the refusal is not for want of data, and the empty result shows that nothing was
  // appended.
  for (const veloaudio::MixFormat& refused : {mix(3, 64, 1), mix(1, 20, 1), mix(1, 0, 1), mix(1, 16, 0)}) {
    bool ok = true;
    EXPECT_EQ(convert(refused, std::string(64, '\x01'), 2, &ok), "") << refused.bits;
    EXPECT_FALSE(ok);
  }
  // The negative code is shown as its unsigned 32-bit pattern.
  EXPECT_EQ(veloaudio::step_failure_text("Opening the microphone", -2147024894L),
            "Opening the microphone failed (0x80070002).");
}

TEST(AudioWav, TheHeaderAndItsReader) {
  veloaudio::PcmCapture c;
  // A take without samples gives no file at all, not a bare header.
  EXPECT_EQ(veloui::make_wav(c), "");
  c.samples = audiotest::be16({1, -2, 3}) + "\x7F";  // an odd last byte
  c.rate = 44100.5;
  c.channels = 1;
  const std::string wav = veloui::make_wav(c);
  // Seven bytes went in; the half sample at the end is dropped, leaving 6 after the 44-byte
  // header.
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(wav[at])) | std::uint32_t(std::uint8_t(wav[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(wav[at + 2])) << 16 | std::uint32_t(std::uint8_t(wav[at + 3])) << 24;
  };
  // The RIFF size leaves out its own first 8 bytes: 50 - 8 = 42.
  EXPECT_EQ(le32(4), 42u);
  EXPECT_EQ(le32(16), 16u);
  // The header holds whole rates, so 44100.5 is rounded up to 44101; further down 22050.49 becomes
  // 22050, which is 0x5622.
  EXPECT_EQ(le32(24), 44101u);
  // Bytes per second come from the rounded rate: 44101 x 1 channel x 2 bytes. The unrounded rate
  // would give 88201.
  EXPECT_EQ(le32(28), 88202u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(40), 6u);
  EXPECT_EQ(wav.substr(44), audiotest::le16({1, -2, 3}));
  c.rate = 22050.49;
  c.channels = 2;
  c.samples = audiotest::be16({5, 6});
  EXPECT_EQ(veloui::make_wav(c).substr(24, 4), std::string("\x22\x56\0\0", 4));
  // Only the reading by soxi is skipped; the checks above have run by now.
  if (!testshell::tool_exists("soxi")) GTEST_SKIP() << "needs soxi (sox)";
  const std::string dir = testshell::temp_dir("velo-wav");
  testshell::spit(dir + "/a.wav", veloui::make_wav(c));
  std::string facts;
  for (const char* what : {"-r", "-c", "-b", "-s"})
    facts += testshell::capture(std::string("soxi ") + what + " " + testshell::q(dir + "/a.wav"));
  // One sample, not two: soxi counts per channel, and the two values are one stereo frame.
  EXPECT_EQ(facts, "22050\n2\n16\n1\n");
  testshell::remove_dir(dir);
}

// A take through the capture thread: pause drops what comes meanwhile, a silent packet is zeros,
// the take keeps the source's rate and channels.
TEST(AudioCapture, ATakeWithAPauseAndSilence) {
  audiotest::SourceScope source;
  source->format = mix(3, 32, 2, 48000);
  veloui::MicRecorder recorder;
  veloui::AudioInput input;
  input.id = "mic-1";
  std::string error;
  // A null recorder is answered with a failure, even with no place for the take.
  EXPECT_FALSE(veloui::finish_capture(nullptr, nullptr, &error));
  ASSERT_TRUE(veloui::start_capture(&recorder, input, &error)) << error;
  EXPECT_EQ(source->opened_id, "mic-1");
  EXPECT_TRUE(veloui::is_capturing(&recorder));
  EXPECT_FALSE(veloui::start_capture(&recorder, input, &error));  // one at a time
  // The wait matters: pausing before the capture thread has taken this packet could drop it. The
  // next packet is waited for likewise, so that it falls inside the pause.
  ASSERT_TRUE(source->feed_and_wait({float_bytes({0.5f, -0.5f}), 1, false}));
  veloui::pause_capture(&recorder);
  EXPECT_TRUE(veloui::is_capture_paused(&recorder));
  ASSERT_TRUE(source->feed_and_wait({float_bytes({0.25f, 0.25f}), 1, false}));
  veloui::resume_capture(&recorder);
  // A silent packet brings no bytes, only a frame count: 2 frames of 2 channels become four zeros.
  ASSERT_TRUE(source->feed_and_wait({std::string(), 2, true}));
  ASSERT_TRUE(source->feed_and_wait({float_bytes({1.0f, 0.0f}), 1, false}));
  veloaudio::PcmCapture take;
  ASSERT_TRUE(veloui::finish_capture(&recorder, &take, &error)) << error;
  EXPECT_FALSE(veloui::is_capturing(&recorder));
  // In order: the first packet, four zeros of silence, the last packet. The 0.25 pair, which would
  // read 8191, is missing because it came during the pause.
  EXPECT_EQ(take.samples, audiotest::be16({16383, -16383, 0, 0, 0, 0, 32767, 0}));
  EXPECT_DOUBLE_EQ(take.rate, 48000);
  EXPECT_EQ(take.channels, 2);
  EXPECT_EQ(take.bits, 16);
  EXPECT_TRUE(take.is_signed);
  // A second take starts empty; one without any packet has nothing to give.
  ASSERT_TRUE(veloui::start_capture(&recorder, input, &error));
  // Had the first take's samples stayed in the recorder, this would succeed.
  EXPECT_FALSE(veloui::finish_capture(&recorder, &take, &error));
  EXPECT_EQ(error, "No audio was captured.");
}

// A format the table refuses ends the capture by itself at the first packet; the next start
// joins the ended thread and runs again.
TEST(AudioCapture, ARefusedFormatEndsTheCapture) {
  audiotest::SourceScope source;
  source->format = mix(1, 20, 1);
  veloui::MicRecorder recorder;
  std::string error;
  // Starting succeeds although the format is unreadable; the refusal comes only with the first
  // packet.
  ASSERT_TRUE(veloui::start_capture(&recorder, {}, &error)) << error;
  source->feed({std::string(30, '\x01'), 10, false});
  EXPECT_TRUE(wait_for([&] { return !veloui::is_capturing(&recorder); }));
  veloaudio::PcmCapture take;
  // The reason reaches the caller here, although the capture had already ended by itself.
  EXPECT_FALSE(veloui::finish_capture(&recorder, &take, &error));
  EXPECT_EQ(error, "This microphone's sample format is not one this build can read, so nothing was recorded.");
  source->format = mix(1, 16, 1, 8000);
  ASSERT_TRUE(veloui::start_capture(&recorder, {}, &error)) << error;
  ASSERT_TRUE(source->feed_and_wait({audiotest::le16({7}), 1, false}));
  ASSERT_TRUE(veloui::finish_capture(&recorder, &take, &error)) << error;
  EXPECT_EQ(take.samples, audiotest::be16({7}));
}

TEST(AudioCapture, FailedStepsAndTheInputList) {
  audiotest::SourceScope source;
  // A step's name and its code. Unlike a refused format, a failed open makes start_capture()
  // itself fail, with the code padded to eight hex digits.
  source->open_failure = {"Opening the microphone stream", 6};
  veloui::MicRecorder recorder;
  std::string error;
  EXPECT_FALSE(veloui::start_capture(&recorder, {}, &error));
  EXPECT_EQ(error, "Opening the microphone stream failed (0x00000006).");
  EXPECT_FALSE(veloui::is_capturing(&recorder));
  EXPECT_FALSE(veloui::start_capture(nullptr, {}, &error));
  std::vector<veloui::AudioInput> inputs = veloui::list_audio_inputs(&error);
  EXPECT_TRUE(inputs.empty());
  // An empty list is no failed step, yet it gets a message that points to attaching a file.
  EXPECT_EQ(error, "No microphone found \xE2\x80\x94 use Choose\xE2\x80\xA6 to attach a file.");
  source->list = {{"", "nameless", false}, {"a", "Mic A", false}, {"b", "", true}};
  inputs = veloui::list_audio_inputs(&error);
  // The input without an id is left out, while the one with an id but no name stays.
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].id, "a");
  EXPECT_TRUE(inputs[1].is_default);
  // error still held the message of the empty listing; a successful one must clear it.
  EXPECT_EQ(error, "");
  // The list still has its entries, so this shows that a failure wins over them.
  source->list_failure = {"Listing the audio inputs", 8};
  EXPECT_TRUE(veloui::list_audio_inputs(&error).empty());
  EXPECT_EQ(error, "Listing the audio inputs failed (0x00000008).");
}

// Playback streams the WAV file's samples; a second play starts over; stopping clears the flag.
TEST(AudioPlayback, PlaysStopsAndRefuses) {
  audiotest::SourceScope source;
  veloaudio::PcmCapture c;
  std::string error;
  EXPECT_FALSE(veloui::play_capture(c, &error));
  EXPECT_EQ(error, "There is nothing to play.");
  EXPECT_FALSE(veloui::is_playing());
  c.samples = audiotest::be16({1, 2, 3, 4});
  c.rate = 8000;
  c.channels = 1;
  ASSERT_TRUE(veloui::play_capture(c, &error)) << error;
  EXPECT_TRUE(veloui::is_playing());
  // Two states are told apart: sounding ends when the samples run out, while playing lasts until
  // it is stopped.
  EXPECT_TRUE(wait_for([] { return !veloui::playback_sounding(); }));
  EXPECT_TRUE(veloui::is_playing());  // until Stop or the next Play
  ASSERT_TRUE(veloui::play_capture(c, &error));
  veloui::stop_playback();
  EXPECT_FALSE(veloui::is_playing());
  EXPECT_EQ(source->playbacks.load(), 2);
  {
    // The mutex guards what the source has played; the block releases it before the next play.
    std::lock_guard<std::mutex> hold(source->mutex);
    // Both plays are expected whole, though Stop follows the second at once. The bytes are
    // little-endian, as in a WAV file, while the take holds them big-endian.
    EXPECT_EQ(source->played, audiotest::le16({1, 2, 3, 4, 1, 2, 3, 4}));
  }
  source->refuse_playback = true;
  EXPECT_FALSE(veloui::play_capture(c, &error));
  EXPECT_EQ(error, "This computer could not play this audio.");
  // A refused play must not leave the flag set.
  EXPECT_FALSE(veloui::is_playing());
}

// Files made by sox: 16-bit WAV and FLAC decode to exactly sox's samples; MP3, 8-bit and float
// WAV to close ones; what is not audio, or names another place, is refused.
TEST(AudioImport, RealFilesAgainstSox) {
  if (!testshell::tool_exists("sox")) GTEST_SKIP() << "needs sox (scripts/setup.sh)";
  const std::string dir = testshell::temp_dir("velo-import");
  ASSERT_EQ(std::system(("sh " + std::string(VELO_SOURCE_DIR) + "/tests/app/operations/make_audio_fixtures.sh " +
                         testshell::q(dir) + " > /dev/null 2>&1").c_str()),
            0);
  struct Case {
    const char* file;
    // True asks for equality sample by sample, false only for a similar length and shape.
    bool exact;
    int rate, channels;
  };
  const Case cases[] = {{"tone16.wav", true, 22050, 2}, {"tone.flac", true, 22050, 2}, {"tone8.wav", false, 22050, 2},
                        {"tonef.wav", false, 22050, 2}, {"tone.mp3", false, 22050, 2}, {"mono.wav", true, 11025, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    if (!std::filesystem::exists(path)) {
      // A missing file fails the test but lets the other cases run.
      ADD_FAILURE() << "the fixture script made no " << c.file;
      continue;
    }
    veloaudio::PcmCapture take;
    std::string error;
    ASSERT_TRUE(veloui::import_audio_file(path, &take, &error)) << error;
    EXPECT_DOUBLE_EQ(take.rate, c.rate);
    EXPECT_EQ(take.channels, c.channels);
    EXPECT_EQ(take.bits, 16);
    // The take as a WAV file is one soxi reads with the take's shape.
    const std::string wav = dir + "/back.wav";
    testshell::spit(wav, veloui::make_wav(take));
    EXPECT_EQ(testshell::capture("soxi -r " + testshell::q(wav)), std::to_string(c.rate) + "\n");
    // Bytes to samples per channel: 88200 bytes of stereo are 44100 samples, 22050 for each
    // channel.
    EXPECT_EQ(testshell::capture("soxi -s " + testshell::q(wav)), std::to_string(take.samples.size() / 2 / c.channels) + "\n");
    const std::vector<int> ours = capture_samples(take), theirs = sox_samples(path);
    if (c.exact) {
      EXPECT_EQ(ours, theirs);
      continue;
    }
    // Decoders differ in rounding, dither and an MP3's leading delay.
    EXPECT_NEAR(double(ours.size()), double(theirs.size()), theirs.size() * 0.05);
    // A shift of 3000 interleaved samples is 1500 stereo frames, about 68 ms at 22050 Hz, which
    // leaves room for the MP3's delay.
    EXPECT_GT(best_correlation(theirs, ours, 3000), 0.99);
  }
  veloaudio::PcmCapture take;
  std::string error;
  // The last two name a place through a prefix. tone16.wav itself imported well above, so there it
  // is the "concat:" form that is refused.
  for (const std::string& bad : {dir + "/notes.txt", dir + "/missing.wav", std::string("http://127.0.0.1:9/a.wav"),
                                 std::string("concat:") + dir + "/tone16.wav"}) {
    EXPECT_FALSE(veloui::import_audio_file(bad, &take, &error)) << bad;
    EXPECT_EQ(error, "This file could not be opened as audio.") << bad;
  }
  // Unlike the names above, this file does open as audio but holds no samples, and so has a
  // message of its own.
  EXPECT_FALSE(veloui::import_audio_file(dir + "/empty.wav", &take, &error));
  EXPECT_EQ(error, "This file decoded to no audio at all.");
  testshell::remove_dir(dir);
}
