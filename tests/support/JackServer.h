#pragma once
// A private JACK server for MIDI tests, with jack_midi_dump as the receiver.
//
// Only this process and its children ever see the server: it runs under a
// name of its own, handed to every JACK client through JACK_DEFAULT_SERVER,
// so a server the user runs is never touched. ALSA's sequencer is hidden
// behind an empty configuration, so the MIDI output falls through to JACK on
// any machine. Processes are started and stopped by their ids only.
//
// JACK names a client's sockets after the client alone, not its server, so
// clients of the same name on two servers at once break each other: one
// JackServer at a time per user (a lock file), the others wait.

#include <sys/types.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

// The bytes of one MIDI message.
using MidiBytes = std::vector<int>;

// The messages in jack_midi_dump's output, in order ("   0: 91 27 7f note
// on ..." gives {0x91, 0x27, 0x7f}); other lines are skipped.
std::vector<MidiBytes> decodeMidiDump(const std::string& text);

// While alive: JACK clients of this process and its children go to a server
// name that nobody runs unless a JackServer starts it, and ALSA offers no
// sequencer. Restores both variables on destruction.
class PrivateMidiEnvironment {
 public:
  PrivateMidiEnvironment();
  ~PrivateMidiEnvironment();
  PrivateMidiEnvironment(const PrivateMidiEnvironment&) = delete;
  PrivateMidiEnvironment& operator=(const PrivateMidiEnvironment&) = delete;
  const std::string& serverName() const { return serverName_; }

 private:
  TempDir dir_;
  std::string serverName_;
  bool hadServer_ = false, hadAlsa_ = false;
  std::string savedServer_, savedAlsa_;
};

class JackServer {
 public:
  // Starts "jackd --no-realtime -d dummy" (with serverOptions before "-d")
  // and waits until it answers; see running() and log() when it did not
  // come up.
  explicit JackServer(const std::vector<std::string>& serverOptions = {});
  // Stops the receiver and the server, and removes what the server left
  // behind: its slot in JACK's registry and its files in /dev/shm.
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool running() const { return serverPid_ > 0; }
  const std::string& name() const { return env_.serverName(); }
  // What jackd printed.
  std::string log() const;

  // Starts jack_midi_dump as client `client` and waits until its input
  // port "<client>:input" exists.
  bool startReceiver(const std::string& client = "receiver");
  const std::string& receiverPort() const { return receiverPort_; }
  // What jack_midi_dump printed on its standard error.
  std::string receiverLog() const;
  void stopReceiver();

  // Every message the receiver has printed so far, in order of arrival.
  std::vector<MidiBytes> received() const;
  // Waits until at least count messages have arrived or timeoutMillis has
  // passed, and returns what arrived.
  std::vector<MidiBytes> waitForMessages(size_t count, int timeoutMillis = 5000) const;

  // Port names, as jack_lsp lists them.
  std::vector<std::string> ports() const;
  // Ports connected to port.
  std::vector<std::string> connections(const std::string& port) const;
  bool connect(const std::string& from, const std::string& to) const;

  // Sends sig to the server (SIGKILL for a crash, SIGTERM for an orderly
  // stop) and waits until it has ended.
  void stopServer(int sig);
  // SIGSTOP / SIGCONT: the server stalls and resumes.
  void pauseServer();
  void resumeServer();

 private:
  pid_t start();
  void end(pid_t pid, int sig);
  // The port names when jack_lsp could ask the server, nothing when it could
  // not (a busy server can keep it waiting past its own time-out).
  bool listPorts(std::vector<std::string>& names) const;

  int lock_ = -1;
  PrivateMidiEnvironment env_;
  std::vector<std::string> options_;
  TempDir dir_;
  pid_t serverPid_ = -1;
  bool registrySlotHeld_ = false;
  pid_t receiverPid_ = -1;
  std::string receiverPort_;
  std::string receiverOut_;
};

}  // namespace testing_support
