// The program's system services on Linux and other POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "host_system.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_resized = 0;
bool g_resizeWatched = false;

int StatusFor(int signal) {
  return 128 + signal;
}

void OnStop(int signal) {
  if (g_stopSignal != 0) {
    _exit(StatusFor(signal));
  }
  g_stopSignal = signal;
}

// A run's fleet is gone when its event pipe breaks: that is a hang-up, asked once, so that
// the run stops between pieces as a Windows run does, rather than dying part way.
void OnEventPipeBroken(int) {
  if (g_stopSignal == 0) {
    g_stopSignal = SIGHUP;
  }
}

void OnResize(int) {
  g_resized = 1;
}

constexpr char kTtyClass[] = "/sys/class/tty";
constexpr char kById[] = "/dev/serial/by-id";

std::map<std::string, std::string> ByIdNames() {
  std::map<std::string, std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kById, error)) {
    const fs::path target = fs::canonical(entry.path(), error);
    if (!error) {
      names[target.string()] = entry.path().string();
    }
  }
  return names;
}

// Legacy UART slots that the kernel keeps whether or not a UART is there report type 0.
bool IsEmptyUartSlot(const fs::path& ttyEntry) {
  std::ifstream type(ttyEntry / "type");
  int value = -1;
  return type >> value && value == 0;
}

// The name of the group that owns the device, or empty when it cannot be looked at.
std::string DeviceGroup(const std::string& device) {
  struct stat info {};
  if (stat(device.c_str(), &info) != 0) {
    return "";
  }
  const group* owner = getgrgid(info.st_gid);
  return owner == nullptr ? std::to_string(info.st_gid) : owner->gr_name;
}

std::string DriverOf(const fs::path& ttyEntry) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(ttyEntry / "device" / "driver", error);
  return error ? std::string() : driver.filename().string();
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool IsTerminal(StandardStream stream) {
  return isatty(FileNumber(stream)) == 1;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

bool TerminalResized() {
  if (!g_resizeWatched) {
    g_resizeWatched = true;
    struct sigaction action {};
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;  // a resize must not cut short a wait on the line
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
  }
  const bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

bool ColourAllowed(StandardStream stream) {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && (noColour == nullptr || *noColour == '\0') && term != nullptr &&
         std::strcmp(term, "dumb") != 0;
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
}

bool StopRequested() {
  return g_stopSignal != 0;
}

int StopStatus() {
  return g_stopSignal == 0 ? 0 : StatusFor(g_stopSignal);
}

const char* StopName() {
  switch (g_stopSignal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      break;
  }
  return "Ctrl-C";
}

std::vector<std::string> PermissionRemedies(const std::string& device) {
  const std::string group = DeviceGroup(device);
  if (group.empty() || group == "root") {
    return {"permission denied on " + device + ": you may not open it"};
  }
  return {"permission denied on " + device + ": join the group that owns it (sudo usermod -aG " +
              group + " $USER) and log in again",
          "or run as a member of " + group};
}

std::string SystemErrorText(int code) {
  return std::strerror(code);
}

std::string ShellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+./:=@,%") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

const char* ExamplePort() {
  return "/dev/ttyUSB0";
}

const char* PortForms() {
  return "a device path (/dev/ttyUSB0), COMn";
}

const char* PortHolders() {
  return "a terminal program, another zervane, ModemManager";
}

const char* PortListNames() {
  return "/dev/serial/by-id names where present";
}

std::vector<SerialPortInfo> FindSerialPorts() {
  const std::map<std::string, std::string> byId = ByIdNames();
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(kTtyClass, error)) {
    // Only ttys backed by a device are ports; consoles and pseudo-terminals have none.
    if (!fs::exists(entry.path() / "device", error) || IsEmptyUartSlot(entry.path())) {
      continue;
    }
    const std::string device = "/dev/" + entry.path().filename().string();
    if (!fs::exists(device, error)) {
      continue;
    }
    auto name = byId.find(device);
    ports.push_back(
        SerialPortInfo{device, name == byId.end() ? "" : name->second, DriverOf(entry.path()), ""});
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
  return ports;
}

const char* AdapterPortHint() {
  return "/dev/ttyUSB0 or /dev/ttyACM0";
}

bool OwnRunsPossible() {
  return true;
}

namespace {

// The descriptor a run writes its events to, named in its channel word.
constexpr int kEventDescriptor = 3;

// This program's own file, so that a run is the same build whatever PATH says.
std::string OwnProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string("zervane") : self.string();
}

// The descriptor a channel word names, or -1 when it names none.
int DescriptorNamed(const std::string& word) {
  if (word.empty() || word.size() > 9 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::atoi(word.c_str());
}

}  // namespace

OwnRun StartOwnRun(const std::vector<std::string>& args, const std::string& channelOption) {
  int events[2];
  int errors[2];
  if (pipe2(events, O_CLOEXEC) != 0) {
    return {};
  }
  if (pipe2(errors, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(events[0]);
    close(events[1]);
    errno = saved;
    return {};
  }
  const std::string program = OwnProgram();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  const std::string channel = std::to_string(kEventDescriptor);
  argv.push_back(const_cast<char*>(channelOption.c_str()));
  argv.push_back(const_cast<char*>(channel.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, events[1], kEventDescriptor);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(events[1]);
  close(errors[1]);
  if (failed != 0) {
    close(events[0]);
    close(errors[0]);
    errno = failed;
    return {};
  }
  return OwnRun{pid, events[0], errors[0]};
}

std::vector<int> ReadableOf(const std::vector<int>& descriptors, int milliseconds) {
  std::vector<pollfd> polled;
  for (const int descriptor : descriptors) {
    polled.push_back(pollfd{descriptor, POLLIN, 0});
  }
  std::vector<int> readable;
  if (poll(polled.data(), polled.size(), milliseconds) <= 0) {
    return readable;
  }
  for (const pollfd& entry : polled) {
    if (entry.revents != 0) {
      readable.push_back(entry.fd);
    }
  }
  return readable;
}

std::string ReadSome(int descriptor) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count >= 0) {
      return std::string(buffer, static_cast<size_t>(count));
    }
    if (errno != EINTR) {
      return {};
    }
  }
}

void CloseDescriptor(int descriptor) {
  close(descriptor);
}

void StopOwnRun(const OwnRun& run, int status) {
  kill(static_cast<pid_t>(run.id), status > 128 ? status - 128 : SIGINT);
}

int WaitOwnRun(const OwnRun& run) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(run.id), &status, 0) < 0) {
    if (errno != EINTR) {
      return 70;  // the run cannot be waited for: no status of its own
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : StatusFor(WTERMSIG(status));
}

std::FILE* EventStream(const std::string& channel) {
  const int descriptor = DescriptorNamed(channel);
  std::FILE* stream = descriptor < 0 ? nullptr : fdopen(descriptor, "w");
  if (stream != nullptr) {
    setvbuf(stream, nullptr, _IOLBF, 0);
    struct sigaction action {};
    action.sa_handler = OnEventPipeBroken;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  }
  return stream;
}
