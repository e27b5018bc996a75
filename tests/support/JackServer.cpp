#include "JackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

void sleepMillis(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string findProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// Starts args[0] with standard input from /dev/null and its output in the
// given files. The child gets SIGTERM should this process die first, so a
// crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
  const std::string program = findProgram(args[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: async-signal-safe calls only (the parent runs threads).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = errPath == outPath ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  close_range(3, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

// Waits for pid to end; SIGKILL after timeoutMillis. Returns its exit status.
int waitExit(pid_t pid, int timeoutMillis) {
  int status = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (Clock::now() < end) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return status;
    sleepMillis(2);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

bool hasExited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

struct RunResult {
  int exitCode = -1;
  std::string output;
};

RunResult run(const TempDir& dir, const std::vector<std::string>& args, int timeoutMillis = 5000) {
  static std::atomic<int> counter{0};
  const std::string out = dir.file("run-" + std::to_string(counter++) + ".out");
  RunResult result;
  const pid_t pid = spawn(args, out, out);
  if (pid < 0) return result;
  const int status = waitExit(pid, timeoutMillis);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = readFile(out);
  unlink(out.c_str());
  return result;
}

bool isHexByte(const std::string& t) {
  return t.size() == 2 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
         std::isxdigit(static_cast<unsigned char>(t[1]));
}

void setOrUnset(const char* name, bool had, const std::string& value) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

std::vector<MidiBytes> decodeMidiDump(const std::string& text) {
  std::vector<MidiBytes> messages;
  // A line still being written has no line break yet.
  const size_t complete = text.rfind('\n');
  if (complete == std::string::npos) return messages;
  for (const std::string& line : splitLines(text.substr(0, complete + 1))) {
    std::istringstream in(line);
    std::string time;
    if (!(in >> time) || time.size() < 2 || time.back() != ':') continue;
    bool digits = true;
    for (size_t i = 0; i + 1 < time.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(time[i]));
    if (!digits) continue;
    MidiBytes bytes;
    std::string token;
    while (in >> token && isHexByte(token)) bytes.push_back(std::stoi(token, nullptr, 16));
    if (!bytes.empty()) messages.push_back(bytes);
  }
  return messages;
}

PrivateMidiEnvironment::PrivateMidiEnvironment() {
  static std::atomic<int> counter{0};
  serverName_ = "mosaic-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  const char* server = getenv("JACK_DEFAULT_SERVER");
  const char* alsa = getenv("ALSA_CONFIG_PATH");
  hadServer_ = server != nullptr;
  hadAlsa_ = alsa != nullptr;
  savedServer_ = server ? server : "";
  savedAlsa_ = alsa ? alsa : "";
  // An empty configuration defines no "default" sequencer.
  const std::string alsaConf = dir_.file("alsa.conf");
  writeFile(alsaConf, "");
  setenv("JACK_DEFAULT_SERVER", serverName_.c_str(), 1);
  setenv("ALSA_CONFIG_PATH", alsaConf.c_str(), 1);
  // JACK clients must never start a server of the user's configuration.
  setenv("JACK_NO_START_SERVER", "1", 1);
}

PrivateMidiEnvironment::~PrivateMidiEnvironment() {
  setOrUnset("JACK_DEFAULT_SERVER", hadServer_, savedServer_);
  setOrUnset("ALSA_CONFIG_PATH", hadAlsa_, savedAlsa_);
}

JackServer::JackServer(const std::vector<std::string>& serverOptions) : options_(serverOptions) {
  const std::string lockPath = "/tmp/mosaic-jack-tests-" + std::to_string(getuid()) + ".lock";
  lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ >= 0) {
    while (flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  serverPid_ = start();
}

pid_t JackServer::start() {
  // Synchronous: each cycle waits for every client, so that on a busy
  // machine a late receiver misses no events (asynchronous JACK drops what
  // a client that falls behind would have read).
  std::vector<std::string> args = {"jackd", "--no-realtime", "--sync", "-n", name()};
  args.insert(args.end(), options_.begin(), options_.end());
  for (const char* a : {"-d", "dummy", "-C", "0", "-P", "0", "-p", "256"}) args.push_back(a);
  // JACK's registry holds 8 servers for the whole machine: when tests run
  // side by side, wait for a slot.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    pid_t pid = spawn(args, dir_.file("jackd.log"), dir_.file("jackd.log"));
    if (pid < 0) return -1;
    const auto answerBy = Clock::now() + std::chrono::seconds(10);
    bool exited = false;
    while (!exited && Clock::now() < answerBy) {
      exited = hasExited(pid);
      if (!exited && run(dir_, {"jack_lsp", "-s", name()}).exitCode == 0) return pid;
      if (!exited) sleepMillis(10);
    }
    if (!exited) {
      end(pid, SIGKILL);
      return -1;
    }
    if (log().find("Too many servers already active") == std::string::npos) return -1;
    sleepMillis(100);
  }
  return -1;
}

void JackServer::end(pid_t pid, int sig) {
  kill(pid, sig);
  const int status = waitExit(pid, 5000);
  // A server that did not run its own shutdown keeps its slot in JACK's
  // registry, which holds only a few servers for the whole machine.
  if (!WIFEXITED(status)) registrySlotHeld_ = true;
}

JackServer::~JackServer() {
  stopReceiver();
  if (serverPid_ > 0) {
    kill(serverPid_, SIGCONT);
    stopServer(SIGTERM);
  }
  // JACK reclaims a dead server's slot only for a new server of that name.
  if (registrySlotHeld_) {
    registrySlotHeld_ = false;
    const pid_t again = start();
    if (again > 0) end(again, SIGTERM);
  }
  // Clients of a server that went away cannot remove their semaphores, nor a
  // killed server its segments.
  const std::string mark = "_" + name() + "_";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    if (entry.path().filename().string().find(mark) != std::string::npos) fs::remove(entry.path(), ec);
  }
  if (lock_ >= 0) close(lock_);
}

std::string JackServer::log() const { return readFile(dir_.file("jackd.log")); }

std::string JackServer::receiverLog() const { return readFile(dir_.file("receiver.err")); }

bool JackServer::startReceiver(const std::string& client) {
  stopReceiver();
  receiverOut_ = dir_.file("receiver-" + client + ".out");
  // Line-buffered, so that each message can be read as soon as it arrives.
  receiverPid_ = spawn({"stdbuf", "-oL", "jack_midi_dump", client}, receiverOut_, dir_.file("receiver.err"));
  if (receiverPid_ < 0) return false;
  receiverPort_ = client + ":input";
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    if (hasExited(receiverPid_)) {
      receiverPid_ = -1;
      return false;
    }
    for (const auto& p : ports())
      if (p == receiverPort_) return true;
    sleepMillis(10);
  }
  return false;
}

void JackServer::stopReceiver() {
  if (receiverPid_ <= 0) return;
  kill(receiverPid_, SIGTERM);
  waitExit(receiverPid_, 3000);
  receiverPid_ = -1;
  // jackd can hang in its own shutdown when told to stop while it is still
  // removing a client, and a test that goes on at once can still find the
  // port: wait until a listing the server answered shows it gone.
  const auto end = Clock::now() + std::chrono::seconds(10);
  std::vector<std::string> now;
  while (running() && Clock::now() < end) {
    if (listPorts(now) && std::find(now.begin(), now.end(), receiverPort_) == now.end()) break;
    sleepMillis(5);
  }
}

std::vector<MidiBytes> JackServer::received() const {
  if (receiverOut_.empty()) return {};
  return decodeMidiDump(readFile(receiverOut_));
}

std::vector<MidiBytes> JackServer::waitForMessages(size_t count, int timeoutMillis) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMillis);
  std::vector<MidiBytes> got = received();
  while (got.size() < count && Clock::now() < end) {
    sleepMillis(5);
    got = received();
  }
  return got;
}

bool JackServer::listPorts(std::vector<std::string>& names) const {
  RunResult r = run(dir_, {"jack_lsp", "-s", name()});
  if (r.exitCode != 0) return false;
  names = splitLines(r.output);
  return true;
}

std::vector<std::string> JackServer::ports() const {
  std::vector<std::string> names;
  listPorts(names);
  return names;
}

std::vector<std::string> JackServer::connections(const std::string& port) const {
  RunResult r = run(dir_, {"jack_lsp", "-s", name(), "-c"});
  std::vector<std::string> result;
  if (r.exitCode != 0) return result;
  bool inPort = false;
  for (const auto& line : splitLines(r.output)) {
    if (line.empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      inPort = line == port;
    } else if (inPort) {
      result.push_back(line.substr(line.find_first_not_of(" \t")));
    }
  }
  return result;
}

bool JackServer::connect(const std::string& from, const std::string& to) const {
  return run(dir_, {"jack_connect", "-s", name(), from, to}).exitCode == 0;
}

void JackServer::stopServer(int sig) {
  if (serverPid_ <= 0) return;
  end(serverPid_, sig);
  serverPid_ = -1;
}

void JackServer::pauseServer() {
  if (serverPid_ > 0) kill(serverPid_, SIGSTOP);
}

void JackServer::resumeServer() {
  if (serverPid_ > 0) kill(serverPid_, SIGCONT);
}

}  // namespace testing_support
