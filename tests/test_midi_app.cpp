// The application's notes on a real port: a private JACK server with
// jack_midi_dump listening while one testApp runs frame by frame.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppHarness.h"
#include "JackServer.h"

using namespace testing_support;

namespace {

// Channel 2 at full velocity: noteOn(39) is 0x91 0x27 0x7f.
MidiBytes noteOn(int note) { return {0x91, note, 0x7f}; }
MidiBytes noteOff(int note) { return {0x81, note, 0x7f}; }

// The 21 note-offs 24, 29, ... 124, the same notes that cells 0 to 20 send as 24 + 5 * i.
std::vector<MidiBytes> sweep() {
  std::vector<MidiBytes> offs;
  for (int note = 24; note <= 124; note += 5) offs.push_back(noteOff(note));
  return offs;
}

// Gives late or unwanted messages time to arrive. Without it, a check that nothing was sent could
// pass merely by looking too early.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

class MidiApp : public ::testing::Test {
 protected:
  // The order matters: server, then receiver, then application, because the MIDI output counts its
  // ports when it is built.
  void SetUp() override {
    server_.reset(new JackServer);
    ASSERT_TRUE(server_->running()) << "jackd did not come up:\n" << server_->log();
    ASSERT_TRUE(server_->startReceiver("receiver"));
    app_.reset(new AppHarness);
    // Pointer events count from the first drawn frame on.
    app_->frame(1);
  }
  // Destroys the application while the server is still up; the server goes later, with the
  // fixture.
  void TearDown() override { app_.reset(); }

  // Messages that arrived after the first `from`.
  std::vector<MidiBytes> since(size_t from, size_t atLeast) {
    // Waiting first lets messages beyond atLeast show up in the result, so callers can detect
    // extras as well as gaps.
    settle();
    std::vector<MidiBytes> all = server_->waitForMessages(from + atLeast);
    // The clamp covers a shortfall: with from = 5 and only 3 messages received, the result is
    // empty instead of a range that starts past the end.
    return std::vector<MidiBytes>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }

  std::unique_ptr<JackServer> server_;
  std::unique_ptr<AppHarness> app_;
};

}  // namespace

TEST_F(MidiApp, StartUpOpensTheReceiverAndCellsSendTheirNoteOnTheSecondFrame) {
  const std::vector<std::string> lines = splitLines(app_->capture().out());
  const int count = findLine(lines, "ofxMidiOut: 1 ports available ");
  ASSERT_GE(count, 0);
  // The search starts at the count line, and the port must be listed directly below it.
  EXPECT_EQ(findLine(lines, "0: receiver:input", count), count + 1);
  EXPECT_EQ(findLine(lines, "No ports available!"), -1);
  EXPECT_EQ(server_->connections("receiver:input"), std::vector<std::string>{"RtMidi Output Client:RtMidi Output"});

  // Empty cells are silent; every cell reaches its clip's second frame on
  // the second captured frame, and sends in list order.
  app_->frame(5);
  settle();
  EXPECT_TRUE(server_->received().empty());
  app_->runner().mousePress(640, 360);
  app_->frame(1);
  settle();
  EXPECT_TRUE(server_->received().empty()) << "a single frame never sends";
  app_->frame(1);
  std::vector<MidiBytes> expected;
  // Twelve cells give the notes 24, 29, ... 79 in cell order.
  for (int i = 0; i < 12; ++i) expected.push_back(noteOn(24 + 5 * i));
  const std::vector<MidiBytes> got = since(0, 12);
  EXPECT_EQ(got, expected);
  // Stops here if too little arrived, because got[3] below would read past the end.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[3], (MidiBytes{0x91, 0x27, 0x7f})) << "cell 3 sends note 39";

  // While the clips keep growing no play head comes round to frame 1 again.
  app_->frame(10);
  // Counts from the very first message, so the total must still be 12 after ten more frames.
  EXPECT_EQ(since(0, 12).size(), 12u);
  for (const std::string& line : splitLines(app_->capture().err()))
    EXPECT_EQ(line.find("ofxMidiOut"), std::string::npos) << line;
}

TEST_F(MidiApp, PresetOfTwentyFourCellsSendsForCellsZeroToTwentyOnly) {
  app_->record(640, 360, 30);
  app_->key('3');
  ASSERT_EQ(app_->app().numCells, 24);
  ASSERT_EQ(app_->app().recorders[0].getNumFrames(), 30);
  settle();
  // Notes sent during recording and the grid change are left out by counting from here.
  const size_t before = server_->received().size();
  // One full loop of the 30-frame clips: each cell passes frame 1 once.
  app_->frame(30);
  const std::vector<MidiBytes> got = since(before, 21);
  // Counted per note, because the order in which the cells reach frame 1 is not at issue here.
  std::map<int, int> sent;
  for (const MidiBytes& m : got) {
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], 0x91);
    EXPECT_EQ(m.back(), 0x7f);
    if (m.size() > 1) ++sent[m[1]];
  }
  std::map<int, int> expected;
  // Cell 20 sends 24 + 5 * 20 = 124. Cell 21 would need 129, which is above MIDI's highest note,
  // 127, so cells 21 to 23 must stay silent.
  for (int i = 0; i <= 20; ++i) expected[24 + 5 * i] = 1;
  EXPECT_EQ(sent, expected);
}

struct ShuffleCase {
  const char* name;
  std::vector<int> keys;
  int cells;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShuffleCase. It prints the name instead of the object's raw bytes.
void PrintTo(const ShuffleCase& c, std::ostream* os) { *os << c.name; }

class MidiAppShuffle : public MidiApp, public ::testing::WithParamInterface<ShuffleCase> {};

TEST_P(MidiAppShuffle, SendsTheTwentyOneNoteOffsInRisingOrder) {
  for (int k : GetParam().keys) app_->key(k);
  app_->frame(1);
  // Confirms that the keys really led to the intended grid before the shuffle is judged.
  ASSERT_EQ(app_->app().numCells, GetParam().cells);
  settle();
  const size_t before = server_->received().size();
  app_->key('q');
  EXPECT_EQ(since(before, 21), sweep());
  app_->key('q');
  // The second press must send a full sweep again. Its baseline moves on by the 21 messages of the
  // first.
  EXPECT_EQ(since(before + 21, 21), sweep());
}

// Grids of 12, 24 and 1 cells, to show that the sweep has 21 notes whatever the number of cells.
INSTANTIATE_TEST_SUITE_P(
    Grids, MidiAppShuffle,
    ::testing::Values(ShuffleCase{"StartGrid", {}, 12}, ShuffleCase{"Preset4x6", {'3'}, 24},
                      ShuffleCase{"OneCell", {OF_KEY_LEFT, OF_KEY_LEFT, OF_KEY_DOWN, OF_KEY_DOWN}, 1}),
    [](const ::testing::TestParamInfo<ShuffleCase>& info) { return std::string(info.param.name); });

TEST_F(MidiApp, ServerKilledWhileNotesAreSentIsReportedOnceAndTheAppRunsOn) {
  // Short clips loop quickly: every cell sends every 25 frames.
  app_->record(640, 360, 25);
  app_->frame(60);
  // Makes sure notes were flowing before the kill; otherwise the single report would prove little.
  ASSERT_FALSE(since(0, 12).empty());
  server_->stopServer(SIGKILL);
  for (int i = 0; i < 120; ++i) app_->frame();
  app_->record(640, 360, 25);
  app_->frame(60);
  int reports = 0;
  for (const std::string& line : splitLines(app_->capture().err())) {
    // Other errors may be logged too; only lines that mention ofxMidiOut count as reports.
    if (line.find("ofxMidiOut") == std::string::npos) continue;
    ++reports;
    EXPECT_EQ(line.rfind("OF: OF_LOG_ERROR: ", 0), 0u) << line;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(app_->invariantsHold());
  // Both recordings of 25 frames are kept, so recording went on working after the server died.
  EXPECT_EQ(app_->app().memoryRecorder.getNumFrames(), 50);
}
