// The program's system services on Windows: the console, its control events, the registry's
// list of serial ports.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h: setupapi.h and devguid.h need its types.
#include <devguid.h>
#include <setupapi.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host_system.h"
#include "os/win32/wide_text.h"

namespace {

// The stop statuses of the POSIX signals the console's events stand for.
constexpr int kInterruptStatus = 130;  // Ctrl-C, Ctrl-Break: SIGINT
constexpr int kHangUpStatus = 129;     // the console window closed: SIGHUP
constexpr int kTerminateStatus = 143;  // logoff or shutdown: SIGTERM

// The first stop event, set on the handler's own thread.
std::atomic<DWORD> g_stopEvent{0};
std::atomic<bool> g_stopped{false};
int g_lastColumns = -1;

// The console's own output code page while the program has it set to UTF-8, else 0.
UINT g_consoleCodePage = 0;

void RestoreConsoleCodePage() {
  if (g_consoleCodePage != 0) {
    ::SetConsoleOutputCP(g_consoleCodePage);
  }
}

// The program writes the same bytes as on Linux (documents such as info --json compare
// equal, a line ends with LF alone, text is UTF-8): its output streams carry bytes from the
// start, and a console shows them as UTF-8 until the program ends.
const bool g_outputInBinary = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT codePage = ::GetConsoleOutputCP();
  if (codePage != 0 && codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    g_consoleCodePage = codePage;
    std::atexit(RestoreConsoleCodePage);
  }
  return true;
}();

// The consoles switched to take control sequences, with the modes they had before: the
// console outlives the program, and the shell that runs in it next expects its own mode.
struct ConsoleMode {
  HANDLE handle;
  DWORD mode;
};
ConsoleMode g_switchedConsoles[2];
std::atomic<int> g_switchedCount{0};

void RestoreConsoleModes() {
  for (int i = 0; i < g_switchedCount; ++i) {
    ::SetConsoleMode(g_switchedConsoles[i].handle, g_switchedConsoles[i].mode);
  }
}

void RememberConsoleMode(HANDLE handle, DWORD mode) {
  const int count = g_switchedCount;
  for (int i = 0; i < count; ++i) {
    if (g_switchedConsoles[i].handle == handle) {
      return;
    }
  }
  if (count == 0) {
    std::atexit(RestoreConsoleModes);
  }
  if (count < 2) {
    g_switchedConsoles[count] = ConsoleMode{handle, mode};
    g_switchedCount = count + 1;
  }
}

int StatusFor(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
      return kHangUpStatus;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kTerminateStatus;
    default:
      break;
  }
  return kInterruptStatus;
}

// The first stop asks the work to stop; a second ends the program at once.
void TakeStop(DWORD event) {
  if (g_stopped.exchange(true)) {
    RestoreConsoleModes();
    RestoreConsoleCodePage();
    std::_Exit(StatusFor(event));
  }
  g_stopEvent = event;
}

// The system runs this on a thread of its own. After a close, logoff or shutdown the system
// ends the process when the handler returns, so the handler waits for the work to stop first
// (the system allows a few seconds).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  TakeStop(event);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    ::Sleep(INFINITE);
  }
  return TRUE;
}

HANDLE HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::kOutput:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::kError:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// Output to a console moves its cursor with the terminal's control sequences once the
// console is asked to take them; a console that cannot has no line to redraw.
bool TakesControlSequences(HANDLE handle, DWORD mode) {
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
    return true;
  }
  if (!::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  RememberConsoleMode(handle, mode);
  return true;
}

std::string RegistryString(HKEY key, const char* name) {
  char value[256] = {};
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return "";
  }
  return std::string(value, strnlen(value, size));
}

// The names Device Manager shows for the ports it knows ("USB Serial Port (COM3)"), by port.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  HDEVINFO devices = ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) {
    return names;
  }
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
      continue;
    }
    const std::string port = RegistryString(key, "PortName");
    ::RegCloseKey(key);
    char name[256] = {};
    if (!port.empty() && ::SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME,
                                                             nullptr, reinterpret_cast<BYTE*>(name),
                                                             sizeof name - 1, nullptr)) {
      names[port] = name;
    }
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return names;
}

// COM2 before COM10.
unsigned PortNumber(const std::string& name) {
  return name.rfind("COM", 0) == 0 ? static_cast<unsigned>(std::atoi(name.c_str() + 3)) : 0;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(os::Utf8FromWide(wide[i], std::wcslen(wide[i])));
  }
  ::LocalFree(wide);
  return arguments;
}

bool IsTerminal(StandardStream stream) {
  const HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  if (!IsConsole(handle, mode)) {
    return false;
  }
  return stream == StandardStream::kInput || TakesControlSequences(handle, mode);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(HandleOf(StandardStream::kError), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console tells no one of a resize: its width is looked at each time instead.
bool TerminalResized() {
  const int columns = TerminalColumns();
  const bool resized = g_lastColumns >= 0 && columns != g_lastColumns;
  g_lastColumns = columns;
  return resized;
}

bool ColourAllowed(StandardStream stream) {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && (noColour == nullptr || *noColour == '\0') &&
         (term == nullptr || std::strcmp(term, "dumb") != 0);
}

void InstallStopHandler() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool StopRequested() {
  return g_stopped;
}

int StopStatus() {
  return g_stopped ? StatusFor(g_stopEvent) : 0;
}

const char* StopName() {
  switch (g_stopEvent) {
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "the console closing";
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return "the session ending";
    default:
      break;
  }
  return "Ctrl-C";
}

// A port that another program holds answers with access denied, which the comm driver
// reports as such; what is left is the account's own rights.
std::vector<std::string> PermissionRemedies(const std::string& device) {
  return {"permission denied on " + device + ": Windows does not let this account open it"};
}

// In UTF-8, whatever the ANSI code page: Windows says it in the user's language.
std::string SystemErrorText(int code) {
  wchar_t text[512] = {};
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text / sizeof text[0], nullptr);
  std::string words = os::Utf8FromWide(text, length);
  // "The semaphore timeout period has expired.\r\n"
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  const std::string number = "Windows error " + std::to_string(code);
  return words.empty() ? number : words + " (" + number + ")";
}

// cmd.exe hands a word in double quotes to the program as it stands (& | < > ^ ( ) are plain
// there; it would still expand a %NAME% that names a variable), and the C runtime takes the
// quotes away again: a backslash is plain unless a run of them stands before a quote, where
// each of them is doubled. Windows names hold no quote, but one is kept all the same.
std::string ShellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+./:\\=@,") == std::string::npos) {
    return word;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

const char* ExamplePort() {
  return "COM3";
}

const char* PortForms() {
  return "COMn (COM3)";
}

const char* PortHolders() {
  return "a terminal program such as PuTTY, another zervane, the radio's own programming software";
}

const char* PortListNames() {
  return "the names Device Manager shows, where present";
}

std::vector<SerialPortInfo> FindSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  const std::map<std::string, std::string> friendly = FriendlyNames();
  for (DWORD i = 0;; ++i) {
    char name[256] = {};
    DWORD nameSize = sizeof name;
    char value[256] = {};
    DWORD valueSize = sizeof value - 1;
    DWORD type = 0;
    const LONG result = ::RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                                        reinterpret_cast<BYTE*>(value), &valueSize);
    if (result == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
      continue;
    }
    const std::string device(value, strnlen(value, valueSize));
    auto shown = friendly.find(device);
    ports.push_back(SerialPortInfo{device, "", "", shown == friendly.end() ? "" : shown->second});
  }
  ::RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return PortNumber(a.device) != PortNumber(b.device)
               ? PortNumber(a.device) < PortNumber(b.device)
               : a.device < b.device;
  });
  return ports;
}

const char* AdapterPortHint() {
  return "a new COMn port in Device Manager (under Ports (COM & LPT))";
}

bool OwnRunsPossible() {
  return true;
}

namespace {

// A pipe is looked at this often while the parent waits on its runs; the system's timer makes
// it about 16 ms.
constexpr DWORD kPipePollMs = 5;

// Closes the handle it holds unless it is given away.
class CHandle {
 public:
  CHandle() = default;
  explicit CHandle(HANDLE handle) : m_handle(handle) {}
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  ~CHandle() {
    if (Valid()) {
      ::CloseHandle(m_handle);
    }
  }
  bool Valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }
  HANDLE* Out() { return &m_handle; }
  HANDLE Release() { return std::exchange(m_handle, nullptr); }

 private:
  HANDLE m_handle = nullptr;
};

// A pipe between the parent and a run; the run's end alone is inheritable.
struct RunPipe {
  CHandle read;
  CHandle write;
};
bool MakeRunPipe(RunPipe& pipe, bool runWrites) {
  return ::CreatePipe(pipe.read.Out(), pipe.write.Out(), nullptr, 0) &&
         ::SetHandleInformation(runWrites ? pipe.write.Get() : pipe.read.Get(), HANDLE_FLAG_INHERIT,
                                HANDLE_FLAG_INHERIT);
}

HANDLE InheritableNul(DWORD access) {
  SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_EXISTING,
                       0, nullptr);
}

// This program's own file, so that a run is the same build whatever PATH says.
std::wstring OwnProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  return path;
}

std::string HandleWord(HANDLE handle) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// The words as the C runtime and CommandLineToArgvW take them back, after the program's own
// name, in which no quote or backslash rule applies.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    line += " " + ShellWord(word);
  }
  return L"\"" + program + L"\"" + os::WideFromUtf8(line);
}

// The system's list of the handles a run inherits: these and no other.
class CHandleList {
 public:
  explicit CHandleList(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    m_ready = ::InitializeProcThreadAttributeList(m_list, 1, 0, &size);
    m_ready = m_ready && ::UpdateProcThreadAttribute(
                             m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                             m_handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  CHandleList(const CHandleList&) = delete;
  CHandleList& operator=(const CHandleList&) = delete;
  ~CHandleList() {
    if (m_ready) {
      ::DeleteProcThreadAttributeList(m_list);
    }
  }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_ready ? m_list : nullptr; }

 private:
  std::vector<HANDLE> m_handles;
  std::vector<unsigned char> m_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
  bool m_ready = false;
};

// A CRT descriptor for the parent's end of a pipe, which then owns the handle; -1 when none.
int DescriptorOf(CHandle& handle) {
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.Get()), _O_RDONLY | _O_BINARY);
  if (descriptor >= 0) {
    handle.Release();
  }
  return descriptor;
}

OwnRun FailedRun() {
  errno = ErrnoFor(::GetLastError());
  return {};
}

}  // namespace

// The run has no console: a Ctrl-C or Ctrl-Break at the console, which reaches every process
// on it whatever its group, and the console closing reach the parent alone. The parent passes
// a stop on through a pipe of the run's own, whose handle the channel word names beside that
// of the event pipe.
OwnRun StartOwnRun(const std::vector<std::string>& args, const std::string& channelOption) {
  RunPipe events;
  RunPipe errors;
  RunPipe stop;
  if (!MakeRunPipe(events, true) || !MakeRunPipe(errors, true) || !MakeRunPipe(stop, false)) {
    return FailedRun();
  }
  CHandle input(InheritableNul(GENERIC_READ));
  CHandle output(InheritableNul(GENERIC_WRITE));
  const std::wstring program = OwnProgram();
  if (!input.Valid() || !output.Valid() || program.empty()) {
    return FailedRun();
  }
  std::vector<std::string> words = args;
  words.insert(words.end(),
               {channelOption, HandleWord(events.write.Get()) + ":" + HandleWord(stop.read.Get())});
  std::wstring line = CommandLine(program, words);
  CHandleList inherited(
      {input.Get(), output.Get(), errors.write.Get(), events.write.Get(), stop.read.Get()});
  if (inherited.Get() == nullptr) {
    return FailedRun();
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = output.Get();
  startup.StartupInfo.hStdError = errors.write.Get();
  startup.lpAttributeList = inherited.Get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS |
                            CREATE_SUSPENDED,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
    return FailedRun();
  }
  OwnRun run;
  run.id = reinterpret_cast<std::intptr_t>(process.hProcess);
  run.events = DescriptorOf(events.read);
  run.errors = DescriptorOf(errors.read);
  run.stop = reinterpret_cast<std::intptr_t>(stop.write.Release());
  const bool readable = run.events >= 0 && run.errors >= 0;
  if (readable) {
    ::ResumeThread(process.hThread);
  } else {
    ::TerminateProcess(process.hProcess, 70);  // it never ran: no descriptor to read it by
  }
  ::CloseHandle(process.hThread);
  if (!readable) {
    for (const int descriptor : {run.events, run.errors}) {
      if (descriptor >= 0) {
        _close(descriptor);
      }
    }
    WaitOwnRun(run);
    errno = EMFILE;
    return {};
  }
  return run;
}

// Anonymous pipes cannot be waited on: each is looked at until one has bytes or is at its
// end, or the time is up.
std::vector<int> ReadableOf(const std::vector<int>& descriptors, int milliseconds) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  std::vector<int> readable;
  for (;;) {
    for (const int descriptor : descriptors) {
      DWORD waiting = 0;
      const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
      if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
        readable.push_back(descriptor);
      }
    }
    if (!readable.empty() || ::GetTickCount64() >= deadline) {
      return readable;
    }
    ::Sleep(kPipePollMs);
  }
}

std::string ReadSome(int descriptor) {
  char buffer[4096];
  DWORD count = 0;
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (!::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr)) {
    return {};  // the pipe is at its end: the run has closed its side
  }
  return std::string(buffer, count);
}

void CloseDescriptor(int descriptor) {
  _close(descriptor);
}

void StopOwnRun(const OwnRun& run, int status) {
  const unsigned char word = static_cast<unsigned char>(status);
  DWORD written = 0;
  ::WriteFile(reinterpret_cast<HANDLE>(run.stop), &word, 1, &written, nullptr);
}

int WaitOwnRun(const OwnRun& run) {
  const HANDLE process = reinterpret_cast<HANDLE>(run.id);
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  ::CloseHandle(reinterpret_cast<HANDLE>(run.stop));
  if (!ended) {
    return 70;  // the run cannot be waited for: no status of its own
  }
  if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
    return kInterruptStatus;
  }
  return code <= 255 ? static_cast<int>(code) : 70;  // a fault's code, such as 0xC0000005
}

namespace {

// The console event a stop passed on with that status stands for.
DWORD EventForStatus(int status) {
  switch (status) {
    case kHangUpStatus:
      return CTRL_CLOSE_EVENT;
    case kTerminateStatus:
      return CTRL_SHUTDOWN_EVENT;
    default:
      break;
  }
  return CTRL_C_EVENT;
}

// The run's side of its stop pipe: the status its parent passes on is the run's first stop
// signal; the pipe's end without one (the parent gone) is a hang-up.
DWORD WINAPI WatchStopPipe(void* pipe) {
  unsigned char status = 0;
  DWORD count = 0;
  const bool passed = ::ReadFile(pipe, &status, 1, &count, nullptr) && count == 1;
  TakeStop(EventForStatus(passed ? status : kHangUpStatus));
  return 0;
}

// The handle a number of the channel word names, or null.
HANDLE PipeNamed(const std::string& word) {
  if (word.empty() || word.size() > 20 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return nullptr;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(
      static_cast<std::uintptr_t>(std::strtoull(word.c_str(), nullptr, 10)));
  return ::GetFileType(handle) == FILE_TYPE_PIPE ? handle : nullptr;
}

}  // namespace

std::FILE* EventStream(const std::string& channel) {
  const size_t colon = channel.find(':');
  const HANDLE events = colon == std::string::npos ? nullptr : PipeNamed(channel.substr(0, colon));
  const HANDLE stop = colon == std::string::npos ? nullptr : PipeNamed(channel.substr(colon + 1));
  if (events == nullptr || stop == nullptr) {
    return nullptr;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(events), _O_WRONLY | _O_BINARY);
  std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    return nullptr;
  }
  const HANDLE watcher = ::CreateThread(nullptr, 0, WatchStopPipe, stop, 0, nullptr);
  if (watcher == nullptr) {
    std::fclose(stream);
    return nullptr;
  }
  ::CloseHandle(watcher);
  return stream;
}
