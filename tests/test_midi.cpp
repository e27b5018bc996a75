// MIDI output against a real port: a private JACK server with jack_midi_dump
// listening, or no MIDI service at all.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JackServer.h"
#include "TestSupport.h"
#include "ofxMidi.h"

using testing_support::CaptureOutput;
using testing_support::JackServer;
using testing_support::MidiBytes;
using testing_support::PrivateMidiEnvironment;
using testing_support::splitLines;

namespace {

// The JACK name of the output's own port, client and port joined by a colon. The connection checks
// compare against it, and connect() takes it as the source when a second receiver is wired up by
// hand.
const char* const kOurPort = "RtMidi Output Client:RtMidi Output";
const char* const kErrorPrefix = "OF: OF_LOG_ERROR: ofxMidiOut: ";

// Runs onExpire on a thread of its own unless cancelled (destroyed) within
// millis: a send that blocks fails the test instead of hanging it.
class Deadline {
 public:
  // The thread starts inside the initialiser list and uses the mutex, the condition variable and
  // both flags at once. That works because thread_ is declared after them, and members are built
  // in declaration order.
  Deadline(int millis, std::function<void()> onExpire)
      : thread_([this, millis, onExpire] {
          std::unique_lock<std::mutex> lock(mutex_);
          // Returns the value of done_ when the wait ends, so a spurious wake-up does not count as
          // expiry. A cancel that comes before the wait starts is seen too, because the flag is
          // tested before sleeping.
          if (!cv_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return done_; })) {
            // The mutex stays held while onExpire runs, so expired() and the destructor wait until
            // the callback has returned. The callback must therefore not call expired() itself, as
            // it would deadlock.
            expired_ = true;
            onExpire();
          }
        }) {}
  ~Deadline() {
    {
      // Setting the flag under the mutex keeps the waiter from testing it as false and then going
      // to sleep past the notification.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    // Destroying a joinable std::thread terminates the process, so the join is required. It also
    // keeps the members alive until the thread has finished with them.
    thread_.join();
  }
  bool expired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, expired_ = false;
  // Must stay the last member; see the constructor.
  std::thread thread_;
};

// For a send that can never come back: say so on the real standard error
// (the test's own is captured) and end the test process.
std::function<void()> abortWith(int realStderr, const std::string& what) {
  return [realStderr, what] {
    std::string text = "BLOCKED: " + what + "\n";
    if (write(realStderr, text.data(), text.size()) < 0) {
    }
    _exit(3);
  };
}

bool contains(const std::vector<MidiBytes>& messages, const MidiBytes& m) {
  return std::find(messages.begin(), messages.end(), m) != messages.end();
}

// Polls until m is among the received messages or time runs out, then returns everything heard,
// not just m. After a timeout the list simply lacks m, so the caller has to check the result.
std::vector<MidiBytes> waitForMessage(const JackServer& server, const MidiBytes& m, int timeoutMillis = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  std::vector<MidiBytes> got = server.received();
  while (!contains(got, m) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got = server.received();
  }
  return got;
}

// A JACK client of the test's own on the private server: another program
// beside ours, or a probe of which clients there are.
class OtherClient {
 public:
  explicit OtherClient(const std::string& name) : client_(jack_client_open(name.c_str(), JackNoStartServer, nullptr)) {}
  ~OtherClient() {
    if (client_) jack_client_close(client_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool open() const { return client_ != nullptr; }
  std::string name() const { return client_ ? jack_get_client_name(client_) : ""; }
  // A MIDI output port of this name, as another RtMidi program has one.
  // The server runs in step with every active client: this one takes part
  // in each cycle, doing nothing.
  bool addOutput(const std::string& port) {
    return client_ &&
           jack_set_process_callback(
               client_, [](jack_nframes_t, void*) { return 0; }, nullptr) == 0 &&
           jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0) &&
           jack_activate(client_) == 0;
  }
  bool clientExists(const std::string& name) const {
    char* uuid = client_ ? jack_get_uuid_for_client_name(client_, name.c_str()) : nullptr;
    if (uuid) jack_free(uuid);
    return uuid != nullptr;
  }

 private:
  jack_client_t* client_;
};

}  // namespace

TEST(MidiWithoutService, OnlyTheCountAndNoPortLinesAndSilentSends) {
  // Declared ahead of the output, so the private environment is in place when the output is
  // constructed and still there when it is destroyed.
  PrivateMidiEnvironment env;
  CaptureOutput capture;
  {
    // The inner block destroys the output before the captured text is read, so anything printed
    // during destruction would fail the test too.
    ofxMidiOut midi;
    EXPECT_EQ(midi.getPortCount(), 0);
    midi.listPorts();
    midi.openPort(0);
    midi.sendNoteOn(2, 39, 127);
    for (int note = 24; note <= 124; note += 5) midi.sendNoteOff(2, note, 127);
    midi.closePort();
  }
  EXPECT_EQ(capture.out(), "ofxMidiOut: 0 ports available \nNo ports available!\n");
  EXPECT_EQ(capture.err(), "");
}

class MidiOverJack : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(new JackServer);
    ASSERT_TRUE(server_->running()) << "jackd did not come up:\n" << server_->log();
  }
  void TearDown() override {
    if (realStderr_ >= 0) close(realStderr_);
  }
  void startReceiver() {
    ASSERT_TRUE(server_->startReceiver("receiver")) << "jack_midi_dump did not come up:\n"
                                                    << server_->receiverLog() << "\njackd:\n"
                                                    << server_->log();
  }
  int realStderr() {
    if (realStderr_ < 0) realStderr_ = dup(2);
    return realStderr_;
  }

  // Belongs to the fixture, so it outlives the outputs that test bodies create as locals.
  std::unique_ptr<JackServer> server_;
  int realStderr_ = -1;
};

TEST_F(MidiOverJack, ListsTheCountedPortsAndOpensTheFirst) {
  // The receiver has to be up before the output is built, because the ports are counted at
  // construction.
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  ofxMidiOut midi;
  EXPECT_EQ(midi.getPortCount(), 1);
  midi.listPorts();
  midi.openPort(0);
  EXPECT_EQ(capture.out(), "ofxMidiOut: 1 ports available \n0: receiver:input\n");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(server_->connections("receiver:input"), std::vector<std::string>{kOurPort});
}

TEST_F(MidiOverJack, MessagesArriveWithTheirBytesInOrder) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  struct Case {
    bool on;
    int channel, note, velocity;
    MidiBytes bytes;
  };
  std::vector<Case> cases = {
      {true, 2, 39, 127, {0x91, 0x27, 0x7f}},  // cell 3's note
      {false, 2, 24, 127, {0x81, 0x18, 0x7f}}, {true, 1, 60, 100, {0x90, 0x3c, 0x64}},
      {false, 16, 0, 0, {0x8f, 0x00, 0x00}},   {true, 16, 127, 1, {0x9f, 0x7f, 0x01}},
  };
  // The shuffle's sweep: 21 note-offs in rising order, sent in one burst.
  for (int note = 24; note <= 124; note += 5) cases.push_back({false, 2, note, 127, {0x81, note, 0x7f}});
  cases.push_back({true, 2, 124, 127, {0x91, 124, 0x7f}});

  CaptureOutput capture;
  ofxMidiOut midi;
  midi.openPort(0);
  std::vector<MidiBytes> expected;
  for (const Case& c : cases) {
    if (c.on)
      midi.sendNoteOn(c.channel, c.note, c.velocity);
    else
      midi.sendNoteOff(c.channel, c.note, c.velocity);
    expected.push_back(c.bytes);
  }
  EXPECT_EQ(server_->waitForMessages(expected.size()), expected);
  // Nothing more trails behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_->received().size(), expected.size());
  EXPECT_EQ(capture.err(), "");
}

TEST_F(MidiOverJack, NothingIsSentOrQueuedWhileNoPortIsOpen) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  ofxMidiOut midi;
  // Notes 24 and 29 differ from the marker's 34 (0x22), so a leaked message shows whether it came
  // from before the first open or from after the close.
  midi.sendNoteOn(2, 24, 127);
  midi.sendNoteOff(2, 24, 127);
  midi.openPort(0);
  midi.closePort();
  midi.sendNoteOn(2, 29, 127);
  midi.openPort(0);
  const MidiBytes marker = {0x91, 0x22, 0x7f};
  midi.sendNoteOn(2, 0x22, 127);
  // The marker is sent last, so anything queued earlier would arrive ahead of it and break the
  // equality with a one-element list.
  EXPECT_EQ(waitForMessage(*server_, marker), std::vector<MidiBytes>{marker});
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(MidiOverJack, PortsAreCountedWhenTheOutputIsBuilt) {
  CaptureOutput capture;
  // Built before the receiver starts, so its count stays at zero. Opening port 0 is then a silent
  // no-op, although the port exists by that time.
  ofxMidiOut midi;
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  midi.listPorts();
  midi.openPort(0);
  midi.sendNoteOn(2, 39, 127);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(server_->received().empty());
  EXPECT_TRUE(server_->connections("receiver:input").empty());
  EXPECT_EQ(capture.out(), "ofxMidiOut: 0 ports available \nNo ports available!\n");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(MidiOverJack, PortGoneBeforeOpeningIsReportedOnceAndSendsStaySilent) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  ofxMidiOut midi;
  // The output has already counted one port, so index 0 passes as valid and the failure shows up
  // only on opening. That is why an error is logged here but not when the count was zero.
  server_->stopReceiver();
  midi.openPort(0);
  for (int i = 0; i < 50; ++i) midi.sendNoteOn(2, 39, 127);
  midi.openPort(0);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(splitLines(capture.err()),
            std::vector<std::string>{std::string(kErrorPrefix) + "couldn't open port 0: no such port"});
}

// The client that counts the ports stays for the output's life, also when
// it counted none.
TEST_F(MidiOverJack, TheClientLivesWithTheOutputAlsoWithNoPortCounted) {
  OtherClient probe("probe");
  ASSERT_TRUE(probe.open());
  CaptureOutput capture;
  {
    ofxMidiOut midi;
    EXPECT_EQ(midi.getPortCount(), 0);
    EXPECT_TRUE(probe.clientExists("RtMidi Output Client"));
    midi.listPorts();
    midi.openPort(0);
    EXPECT_TRUE(probe.clientExists("RtMidi Output Client"));
  }
  EXPECT_FALSE(probe.clientExists("RtMidi Output Client"));
  EXPECT_EQ(capture.out(), "ofxMidiOut: 0 ports available \nNo ports available!\n");
  EXPECT_EQ(capture.err(), "");
}

// Another program's port of the same name already feeding the receiver (a
// second instance, under the client name ours then cannot have): ours
// connects beside it, and its notes arrive.
TEST_F(MidiOverJack, AnotherProgramsPortOfTheSameNameLeavesOursToConnect) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  OtherClient other("RtMidi Output Client");
  ASSERT_TRUE(other.addOutput("RtMidi Output"));
  ASSERT_TRUE(server_->connect(kOurPort, "receiver:input"));
  CaptureOutput capture;
  ofxMidiOut midi;
  midi.openPort(0);
  const std::vector<std::string> feeds = server_->connections("receiver:input");
  ASSERT_EQ(feeds.size(), 2u);
  EXPECT_TRUE(std::find(feeds.begin(), feeds.end(), kOurPort) != feeds.end());
  const MidiBytes marker = {0x91, 0x27, 0x7f};
  midi.sendNoteOn(2, 0x27, 127);
  EXPECT_TRUE(contains(waitForMessage(*server_, marker), marker));
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST(MidiOverJackRefusingConnections, OpeningIsReportedOnceAndSendsStaySilent) {
  // "A": the server refuses every connection a client asks for its own port.
  JackServer server({"--autoconnect", "A"});
  ASSERT_TRUE(server.running()) << "jackd did not come up:\n" << server.log();
  ASSERT_TRUE(server.startReceiver("receiver"));
  CaptureOutput capture;
  {
    ofxMidiOut midi;
    midi.openPort(0);
    for (int i = 0; i < 50; ++i) midi.sendNoteOn(2, 39, 127);
  }
  EXPECT_TRUE(server.connections("receiver:input").empty());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(
      splitLines(capture.err()),
      std::vector<std::string>{std::string(kErrorPrefix) + "couldn't open port 0: couldn't connect to receiver:input"});
}

// Our own connection is refused while another program's port of the same
// name feeds the receiver: the failure is ours, and is reported.
TEST(MidiOverJackRefusingConnections, AnotherProgramsConnectionDoesNotPassForOurs) {
  JackServer server({"--autoconnect", "A"});
  ASSERT_TRUE(server.running()) << "jackd did not come up:\n" << server.log();
  ASSERT_TRUE(server.startReceiver("receiver"));
  OtherClient other("RtMidi Output Client");
  ASSERT_TRUE(other.addOutput("RtMidi Output"));
  // Made by a third client, the connection is not refused.
  ASSERT_TRUE(server.connect(kOurPort, "receiver:input"));
  CaptureOutput capture;
  {
    ofxMidiOut midi;
    midi.openPort(0);
  }
  EXPECT_EQ(server.connections("receiver:input"), std::vector<std::string>{kOurPort});
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(
      splitLines(capture.err()),
      std::vector<std::string>{std::string(kErrorPrefix) + "couldn't open port 0: couldn't connect to receiver:input"});
}

TEST_F(MidiOverJack, ReceiverLeavingMidRunIsHarmlessAndANewOneHearsLaterNotes) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  ofxMidiOut midi;
  midi.openPort(0);
  // The receiver's port shows before its client is active: under load a
  // note sent in between is not heard, so this one goes until one is.
  std::vector<MidiBytes> heard;
  for (int i = 0; i < 100 && heard.empty(); ++i) {
    midi.sendNoteOn(2, 24, 127);
    heard = server_->waitForMessages(1, 100);
  }
  ASSERT_FALSE(heard.empty()) << capture.err() << "receiver:\n"
                              << server_->receiverLog() << "\njackd:\n"
                              << server_->log();
  EXPECT_EQ(heard[0], (MidiBytes{0x91, 24, 127}));
  server_->stopReceiver();
  {
    Deadline deadline(20000, abortWith(realStderr(), "sends after the receiver left"));
    for (int i = 0; i < 5000; ++i) midi.sendNoteOn(2, 29, 127);
  }
  ASSERT_TRUE(server_->startReceiver("listener"));
  ASSERT_TRUE(server_->connect(kOurPort, "listener:input"));
  const MidiBytes marker = {0x91, 0x22, 0x7f};
  midi.sendNoteOn(2, 0x22, 127);
  EXPECT_TRUE(contains(waitForMessage(*server_, marker), marker));
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

// The server going away while notes are being sent: a crash (SIGKILL) or an
// orderly stop (SIGTERM).
class MidiServerGoesAway : public MidiOverJack, public ::testing::WithParamInterface<int> {};

TEST_P(MidiServerGoesAway, ReportedOnceAndLaterSendsAreHarmless) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  // Held by pointer so that its destruction can be timed inside the deadline below.
  auto midi = std::make_unique<ofxMidiOut>();
  midi->openPort(0);
  const int sig = GetParam();
  // Stops the server 150 ms into a 600 ms stretch of sends, so notes go out before, during and
  // after the loss.
  std::thread killer([this, sig] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server_->stopServer(sig);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < end) {
    midi->sendNoteOn(2, 39, 127);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Joined before server_ is used here again, so the two threads do not work on it at the same
  // time.
  killer.join();
  EXPECT_FALSE(server_->received().empty()) << "no note arrived before the server went away";
  {
    // Far more than RtMidi's queue holds once nothing drains it.
    Deadline deadline(20000, abortWith(realStderr(), "sends after the server went away"));
    for (int i = 0; i < 20000; ++i) midi->sendNoteOff(2, 24, 127);
    midi->openPort(0);
    for (int i = 0; i < 100; ++i) midi->sendNoteOn(2, 39, 127);
    // Destroying the output is under the deadline too, since closing a client of a dead server
    // could also hang.
    midi.reset();
  }
  const std::vector<std::string> err = splitLines(capture.err());
  ASSERT_EQ(err.size(), 1u) << capture.err();
  // rfind with position 0 tests for a prefix. The rest of the line is left open, so both signals
  // can share this check.
  EXPECT_EQ(err[0].rfind(std::string(kErrorPrefix) + "MIDI output stopped: ", 0), 0u) << err[0];
  EXPECT_EQ(capture.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, MidiServerGoesAway, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGKILL ? "Crash" : "OrderlyStop");
                         });

TEST_F(MidiOverJack, StalledServerNeverBlocksSendsAndTheyResumeWithIt) {
  ASSERT_NO_FATAL_FAILURE(startReceiver());
  CaptureOutput capture;
  ofxMidiOut midi;
  midi.openPort(0);
  midi.sendNoteOn(2, 24, 127);
  // Proves the connection works before the pause; otherwise silence later on could have another
  // cause.
  ASSERT_EQ(server_->waitForMessages(1).size(), 1u);
  server_->pauseServer();
  bool blocked = false;
  {
    // Resuming the server is what frees a blocked send.
    JackServer* server = server_.get();
    // If the sends block, this callback lets the loop finish, so the test fails at the check below
    // instead of aborting the process.
    Deadline deadline(10000, [server] { server->resumeServer(); });
    for (int i = 0; i < 20000; ++i) midi.sendNoteOff(2, 24, 127);
    // Read before the block ends, because the Deadline is gone afterwards.
    blocked = deadline.expired();
  }
  EXPECT_FALSE(blocked) << "sends blocked while the server was stalled";
  // Needed on the normal path, where the deadline was cancelled and nothing has resumed the server
  // yet.
  server_->resumeServer();
  const MidiBytes marker = {0x91, 0x22, 0x7f};
  bool arrived = false;
  // The marker is sent afresh on each attempt, so a single one that goes unheard does not fail the
  // test.
  for (int attempt = 0; attempt < 50 && !arrived; ++attempt) {
    midi.sendNoteOn(2, 0x22, 127);
    arrived = contains(waitForMessage(*server_, marker, 100), marker);
  }
  EXPECT_TRUE(arrived) << "sends did not resume with the server";
  EXPECT_EQ(capture.err(), "");
}
