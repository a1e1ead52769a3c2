// write_many: one template into many radios at once, each on its own port with its own values
// and the bytes it keeps. The class library serves one port a process, so each radio is
// written by a process of its own, forked from this one, that runs the toolkit's write and
// nothing of Python: a fault on one radio never stops or slows another. A run reports its
// progress and its result as lines of JSON on a pipe; this side calls progress and makes
// the results.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "binding.h"
#include "codeplug_file.h"
#include "codeplug_places.h"
#include "fleet_values.h"
#include "message_words.h"
#include "radio_jobs.h"
#include "radio_session.h"
#include "radio_target.h"

namespace {

using Clock = std::chrono::steady_clock;

// What every radio shares.
struct FleetSettings {
  std::string path;  // the template's name, for messages
  bool rdk = false;
  bool verify = false;
  std::vector<KeptPlace> keeps;
  std::vector<std::string> keepTexts;  // as given: the kept bytes go by them
};

// One radio: its port, its copy of the template with its values, and its run.
struct RadioRun {
  std::string port;
  std::vector<PlaceValue> values;
  std::unique_ptr<CImageCopy> copy;
  pid_t pid = -1;
  int events = -1;  // read end, -1 once at its end
  std::string pending;
  nlohmann::json result;  // the run's last word, null when it gave none
  int status = 0;         // how the process ended
  Clock::time_point start;
  double seconds = 0;
};

// The run's stop: a SIGINT from this side, between pieces.
volatile sig_atomic_t g_stopAsked = 0;
void AskStop(int) {
  g_stopAsked = 1;
}

void SendLine(int out, const nlohmann::json& event) {
  const std::string line = event.dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t count = write(out, line.data() + sent, line.size() - sent);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      g_stopAsked = 1;  // this side went away: the run stops between pieces, as on Ctrl-C
      return;
    }
    sent += static_cast<size_t>(count);
  }
}

// Tells this side how far the write got; stops once asked.
class CRunObserver : public CTransferObserver {
 public:
  CRunObserver(int out, uint64_t total) : m_out(out), m_total(total) {}

  void Piece(uint32_t address, uint32_t length) override {
    m_done += length;
    m_last = address + length - 1;
    if (m_out >= 0) {
      SendLine(m_out, {{"done", m_done}, {"total", m_total}});
    }
  }
  std::string StopReason() override { return g_stopAsked ? "Stopped by Ctrl-C" : ""; }

  void SetTotal(uint64_t total) { m_total = total; }

  uint64_t Done() const { return m_done; }
  uint64_t Total() const { return m_total; }
  uint32_t Last() const { return m_last; }

 private:
  int m_out;
  uint64_t m_total;
  uint64_t m_done = 0;
  uint32_t m_last = 0;
};

nlohmann::json RecordJson(const ErrorRecord& record) {
  return {{"type", record.type},
          {"kind", record.kind},
          {"text", record.text},
          {"code", record.code},
          {"remedies", record.remedies}};
}

nlohmann::json ValuesJson(const std::vector<PlaceValue>& values) {
  nlohmann::json out = nlohmann::json::object();
  for (const PlaceValue& value : values) {
    out[value.place.text] = HexText(value.bytes);
  }
  return out;
}

// What a write that failed says: a verify difference, a stop, or the failure itself, with
// where the write goes on.
nlohmann::json FailureJson(const ErrorRecord& failure, const FleetSettings& settings,
                           const CRadioComparison& comparison, const CRunObserver& writing,
                           const CTransferPlan& plan, const ProgramProgress& progress) {
  nlohmann::json out;
  if (comparison.DifferingBytes() > 0) {
    out["error"] = RecordJson(RecordOf(comparison.Mismatch(
        "verify after writing " + settings.path + " failed, the closing request was not sent")));
    out["differing"] = comparison.DifferingBytes();
    for (const Difference& difference : comparison.FirstDifferences()) {
      out["differences"].push_back({difference.address, difference.expected, difference.found});
    }
  } else if (g_stopAsked) {
    out["error"] =
        RecordJson({"Interrupted",
                    "usage",
                    InterruptedText(writing.Done(), writing.Total(), "written", writing.Last()),
                    0,
                    {"the session was closed and the port given back"}});
  } else {
    out["error"] = RecordJson(failure);
  }
  const std::optional<uint32_t> next = ResumeAddress(plan, progress);
  out["start"] = next ? nlohmann::json(*next) : nlohmann::json();
  return out;
}

// The radio's write, in the run's own process: keeps its bytes, writes its copy (verified
// when asked) and says how it went.
nlohmann::json WriteRadio(RadioRun& run, const FleetSettings& settings, int out) {
  nlohmann::json result = {{"kept", nlohmann::json::object()}, {"confirmed", 0}};
  FileWrite job;
  CRunObserver writing(out, 0);
  CRadioComparison comparison;
  ProgramProgress progress;
  ErrorRecord failure;
  try {
    PortOptions options;
    options.port = run.port;
    CRadioTarget target(options);
    CCodeplug codeplug;
    ConnectCodeplug(codeplug, target);
    if (!settings.keeps.empty()) {
      std::vector<ImageRange> ranges = run.copy->KeptRanges(settings.keeps);
      CRunObserver reading(-1, ByteCount(ranges));
      ReadRadioRanges(codeplug, reading, ranges);
      const std::vector<PlaceValue> kept = run.copy->PutKept(settings.keeps, ranges);
      for (size_t i = 0; i < kept.size(); ++i) {
        result["kept"][settings.keepTexts[i]] = HexText(kept[i].bytes);
      }
    }
    job = PlanFileWrite(ImageFile{settings.path, ImageFormat::kBinary, run.copy->Ranges(), 0},
                        std::nullopt, settings.rdk);
    result["written"] = job.plan.ByteCount();
    writing.SetTotal(BytesMoved(job.plan, settings.verify));
    WritePlan(codeplug, job.plan, settings.verify, writing, writing, comparison, progress);
    result["confirmed"] = progress.confirmedBytes;
    return result;
  } catch (const CToolkitError& error) {
    failure = RecordOf(error);
  } catch (const CError& error) {
    failure = RecordOf(error, LibraryFailure::kPort);
  } catch (const std::exception& error) {
    failure = {"Error", "usage", error.what(), 0, {}};
  }
  result.update(FailureJson(failure, settings, comparison, writing, job.plan, progress));
  result["confirmed"] = progress.confirmedBytes;
  return result;
}

// The run's process: its own process group, so that a Ctrl-C at the terminal reaches this
// side alone, which passes it on once; a SIGINT then stops the write between pieces.
[[noreturn]] void RunRadio(RadioRun& run, const FleetSettings& settings, int out) {
  setpgid(0, 0);
  struct sigaction stop {};
  stop.sa_handler = AskStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    SendLine(out, {{"result", WriteRadio(run, settings, out)}});
  } catch (...) {
    // Nothing may unwind into the Python this process was forked from: the run ends without
    // a word, which this side reports.
    _exit(70);
  }
  _exit(0);
}

// A run that could not start says so as its result.
void NotStarted(RadioRun& run, const std::string& what, int cause) {
  run.result = {{"error", RecordJson({"PortError",
                                      "radio",
                                      "no " + what + " could be made for the radio on " + run.port +
                                          ": " + std::strerror(cause),
                                      cause,
                                      {}})},
                {"confirmed", 0}};
}

void StartRun(RadioRun& run, const FleetSettings& settings) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    NotStarted(run, "pipe", errno);
    return;
  }
  std::fflush(nullptr);
  run.start = Clock::now();
  run.pid = fork();
  if (run.pid == 0) {
    close(pipeEnds[0]);
    RunRadio(run, settings, pipeEnds[1]);
  }
  const int cause = errno;
  close(pipeEnds[1]);
  if (run.pid < 0) {
    close(pipeEnds[0]);
    NotStarted(run, "process", cause);
    return;
  }
  run.events = pipeEnds[0];
}

void StopRuns(const std::vector<RadioRun>& runs) {
  for (const RadioRun& run : runs) {
    if (run.events >= 0) {
      kill(run.pid, SIGINT);
    }
  }
}

// Takes what the run said; calls progress with the GIL held.
void TakeLines(RadioRun& run, const std::string& text, const py::object& progress) {
  run.pending += text;
  for (size_t end = run.pending.find('\n'); end != std::string::npos;
       end = run.pending.find('\n')) {
    const nlohmann::json event = nlohmann::json::parse(run.pending.substr(0, end), nullptr, false);
    run.pending.erase(0, end + 1);
    if (event.contains("result")) {
      run.result = event["result"];
    } else if (event.contains("done") && !progress.is_none()) {
      progress(run.port, event["done"].get<uint64_t>(), event["total"].get<uint64_t>());
    }
  }
}

void EndRun(RadioRun& run) {
  close(run.events);
  run.events = -1;
  while (waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - run.start).count();
}

// Serves every run until each has ended. A Ctrl-C, or progress raising, stops them all
// between pieces; the exception is returned once every run has said how far it got.
py::object ServeRuns(std::vector<RadioRun>& runs, const py::object& progress) {
  py::object stop = py::none();
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<RadioRun*> polledRuns;
    for (RadioRun& run : runs) {
      if (run.events >= 0) {
        polled.push_back(pollfd{run.events, POLLIN, 0});
        polledRuns.push_back(&run);
      }
    }
    if (polled.empty()) {
      return stop;
    }
    {
      py::gil_scoped_release release;
      poll(polled.data(), polled.size(), 100);
    }
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t count = read(polled[i].fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        EndRun(*polledRuns[i]);
        continue;
      }
      try {
        TakeLines(*polledRuns[i], std::string(buffer, static_cast<size_t>(count)),
                  stop.is_none() ? progress : py::none());
      } catch (py::error_already_set& raised) {
        stop = raised.value();
        StopRuns(runs);
      }
    }
    if (stop.is_none() && PyErr_CheckSignals() != 0) {
      py::error_already_set raised;
      stop = raised.value();
      StopRuns(runs);
    }
  }
}

py::bytes Bytes(const std::string& hex) {
  const std::vector<uint8_t> bytes = HexBytes(hex, "");
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::dict BytesByPlace(const nlohmann::json& places) {
  py::dict out;
  for (const auto& [place, hex] : places.items()) {
    out[py::str(place)] = Bytes(hex.get<std::string>());
  }
  return out;
}

// The radio's failure as the module's exception, with where its write goes on.
py::object ErrorOf(const RadioRun& run, const FleetSettings& settings) {
  if (run.result.is_null()) {
    return MakeError(
        {"PortError",
         "radio",
         "the write to the radio on " + run.port + " ended without a word (process status " +
             std::to_string(run.status) + ")",
         0,
         {}},
        py::dict());
  }
  const nlohmann::json& error = run.result["error"];
  ErrorRecord record{error["type"], error["kind"], error["text"], error["code"],
                     error["remedies"].get<std::vector<std::string>>()};
  py::dict extra;
  extra["confirmed_bytes"] = run.result["confirmed"].get<uint64_t>();
  const bool resumes = run.result.contains("start") && !run.result["start"].is_null();
  extra["start"] =
      resumes ? py::object(py::int_(run.result["start"].get<uint32_t>())) : py::object(py::none());
  if (resumes) {
    record.remedies.push_back(
        "the radio may now be partly programmed; zervane.Radio(port).write(result.image, start=" +
        HexAddress(run.result["start"].get<uint32_t>()) + (settings.rdk ? ", rdk=True" : "") +
        (settings.verify ? ", verify=True" : "") + ") finishes the job");
  }
  if (run.result.contains("differences")) {
    py::list differences;
    for (const nlohmann::json& d : run.result["differences"]) {
      differences.append(
          MakeDifference(d[0], d[1].get<uint8_t>(), d[2].get<uint8_t>(), nullptr, nullptr));
    }
    extra["differences"] = differences;
    extra["differing"] = run.result["differing"].get<uint64_t>();
  }
  return MakeError(record, extra);
}

// The bytes the run kept, by place as given; none when it kept none.
nlohmann::json KeptOf(const RadioRun& run) {
  return run.result.is_object() ? run.result.value("kept", nlohmann::json::object())
                                : nlohmann::json::object();
}

// The copy the radio got, with the bytes it kept.
PyImage CopyOf(const RadioRun& run, const FleetSettings& settings) {
  const nlohmann::json kept = KeptOf(run);
  if (!kept.empty()) {
    std::vector<ImageRange> read;
    for (const std::string& text : settings.keepTexts) {
      read.push_back(ImageRange{0, HexBytes(kept.value(text, std::string()), text)});
    }
    run.copy->PutKept(settings.keeps, read);
  }
  auto image = std::make_shared<CPyImage>();
  image->file = ImageFile{"the copy for " + run.port, ImageFormat::kBinary, run.copy->Ranges(), 0};
  return image;
}

py::object ResultOf(const RadioRun& run, const FleetSettings& settings) {
  const bool ok = !run.result.is_null() && !run.result.contains("error");
  const PyImage image = CopyOf(run, settings);
  const nlohmann::json& result = run.result;
  return py::module_::import("zervane._zervane")
      .attr("RadioResult")(
          run.port, ok, result.is_null() ? 0 : result.value("written", uint64_t{0}),
          result.is_null() ? 0 : result["confirmed"].get<uint64_t>(), ok && settings.verify,
          run.seconds, BytesByPlace(ValuesJson(run.values)), BytesByPlace(KeptOf(run)),
          ok ? py::object(py::none()) : ErrorOf(run, settings), image);
}

std::string PortName(const py::handle& port) {
  if (py::isinstance<py::str>(port) || py::hasattr(port, "__fspath__")) {
    return py::str(py::module_::import("os").attr("fspath")(port));
  }
  throw CToolkitError(ErrorKind::kUsage,
                      "ports are device paths or COMn names, one for each radio; a "
                      "SimulatedRadio lives inside this process: give radiosim's port instead");
}

std::vector<std::string> PortNames(const py::iterable& given) {
  std::vector<std::string> ports;
  std::set<std::string> seen;
  for (const py::handle port : given) {
    ports.push_back(PortName(port));
    const std::string& name = ports.back();
    if (name == "sim" || name.rfind("sim:", 0) == 0) {
      throw CToolkitError(ErrorKind::kUsage,
                          "port " + name +
                              ": a simulated radio lives inside one process, and each radio is "
                              "written by a process of its own: give radiosim's port instead");
    }
    if (!seen.insert(name).second) {
      throw CToolkitError(ErrorKind::kUsage,
                          "port " + name + " is given twice: each port is one radio");
    }
  }
  if (ports.empty()) {
    throw CToolkitError(ErrorKind::kUsage, "no port given: nothing to write");
  }
  return ports;
}

std::vector<uint8_t> ValueBytes(const py::handle& value, const std::string& context) {
  if (py::isinstance<py::str>(value)) {
    return HexBytes(value.cast<std::string>(), context);
  }
  const std::string raw = py::bytes(py::reinterpret_borrow<py::object>(value));
  // One rule for a value's length, whichever way it is given.
  return HexBytes(HexText(std::vector<uint8_t>(raw.begin(), raw.end())), context);
}

// values: None, a CSV file (as --values), or {port: {place: bytes or hex}}.
FleetValues ValuesOf(const py::object& values, const std::vector<std::string>& ports) {
  if (values.is_none()) {
    return {};
  }
  if (py::isinstance<py::str>(values) || py::hasattr(values, "__fspath__")) {
    return ReadFleetValues(py::str(py::module_::import("os").attr("fspath")(values)), ports);
  }
  const std::set<std::string> given(ports.begin(), ports.end());
  FleetValues rows;
  for (const auto& [port, row] : values.cast<py::dict>()) {
    const std::string name = PortName(port);
    if (given.count(name) == 0) {
      throw CToolkitError(ErrorKind::kUsage,
                          "values: port " + name + " is not one of the ports given",
                          {"each row is one radio of the ports given"});
    }
    for (const auto& [place, bytes] : row.cast<py::dict>()) {
      const std::string where = py::str(place);
      const std::string context = "values[" + name + "][" + where + "]";
      rows[name].push_back(PlaceValue{ParsePlace(where, context), ValueBytes(bytes, context)});
    }
  }
  RequireRowForEachPort(rows, ports, "values");
  return rows;
}

py::list WriteMany(const PyImage& image, const py::iterable& portsGiven, const py::object& values,
                   const std::vector<std::string>& keep, bool verify, const py::object& progress,
                   std::optional<bool> rdk, bool yes) {
  FleetSettings settings{
      image->file.path, rdk.value_or(IsRdkCodeplug(image->file)), verify, {}, keep};
  for (const std::string& text : keep) {
    settings.keeps.push_back(ParseKept(text, "keep " + text));
  }
  const std::vector<std::string> ports = PortNames(portsGiven);
  const FleetValues rows = ValuesOf(values, ports);
  std::vector<RadioRun> runs(ports.size());
  // Everything is checked before the first radio is reached.
  for (size_t i = 0; i < ports.size(); ++i) {
    RadioRun& run = runs[i];
    run.port = ports[i];
    const auto row = rows.find(run.port);
    run.values = row == rows.end() ? std::vector<PlaceValue>{} : row->second;
    run.copy = MakeImageCopy(image->file, std::nullopt, settings.rdk, run.values, settings.keeps,
                             {"nothing was written; Image.rdk shows the layout"});
    const FileWrite job =
        PlanFileWrite(ImageFile{settings.path, ImageFormat::kBinary, run.copy->Ranges(), 0},
                      std::nullopt, settings.rdk);
    if (!job.checksumsRight && !yes) {
      throw CToolkitError(ErrorKind::kFile,
                          settings.path + " was not programmed: its section checksums are wrong",
                          {"Image.rdk.checksums shows them; yes=True programs it all the same"});
    }
  }
  for (RadioRun& run : runs) {
    StartRun(run, settings);
  }
  const py::object stop = ServeRuns(runs, progress);
  py::list results;
  for (const RadioRun& run : runs) {
    results.append(ResultOf(run, settings));
  }
  if (!stop.is_none()) {
    size_t finished = 0;
    for (const py::handle result : results) {
      finished += result.attr("ok").cast<bool>() ? 1 : 0;
    }
    py::dict extra;
    extra["results"] = results;
    py::object interrupted =
        MakeError({"Interrupted",
                   "usage",
                   "interrupted: " + std::to_string(finished) + " of " +
                       Counted(runs.size(), "radio") + " finished",
                   0,
                   {"each radio stopped between pieces; results says how far each got"}},
                  extra);
    PyException_SetCause(interrupted.ptr(), stop.inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(interrupted.ptr())), interrupted.ptr());
    throw py::error_already_set();
  }
  return results;
}

}  // namespace

void BindFleet(py::module_& module) {
  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::object result =
      namedtuple("RadioResult",
                 std::vector<std::string>{"port", "ok", "written", "confirmed", "verified",
                                          "seconds", "values", "kept", "error", "image"},
                 py::arg("module") = "zervane");
  result.attr("__doc__") =
      "What write_many did on one radio: port as given; ok, whether it was written (and "
      "verified, when asked) and closed; written, the bytes its write was to send; confirmed, "
      "the bytes the radio acknowledged; verified; seconds; values and kept, the bytes it got "
      "from values and kept from its own memory, by place; error, the exception that stopped it "
      "(None when ok; its start says where Radio.write(image, start=...) finishes the job); "
      "image, the copy of the template this radio got.";
  module.attr("RadioResult") = result;

  module.def(
      "write_many",
      [](const PyImage& image, const py::iterable& ports, const py::object& values,
         const std::vector<std::string>& keep, bool verify, const py::object& progress,
         std::optional<bool> rdk, bool yes) {
        return Guarded(LibraryFailure::kFile, [&] {
          return WriteMany(image, ports, values, keep, verify, progress, rdk, yes);
        });
      },
      py::arg("image"), py::arg("ports"), py::arg("values") = py::none(),
      py::arg("keep") = std::vector<std::string>(), py::arg("verify") = false,
      py::arg("progress") = py::none(), py::arg("rdk") = py::none(), py::arg("yes") = false,
      "Writes the image into the radio on each port, all at once, each radio in a process of "
      "its own so that a fault on one never stops or slows another. values gives each radio its "
      "own bytes: a CSV file as zervane write --values reads it, or {port: {place: bytes or "
      "hex}}, a place \"ID:L:R:F\" (a field of an RDK image) or \"0xADDR\"; every port needs a "
      "row. keep names places with a size (\"ID:L:R:F:N\", \"0xADDR:N\") read from each radio "
      "before the write and put into its copy, so that identity stays with the radio. An RDK "
      "image's checksums are kept as edit keeps them; rdk=None takes the image as RDK when it "
      "is one. verify reads each radio back before its closing request. progress is called as "
      "progress(port, done_bytes, total_bytes). Everything is checked before the first radio "
      "is reached (Error, FileError). Returns one RadioResult per port, in order; Ctrl-C, or "
      "progress raising, stops every radio between pieces and raises Interrupted with results.");
}
