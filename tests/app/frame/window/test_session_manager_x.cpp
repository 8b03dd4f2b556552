// The X session manager's logout with the real velomark, under openbox: a session manager of the
// test's own (libSM's manager side, on a thread of this process) asks the program to save
// itself for a shutdown, letting it interact. The program asks the save-changes question of its
// edited document; Cancel (Escape) cancels the shutdown, and the program stays; at the next
// request Save (Return) writes the edit and the program ends with 0. Without an edit the program
// asks for no interaction, and the manager's end of the session ends it with 0. Referees: what
// the manager heard (its record, written by atomic replacement), pdfinfo and qpdf on the file.
#include <gtest/gtest.h>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

std::string qj(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

// A session manager for one client. A save request goes out each time the trigger file appears
// (the file is taken away); what the client answered is kept in the record file as a JSON list.
class TestSessionManager {
 public:
  TestSessionManager(std::string trigger, std::string record)
      : trigger_(std::move(trigger)), record_(std::move(record)) {}
  ~TestSessionManager() { stop(); }

  // The SESSION_MANAGER value for the client; empty when the manager could not start.
  std::string start() {
    // A client that went away is an error of its connection, not a signal that ends the test.
    signal(SIGPIPE, SIG_IGN);
    IceSetIOErrorHandler([](IceConn) {});
    IceSetErrorHandler([](IceConn, Bool, int, unsigned long, int, int, IcePointer) {});
    SmsSetErrorHandler([](SmsConn, Bool, int, unsigned long, int, int, SmPointer) {});
    char error[256] = "";
    if (!SmsInitialize("velomark-test", "1", &TestSessionManager::new_client, this, &TestSessionManager::any_host,
                       sizeof error, error))
      return {};
    int count = 0;
    IceListenObj* objects = nullptr;
    if (!IceListenForConnections(&count, &objects, sizeof error, error)) return {};
    // The local socket only.
    for (int i = 0; i < count; ++i) {
      char* id = IceGetListenConnectionString(objects[i]);
      const bool local = id && std::string(id).rfind("local/", 0) == 0;
      if (local) {
        IceSetHostBasedAuthProc(objects[i], &TestSessionManager::any_host);
        listen_.push_back(objects[i]);
        if (address_.empty()) address_ = id;
      }
      std::free(id);
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (address_.empty() || wake_ < 0) return {};
    thread_ = std::thread([this] { loop(); });
    return address_;
  }

  void stop() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (wake_ >= 0) close(wake_);
    wake_ = -1;
  }

 private:
  static Bool any_host(char*) { return True; }

  static Status new_client(SmsConn sms, SmPointer data, unsigned long* mask, SmsCallbacks* cb, char**) {
    auto* self = static_cast<TestSessionManager*>(data);
    self->client_ = sms;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client.callback = [](SmsConn c, SmPointer d, char*) -> Status {
      char* id = SmsGenerateClientID(c);
      const Status s = SmsRegisterClientReply(c, id);
      std::free(id);
      static_cast<TestSessionManager*>(d)->note("registered");
      return s;
    };
    cb->interact_request.callback = [](SmsConn c, SmPointer d, int) {
      static_cast<TestSessionManager*>(d)->note("interact");
      SmsInteract(c);
    };
    cb->interact_done.callback = [](SmsConn, SmPointer d, Bool cancel) {
      static_cast<TestSessionManager*>(d)->note(cancel ? "interact done, cancel" : "interact done");
    };
    cb->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
    cb->save_yourself_phase2_request.callback = [](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); };
    cb->save_yourself_done.callback = [](SmsConn c, SmPointer d, Bool success) {
      auto* self = static_cast<TestSessionManager*>(d);
      self->note(success ? "saved" : "not saved");
      // A shutdown goes on when the client saved, else it is called off.
      if (success)
        SmsDie(c);
      else
        SmsShutdownCancelled(c);
    };
    cb->close_connection.callback = [](SmsConn c, SmPointer d, int count, char** reasons) {
      auto* self = static_cast<TestSessionManager*>(d);
      self->note("closed");
      if (self->client_ == c) self->client_ = nullptr;
      SmFreeReasons(count, reasons);
      SmsCleanUp(c);
    };
    cb->set_properties.callback = [](SmsConn, SmPointer d, int count, SmProp** props) {
      for (int i = 0; i < count; ++i) {
        const SmProp* p = props[i];
        if (std::string(p->name) == SmRestartStyleHint && p->num_vals == 1 && p->vals[0].length >= 1)
          static_cast<TestSessionManager*>(d)->note("restart hint " +
                                                    std::to_string(*static_cast<unsigned char*>(p->vals[0].value)));
        SmFreeProperty(props[i]);
      }
      std::free(props);
    };
    cb->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) {
      for (int i = 0; i < count; ++i) std::free(names[i]);
      std::free(names);
    };
    cb->get_properties.callback = [](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); };
    for (auto* slot : {&cb->register_client.manager_data, &cb->interact_request.manager_data,
                       &cb->interact_done.manager_data, &cb->save_yourself_request.manager_data,
                       &cb->save_yourself_phase2_request.manager_data, &cb->save_yourself_done.manager_data,
                       &cb->close_connection.manager_data, &cb->set_properties.manager_data,
                       &cb->delete_properties.manager_data, &cb->get_properties.manager_data})
      *slot = self;
    return 1;
  }

  void note(const std::string& what) {
    events_.push_back(what);
    std::string text = "[";
    for (const std::string& e : events_) text += (text.size() > 1 ? "," : "") + qj(e);
    text += "]";
    const std::string temporary = record_ + ".tmp";
    testshell::spit(temporary, text);
    std::rename(temporary.c_str(), record_.c_str());
  }

  void loop() {
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({wake_, POLLIN, 0});
      for (IceListenObj l : listen_) fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
      for (IceConn c : connections_) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
      // The trigger file is looked for between events.
      poll(fds.data(), fds.size(), 50);
      if (fds[0].revents) return;
      std::size_t k = 1;
      for (IceListenObj l : listen_) {
        if (fds[k++].revents & POLLIN) {
          IceAcceptStatus status;
          if (IceConn c = IceAcceptConnection(l, &status); c && status == IceAcceptSuccess) {
            // The connection's set-up takes a few messages before it is usable.
            while (IceConnectionStatus(c) == IceConnectPending)
              if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (IceConnectionStatus(c) == IceConnectAccepted) connections_.push_back(c);
          }
        }
      }
      std::vector<IceConn> gone;
      for (std::size_t i = 0; i < connections_.size(); ++i)
        if (fds[k + i].revents & (POLLIN | POLLHUP | POLLERR))
          if (IceProcessMessages(connections_[i], nullptr, nullptr) != IceProcessMessagesSuccess)
            gone.push_back(connections_[i]);
      for (IceConn c : gone) {
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
        connections_.erase(std::find(connections_.begin(), connections_.end(), c));
      }
      if (client_ && access(trigger_.c_str(), F_OK) == 0) {
        std::remove(trigger_.c_str());
        note("save asked");
        SmsSaveYourself(client_, SmSaveGlobal, True, SmInteractStyleAny, False);
      }
    }
  }

  std::string trigger_, record_;
  std::string address_;
  std::vector<IceListenObj> listen_;
  std::vector<IceConn> connections_;
  SmsConn client_ = nullptr;
  std::vector<std::string> events_;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace

namespace {

struct ManagedRun {
  std::string dir = testshell::temp_dir("velo-xsmp");
  std::string doc = dir + "/doc.pdf", dump = dir + "/dialog.json", trigger = dir + "/save.trigger",
              record = dir + "/manager.json";
  JsonValue result;
  std::string report;
  std::vector<std::string> events, hints;
  ~ManagedRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string wait(const std::string& file, const std::string& text) const {
    return "{\"wait\":" + qj(file) + ",\"text\":" + qj(text) + "}";
  }
  std::string touch() const { return "{\"run\":[\"touch\"," + qj(trigger) + "]}"; }
  void go(bool edited, const std::string& steps) {
    testshell::spit(doc, testshell::slurp(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf"));
    TestSessionManager manager(trigger, record);
    const std::string address = manager.start();
    ASSERT_FALSE(address.empty()) << "no session manager could listen";
    const std::string env = "{\"XDG_CONFIG_HOME\":" + qj(dir + "/config") + ",\"XDG_DATA_HOME\":" + qj(dir + "/data") +
                            ",\"XDG_RUNTIME_DIR\":" + qj(dir) + ",\"SESSION_MANAGER\":" + qj(address) +
                            (edited ? ",\"VELO_ROTATE_PAGE\":\"1\"" : "") + ",\"VELO_DIALOG_DUMP\":" + qj(dump) + "}";
    testshell::spit(dir + "/run.json", "{\"program\":" + qj(VELOMARK_PATH) + ",\"args\":[" + qj(doc) + "],\"env\":" +
                                           env + ",\"result\":" + qj(dir + "/result.json") +
                                           ",\"wm\":[\"openbox\"],\"steps\":" + steps + "}");
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' "
                            "/usr/bin/python3 '" VELO_SOURCE_DIR "/tests/app/dialogs/window/drive_dialogs.py' '" +
                            dir + "/run.json' > '" + dir + "/drive.log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(dir + "/drive.log");
    manager.stop();
    result = read_json(dir + "/result.json");
    report = velowin::json_dump(result) + "\n" + testshell::slurp(record);
    // The restart hints apart: they come among the answers wherever the toolkit sets them.
    for (const JsonValue& e : read_json(record).items)
      (e.text.rfind("restart hint", 0) == 0 ? hints : events).push_back(e.text);
  }
};

#define REQUIRE_MANAGED_TOOLS() \
  VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "xprop", "openbox", "pdfinfo", "qpdf", "/usr/bin/python3")

const std::string kDash = " \xE2\x80\x94 Velomark";

}  // namespace

TEST(SessionManagerX, ALogoutAsksTheQuestionAndCancelCallsTheShutdownOff) {
  REQUIRE_MANAGED_TOOLS();
  ManagedRun run;
  const std::string steps = "[{\"wait_window\":" + qj("\xE2\x80\xA2 doc.pdf" + kDash) + "}," +
                            run.wait(run.record, "registered") + "," + run.touch() + "," +
                            run.wait(run.dump, "Do you want to save") + ",{\"focus\":\"Velomark\"},{\"key\":\"Escape\"}," +
                            run.wait(run.record, "not saved") + ",{\"alive\":\"after_cancel\"}," + run.touch() + "," +
                            run.wait(run.dump, "\"open\":true") +
                            ",{\"focus\":\"Velomark\",\"new\":true},{\"key\":\"Return\"}]";
  run.go(true, steps);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report;
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report;
  EXPECT_TRUE(at(at(run.result, "records"), "after_cancel").boolean) << run.report;
  // The first request: interaction asked and given, the shutdown cancelled, nothing saved; the
  // second: the same interaction, saved.
  const std::vector<std::string> expected = {"registered", "save asked", "interact", "interact done, cancel",
                                             "not saved", "save asked", "interact", "interact done", "saved"};
  ASSERT_GE(run.events.size(), expected.size()) << run.report;
  EXPECT_EQ(std::vector<std::string>(run.events.begin(), run.events.begin() + long(expected.size())), expected)
      << run.report;
  // Never started again at the next login (its restart command would name a switch it refuses).
  EXPECT_FALSE(run.hints.empty()) << run.report;
  for (const std::string& h : run.hints) EXPECT_EQ(h, "restart hint " + std::to_string(SmRestartNever));
  EXPECT_EQ(testshell::rotations(run.doc, 2), std::vector<int>({90, 0})) << run.report;
  int status = -1;
  testshell::capture("qpdf --check '" + run.doc + "'", &status);
  EXPECT_EQ(status, 0) << run.report;
}

TEST(SessionManagerX, WithoutAnEditTheLogoutEndsTheProgramWithoutAQuestion) {
  REQUIRE_MANAGED_TOOLS();
  ManagedRun run;
  const std::string before = testshell::slurp(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf");
  run.go(false, "[{\"wait_window\":" + qj("doc.pdf" + kDash) + "}," + run.wait(run.record, "registered") + "," +
                    run.touch() + "]");
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report;
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report;
  ASSERT_GE(run.events.size(), 3u) << run.report;
  EXPECT_EQ(std::vector<std::string>(run.events.begin(), run.events.begin() + 3),
            std::vector<std::string>({"registered", "save asked", "saved"}))
      << run.report;
  EXPECT_EQ(testshell::slurp(run.dump).find("\"open\":true"), std::string::npos) << run.report;
  EXPECT_EQ(testshell::slurp(run.doc), before);
}
