#include "ofxMidi.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "ofUtils.h"

namespace {

const char* const kClientName = "RtMidi Output Client";
const char* const kPortName = "RtMidi Output";
const char* const kWatchName = "RtMidi Output Watch";

// RtMidi's JACK back end queues each message (7 bytes with its length) in a
// ring of 16 KB that JACK's process thread drains, and its send spins until
// there is room: forever once JACK stops draining. Holding the messages sent
// between two observed cycles to this many leaves at most twice as many
// waiting, which the ring always has room for.
const int kMaxMessagesPerCycle = 1000;

// Tries at connecting to the destination before giving up.
const int kConnectAttempts = 3;

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
void silentJack(const char*) {}

// ALSA and JACK print their own complaints to stderr (a missing sequencer, a
// server that is not running or has gone); this module reports MIDI trouble
// itself, once, so theirs are silenced for the process.
void silenceLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(silentAlsa);
    jack_set_error_function(silentJack);
    jack_set_info_function(silentJack);
  });
}

// RtMidi writes to std::cerr while a back end starts, before an error
// callback can be set on it.
class QuietCerr {
 public:
  QuietCerr() : saved_(std::cerr.rdbuf(&null_)) {}
  ~QuietCerr() { std::cerr.rdbuf(saved_); }
  QuietCerr(const QuietCerr&) = delete;
  QuietCerr& operator=(const QuietCerr&) = delete;

 private:
  struct NullBuf : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  NullBuf null_;
  std::streambuf* saved_;
};

// A JACK client of our own beside RtMidi's, which offers no shutdown
// callback: it learns when the server goes away and counts JACK's cycles.
class JackWatch {
 public:
  JackWatch() = default;
  ~JackWatch() { close(); }
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  bool open() {
    client_ = jack_client_open(kWatchName, JackNoStartServer, nullptr);
    if (!client_) return false;
    jack_on_info_shutdown(client_, onShutdown, this);
    jack_set_process_callback(client_, onProcess, this);
    if (jack_activate(client_) != 0) {
      close();
      return false;
    }
    return true;
  }

  void close() {
    if (client_) jack_client_close(client_);
    client_ = nullptr;
  }

  bool serverGone() const { return gone_.load(std::memory_order_acquire); }
  std::string reason() const { return serverGone() ? std::string(reason_) : std::string(); }

  // The full names of the MIDI output ports called portName, of every client.
  std::vector<std::string> outputsNamed(const std::string& portName) const {
    std::vector<std::string> names;
    if (!client_ || serverGone()) return names;
    const std::string pattern = ":" + portName + "$";
    const char** ports = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (!ports) return names;
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
    return names;
  }

  // Whether the port of that full name feeds the port target.
  bool feeds(const std::string& port, const std::string& target) const {
    if (!client_ || serverGone()) return false;
    jack_port_t* from = jack_port_by_name(client_, port.c_str());
    if (!from) return false;
    const char** to = jack_port_get_all_connections(client_, from);
    if (!to) return false;
    bool found = false;
    for (const char** t = to; *t && !found; ++t) found = target == *t;
    jack_free(to);
    return found;
  }

  // Whether one more message may be queued without risking a full ring.
  bool roomForMessage() {
    uint64_t c = cycles_.load(std::memory_order_relaxed);
    if (c != seenCycle_) {
      seenCycle_ = c;
      sentSinceCycle_ = 0;
    }
    if (sentSinceCycle_ >= kMaxMessagesPerCycle) return false;
    ++sentSinceCycle_;
    return true;
  }

 private:
  static int onProcess(jack_nframes_t, void* arg) {
    static_cast<JackWatch*>(arg)->cycles_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  static void onShutdown(jack_status_t, const char* reason, void* arg) {
    auto* w = static_cast<JackWatch*>(arg);
    snprintf(w->reason_, sizeof w->reason_, "%s", reason && *reason ? reason : "the JACK server has gone");
    w->gone_.store(true, std::memory_order_release);
  }

  jack_client_t* client_ = nullptr;
  std::atomic<uint64_t> cycles_{0};
  std::atomic<bool> gone_{false};
  char reason_[256] = {};
  uint64_t seenCycle_ = 0;
  int sentSinceCycle_ = 0;
};

// Whether the one port called kPortName that is not among before, the port
// just opened, feeds destination.
bool ownPortFeeds(const JackWatch& watch, const std::vector<std::string>& before, const std::string& destination) {
  std::string own;
  for (const std::string& port : watch.outputsNamed(kPortName)) {
    if (std::find(before.begin(), before.end(), port) != before.end()) continue;
    if (!own.empty()) return false;
    own = port;
  }
  return !own.empty() && watch.feeds(own, destination);
}

}  // namespace

struct ofxMidiOut::Impl {
  std::unique_ptr<RtMidiOut> midi;
  std::unique_ptr<JackWatch> watch;
  int count = 0;
  bool open = false;
  bool reported = false;
  // What RtMidi's error callback said during the current call.
  std::string error;
  bool critical = false;

  static void onError(RtMidiError::Type type, const std::string& text, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    if (self->error.empty()) self->error = text;
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) self->critical = true;
  }

  void clearError() {
    error.clear();
    critical = false;
  }

  void report(const std::string& text) {
    if (reported) return;
    reported = true;
    ofLogError("ofxMidiOut: " + text);
  }

  // RtMidi does not check the index against the ports there are now.
  std::string portName(int port) {
    if (!midi || port < 0) return "";
    try {
      if (port >= static_cast<int>(midi->getPortCount())) return "";
      return midi->getPortName(static_cast<unsigned>(port));
    } catch (...) {
      return "";
    }
  }

  void send(int status, int id, int value) {
    if (!open) return;
    if (watch) {
      if (watch->serverGone()) {
        open = false;
        report("MIDI output stopped: " + watch->reason());
        return;
      }
      if (!watch->roomForMessage()) return;
    }
    const unsigned char message[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(id),
                                      static_cast<unsigned char>(value)};
    clearError();
    try {
      midi->sendMessage(message, 3);
    } catch (const std::exception& e) {
      error = e.what();
      critical = true;
    } catch (...) {
      error = "unknown error";
      critical = true;
    }
    if (error.empty()) return;
    // After a critical error RtMidi's state is undefined: send no more.
    if (critical) open = false;
    report("couldn't send a MIDI message: " + error);
  }
};

ofxMidiOut::ofxMidiOut() : impl_(new Impl) {
  silenceLibraries();
  for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
    std::unique_ptr<JackWatch> watch;
    if (api == RtMidi::UNIX_JACK) {
      // Without a server RtMidi's JACK back end leaks a ring buffer on every
      // call that tries to reach it; ask first.
      watch.reset(new JackWatch);
      if (!watch->open()) break;
    }
    std::unique_ptr<RtMidiOut> midi;
    unsigned count = 0;
    try {
      QuietCerr quiet;
      midi.reset(new RtMidiOut(api, kClientName));
      midi->setErrorCallback(Impl::onError, impl_.get());
      count = midi->getPortCount();
    } catch (...) {
      continue;
    }
    impl_->clearError();
    // With no port counted anywhere the first client made stays, for the
    // output's life.
    if (count > 0 || !impl_->midi) {
      impl_->midi = std::move(midi);
      impl_->watch = std::move(watch);
      impl_->count = static_cast<int>(count);
    }
    if (count > 0) break;
  }
}

ofxMidiOut::~ofxMidiOut() {
  try {
    impl_->midi.reset();
  } catch (...) {
  }
  impl_->watch.reset();
}

void ofxMidiOut::listPorts() {
  printf("ofxMidiOut: %i ports available \n", impl_->count);
  for (int i = 0; i < impl_->count; ++i) printf("%i: %s\n", i, impl_->portName(i).c_str());
  fflush(stdout);
  impl_->clearError();
}

void ofxMidiOut::openPort(int port) {
  if (impl_->count == 0) {
    printf("No ports available!\n");
    fflush(stdout);
    return;
  }
  closePort();
  Impl& m = *impl_;
  const std::string what = "couldn't open port " + std::to_string(port) + ": ";
  // Another program's port may bear our port's name (a second instance of
  // this one, whose client is then named apart): ours is the one that
  // opening adds.
  std::vector<std::string> before = m.watch ? m.watch->outputsNamed(kPortName) : std::vector<std::string>{};
  const std::string destination = m.portName(port);
  if (destination.empty()) {
    m.clearError();
    m.report(what + "no such port");
    return;
  }
  // RtMidi's JACK back end does not check its connection to the destination
  // (the server may refuse it, or the port may just have gone), and on a
  // busy machine a connection request can fail once: it is made again, a
  // few times, before the failure is reported.
  for (int attempt = 1;; ++attempt) {
    m.clearError();
    try {
      m.midi->openPort(static_cast<unsigned>(port), kPortName);
    } catch (const std::exception& e) {
      if (m.error.empty()) m.error = e.what();
    } catch (...) {
      if (m.error.empty()) m.error = "unknown error";
    }
    if (!m.midi->isPortOpen() || !m.error.empty()) {
      m.report(what + (m.error.empty() ? std::string("unknown error") : m.error));
      m.clearError();
      return;
    }
    if (!m.watch || ownPortFeeds(*m.watch, before, destination)) break;
    if (attempt == kConnectAttempts) {
      m.report(what + "couldn't connect to " + destination);
      return;
    }
    closePort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = m.watch->outputsNamed(kPortName);
  }
  m.open = true;
}

void ofxMidiOut::closePort() {
  Impl& m = *impl_;
  if (!m.midi) return;
  try {
    if (m.midi->isPortOpen()) m.midi->closePort();
  } catch (...) {
  }
  m.clearError();
  m.open = false;
}

void ofxMidiOut::sendNoteOn(int channel, int id, int value) { impl_->send(0x90 + channel - 1, id, value); }

void ofxMidiOut::sendNoteOff(int channel, int id, int value) { impl_->send(0x80 + channel - 1, id, value); }

int ofxMidiOut::getPortCount() const { return impl_->count; }
