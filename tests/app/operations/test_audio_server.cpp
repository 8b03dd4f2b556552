// velotool audio against a PulseAudio daemon of the test's own (a null sink, a 440 Hz sine
// source and an A-law sink whose monitor no build reads), judged by soxi, sox and parec: the
// inputs with the sine source as default, timed recordings with and without a pause, a refused
// sample format, playback heard on the null sink's monitor, and no server at all.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/shell.h"
#include "common/velotool_run.h"
#include "sound_server.h"

namespace {

double soxi_number(const std::string& flag, const std::string& file) {
  return std::atof(testshell::capture("soxi " + flag + " " + testshell::q(file)).c_str());
}

// sox stat's rough frequency and RMS amplitude of a file.
void sox_stat(const std::string& what, double* frequency, double* rms) {
  const std::string out = testshell::capture("sox " + what + " -n stat 2>&1");
  const auto value = [&](const char* key) {
    const std::size_t at = out.find(key);
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + out.find(':', at) + 1);
  };
  *frequency = value("Rough   frequency");
  *rms = value("RMS     amplitude");
}

}  // namespace

TEST(AudioServer, InputsAndTimedRecordings) {
  START_SERVER(server);
  testshell::VelotoolRun r = testshell::run_velotool({"audio", "inputs"}, server.env());
  ASSERT_TRUE(r.exited(0)) << r.out;
  const velowin::JsonValue* inputs = velowin::json_find_member(r.json, "inputs");
  ASSERT_TRUE(inputs && inputs->is_array()) << r.out;
  int defaults = 0;
  bool sine = false;
  for (const velowin::JsonValue& in : inputs->items) {
    const velowin::JsonValue* id = velowin::json_find_member(in, "id");
    const velowin::JsonValue* is_default = velowin::json_find_member(in, "is_default");
    ASSERT_TRUE(id && is_default);
    if (is_default->boolean) ++defaults;
    if (id->text == "velo_sine") {
      sine = true;
      EXPECT_TRUE(is_default->boolean);
      EXPECT_EQ(velowin::json_find_member(in, "name")->text, "Sine source at 440 Hz");
    }
  }
  EXPECT_TRUE(sine) << r.out;
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(velowin::json_find_member(r.json, "error")->text, "");

  struct Take {
    const char* pause;
    double seconds;
  };
  for (const Take& t : {Take{nullptr, 1.5}, Take{"500-1000", 1.0}}) {
    SCOPED_TRACE(t.pause ? t.pause : "no pause");
    const std::string out = server.path("take.wav");
    std::vector<std::string> args = {"audio", "record", "--ms", "1500", "-o", out};
    if (t.pause) args.insert(args.end(), {"--pause", t.pause});
    r = testshell::run_velotool(args, server.env(), server.path("err.txt"));
    ASSERT_TRUE(r.exited(0)) << r.out << r.err;
    EXPECT_EQ(velowin::json_find_member(r.json, "rate")->number, 44100);
    EXPECT_EQ(velowin::json_find_member(r.json, "channels")->number, 1);
    EXPECT_DOUBLE_EQ(soxi_number("-r", out), 44100);
    EXPECT_DOUBLE_EQ(soxi_number("-b", out), 16);
    EXPECT_NEAR(soxi_number("-D", out), t.seconds, 0.3);
    EXPECT_EQ(velowin::json_find_member(r.json, "bytes")->number + 44, double(std::filesystem::file_size(out)));
    double frequency = 0, rms = 0;
    sox_stat(testshell::q(out), &frequency, &rms);
    EXPECT_NEAR(frequency, 440, 8);
    EXPECT_GT(rms, 0.05);
  }
  // A source whose sample format the table refuses ends the take with the refusal.
  r = testshell::run_velotool({"audio", "record", "--input", "velo_alaw.monitor", "--ms", "300", "-o", server.path("a.wav")},
                              server.env(), server.path("err.txt"));
  EXPECT_TRUE(r.exited(1)) << r.out;
  EXPECT_EQ(r.err, "This microphone's sample format is not one this build can read, so nothing was recorded.\n");
  EXPECT_FALSE(std::filesystem::exists(server.path("a.wav")));
}

// Playback reaches the default sink: its monitor hears the tone. Import gives sox's samples.
TEST(AudioServer, PlaybackIsHeardOnTheMonitor) {
  START_SERVER(server);
  const std::string tone = server.path("tone.wav");
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + testshell::q(tone) + " synth 1.0 sine 660 gain -3").c_str()), 0);
  const std::string raw = server.path("monitor.raw");
  // The monitor records until the test stops it (60 s at most); the tone is played once the
  // server lists its stream, and it is stopped once a fifth of a second more has come in after
  // the playing ended, so a loaded machine loses nothing of the tone.
  std::string pid = testshell::capture("PULSE_SERVER=" + server.server() +
                                             " timeout 60 parec -d velo_null.monitor --raw --format=s16le --rate=44100 "
                                             "--channels=1 --latency-msec=20 > " + testshell::q(raw) + " 2>/dev/null & echo $!");
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  const auto waited = [](const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (done()) return true;
    return false;
  };
  EXPECT_TRUE(waited([&] {
    return !testshell::capture("PULSE_SERVER=" + server.server() + " pactl list short source-outputs").empty();
  }));
  const testshell::VelotoolRun r = testshell::run_velotool({"audio", "play", tone}, server.env(), server.path("err.txt"));
  std::error_code ec;
  const std::uintmax_t played = std::filesystem::file_size(raw, ec);
  EXPECT_TRUE(waited([&] { return std::filesystem::file_size(raw, ec) >= played + 44100 * 2 / 5; }));
  (void)testshell::capture("kill " + pid + " 2>/dev/null");
  EXPECT_TRUE(r.exited(0)) << r.err;
  double frequency = 0, rms = 0;
  sox_stat("-t raw -r 44100 -e signed -b 16 -c 1 " + testshell::q(raw), &frequency, &rms);
  EXPECT_NEAR(frequency, 660, 10);
  EXPECT_GT(rms, 0.2);

  const std::string flac = server.path("tone.flac"), back = server.path("back.wav");
  ASSERT_EQ(std::system(("sox " + testshell::q(tone) + " " + testshell::q(flac)).c_str()), 0);
  const testshell::VelotoolRun imported = testshell::run_velotool({"audio", "import", flac, "-o", back}, server.env());
  ASSERT_TRUE(imported.exited(0)) << imported.out;
  EXPECT_EQ(testshell::capture("sox " + testshell::q(back) + " -t s16 - | md5sum"),
            testshell::capture("sox " + testshell::q(flac) + " -t s16 - | md5sum"));
}

// Without a server every command says which step failed and ends at once.
TEST(AudioServer, WithoutAServer) {
  if (!testshell::tool_exists("sox")) GTEST_SKIP() << "needs sox (scripts/setup.sh)";
  const std::string dir = testshell::temp_dir("velo-nopulse");
  const std::vector<std::string> env = {"PULSE_SERVER=unix:" + dir + "/none.sock", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir};
  const auto start = std::chrono::steady_clock::now();
  testshell::VelotoolRun r = testshell::run_velotool({"audio", "inputs"}, env);
  EXPECT_TRUE(r.exited(0));
  EXPECT_EQ(r.out, "{\"inputs\":[],\"error\":\"Opening the audio device list failed (0x00000006).\"}\n");
  r = testshell::run_velotool({"audio", "record", "--ms", "200", "-o", dir + "/x.wav"}, env, dir + "/err.txt");
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "Opening the audio device list failed (0x00000006).\n");
  ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 " + dir + "/t.wav synth 0.2 sine 300").c_str()), 0);
  r = testshell::run_velotool({"audio", "play", dir + "/t.wav"}, env, dir + "/err.txt");
  EXPECT_TRUE(r.exited(1));
  EXPECT_EQ(r.err, "This computer could not play this audio.\n");
  r = testshell::run_velotool({"audio", "record", "--ms", "x", "-o", dir + "/x.wav"}, env);
  EXPECT_TRUE(r.exited(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  testshell::remove_dir(dir);
}
