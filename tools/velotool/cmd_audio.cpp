// velotool audio: the Record Sound dialog's sound services without a window: the sound server's
// inputs, a timed recording (with a pause), the import of a file and playback, each take written
// through the WAV writer.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/operations/audio/audio.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Returns 2 so that a subcommand can end with "return audio_usage()"; bad arguments exit with 2, a
// service that fails exits with 1.
int audio_usage() {
  std::fputs(
      "usage: velotool audio inputs\n"
      "       velotool audio record [--input ID] --ms N [--pause A-B] -o OUT.wav\n"
      "       velotool audio import FILE -o OUT.wav\n"
      "       velotool audio play FILE\n",
      stderr);
  return 2;
}

// Writes by length rather than as a C string, then ends the line, so the output is one JSON value
// per run.
void print_audio_json(const JsonValue& v) {
  const std::string text = velowin::json_dump(v);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

int audio_refuse(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// Writes the take as WAV and prints its shape.
int write_audio_take(const veloaudio::PcmCapture& take, const std::string& out) {
  if (!velotool::write_file(out, veloui::make_wav(take))) return audio_refuse("cannot write " + out);
  JsonValue o = JsonValue::object();
  // The rate and channels are the take's own, and "bytes" is the size of its sample buffer, not of
  // the WAV file just written.
  json_set_member(o, "rate", JsonValue(take.rate));
  json_set_member(o, "channels", JsonValue(take.channels));
  json_set_member(o, "bytes", JsonValue(take.samples.size()));
  print_audio_json(o);
  return 0;
}

int audio_inputs_cmd() {
  std::string error;
  // A failing sound server does not change the exit code: the command still prints the list,
  // possibly empty, and exits 0. A script has to look at "error" to notice.
  const std::vector<veloui::AudioInput> inputs = veloui::list_audio_inputs(&error);
  JsonValue list = JsonValue::array();
  for (const veloui::AudioInput& in : inputs) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "id", JsonValue(in.id));
    json_set_member(o, "name", JsonValue(in.name));
    json_set_member(o, "is_default", JsonValue(in.is_default));
    list.items.push_back(std::move(o));
  }
  JsonValue o = JsonValue::object();
  json_set_member(o, "inputs", std::move(list));
  json_set_member(o, "error", JsonValue(error));
  print_audio_json(o);
  return 0;
}

int audio_record_cmd(const std::vector<std::string>& args) {
  std::string id, ms_text, pause, out;
  // Input and pause are optional, so their results are ignored; an absent --input leaves the id
  // empty.
  velotool::take_option(args, "--input", &id);
  velotool::take_option(args, "--pause", &pause);
  if (!velotool::take_option(args, "--ms", &ms_text) || !velotool::take_option(args, "-o", &out) || out.empty())
    return audio_usage();
  long long ms = 0, pause_from = -1, pause_to = -1;
  // From one millisecond up to 3600000, which is one hour.
  if (!velotool::parse_int(ms_text, 1, 3600000, &ms)) return audio_usage();
  if (!pause.empty()) {
    // With --ms 3000, "500-1200" gives 500 and 1200. The start must lie in 0..ms and the end in
    // start..ms, so the waits below come in rising order and the pause ends before the recording
    // does.
    const std::size_t dash = pause.find('-');
    if (dash == std::string::npos || !velotool::parse_int(pause.substr(0, dash), 0, ms, &pause_from) ||
        !velotool::parse_int(pause.substr(dash + 1), pause_from, ms, &pause_to))
      return audio_usage();
  }
  veloui::MicRecorder recorder;
  veloui::AudioInput input;
  input.id = id;
  std::string error;
  if (!veloui::start_capture(&recorder, input, &error)) return audio_refuse(error.empty() ? "The microphone did not start." : error);
  using clock = std::chrono::steady_clock;
  // Taken once the capture has started. The waits aim at absolute points after it, so time spent
  // inside the pause and resume calls does not add up, and a point already past returns at once.
  const clock::time_point start = clock::now();
  const auto wait_until = [&](long long at) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at));
  };
  // The initial -1 means no pause was asked for; 0 is a valid start and pauses right away.
  if (pause_from >= 0) {
    wait_until(pause_from);
    veloui::pause_capture(&recorder);
    wait_until(pause_to);
    veloui::resume_capture(&recorder);
  }
  // The pause counts towards the length: 3000 ms with a pause of 500-1200 leaves 500 + 1800 = 2300
  // ms outside the pause.
  wait_until(ms);
  veloaudio::PcmCapture take;
  if (!veloui::finish_capture(&recorder, &take, &error)) return audio_refuse(error);
  return write_audio_take(take, out);
}

int audio_import_cmd(const std::vector<std::string>& args) {
  std::string out;
  const std::vector<std::string> files = velotool::positionals(args, {"-o"});
  // args still begins with the subcommand, so the positionals are "import" and the file, which is
  // why two are expected and files[1] is read.
  if (!velotool::take_option(args, "-o", &out) || out.empty() || files.size() != 2) return audio_usage();
  veloaudio::PcmCapture take;
  std::string error;
  if (!veloui::import_audio_file(files[1], &take, &error)) return audio_refuse(error);
  return write_audio_take(take, out);
}

int audio_play_cmd(const std::vector<std::string>& args) {
  if (args.size() != 2) return audio_usage();
  veloaudio::PcmCapture take;
  std::string error;
  if (!veloui::import_audio_file(args[1], &take, &error)) return audio_refuse(error);
  // Playback goes on after this call returns, so the loop below polls every 10 ms; leaving earlier
  // would end the process while the sound still plays.
  if (!veloui::play_capture(take, &error)) return audio_refuse(error);
  while (veloui::playback_sounding()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  veloui::stop_playback();
  return 0;
}

int cmd_audio(const std::vector<std::string>& args) {
  if (args.empty()) return audio_usage();
  // The word "inputs" takes no arguments, and extra ones fall through to the usage text. The other
  // subcommands check their own.
  if (args[0] == "inputs" && args.size() == 1) return audio_inputs_cmd();
  if (args[0] == "record") return audio_record_cmd(args);
  if (args[0] == "import") return audio_import_cmd(args);
  if (args[0] == "play") return audio_play_cmd(args);
  return audio_usage();
}

}  // namespace

VELOTOOL_COMMAND("audio", "audio inputs|record|import|play ... (sound inputs, recording, import and playback)", cmd_audio);
