// Failures as the module's exceptions, and the observer that carries Ctrl-C and a raising
// progress callback into a transfer as a reason to stop.
#include <cstdio>
#include <cstring>

#include "binding.h"
#include "errors/error.h"
#include "message_words.h"
#include "radio_compare.h"

namespace {

py::object ErrorType(const std::string& name) {
  return py::module_::import("zervane._errors").attr(name.c_str());
}

// The exception a kind of toolkit failure raises, and the kind's name in Error.kind.
struct KindWords {
  const char* type;
  const char* name;
};

KindWords WordsOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kRadio:
      return {"PortError", "radio"};
    case ErrorKind::kFile:
      return {"FileError", "file"};
    case ErrorKind::kMismatch:
      return {"VerifyError", "mismatch"};
    case ErrorKind::kUsage:
      break;
  }
  return {"Error", "usage"};
}

[[noreturn]] void Raise(const py::object& exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

}  // namespace

py::object MakeError(const std::string& type, const std::string& text, int32_t code,
                     const std::vector<std::string>& remedies, py::dict extra) {
  if (!extra.contains("kind")) {
    extra["kind"] = type == "PortError" ? "radio" : type == "FileError" ? "file" : "usage";
  }
  if (type == "VerifyError" || type == "Interrupted") {
    extra.attr("pop")("kind");
  }
  return ErrorType(type)(text, **py::dict(py::arg("code") = code, py::arg("remedies") = remedies),
                         **extra);
}

void RaiseError(const std::string& type, const std::string& text, int32_t code,
                const std::vector<std::string>& remedies, py::dict extra) {
  Raise(MakeError(type, text, code, remedies, std::move(extra)));
}

ErrorRecord RecordOf(const CToolkitError& failure) {
  const KindWords words = WordsOf(failure.Kind());
  return {words.type, words.name, failure.Text(), 0, failure.Remedies()};
}

ErrorRecord RecordOf(const CError& failure, LibraryFailure where) {
  const bool port = dynamic_cast<const CCommError*>(&failure) != nullptr ||
                    dynamic_cast<const CSbepError*>(&failure) != nullptr;
  const char* type = port || where == LibraryFailure::kPort ? "PortError"
                     : where == LibraryFailure::kLayout     ? "LayoutError"
                                                            : "FileError";
  return {type,
          std::strcmp(type, "PortError") == 0 ? "radio" : "file",
          failure.GetText(),
          failure.GetErrorCode(),
          {}};
}

py::object MakeError(const ErrorRecord& record, py::dict extra) {
  extra["kind"] = record.kind;
  return MakeError(record.type, record.text, record.code, record.remedies, std::move(extra));
}

void RaiseError(const CToolkitError& failure) {
  Raise(MakeError(RecordOf(failure), py::dict()));
}

void RaiseError(const CError& failure, LibraryFailure where) {
  Raise(MakeError(RecordOf(failure, where), py::dict()));
}

py::list DifferenceList(const std::vector<Difference>& differences) {
  py::list list;
  for (const Difference& difference : differences) {
    list.append(MakeDifference(difference.address, difference.expected, difference.found, nullptr,
                               nullptr));
  }
  return list;
}

CPyObserver::~CPyObserver() {
  Py_XDECREF(m_stop);
}

void CPyObserver::Piece(uint32_t address, uint32_t length) {
  m_done += length;
  m_last = address + length - 1;
  if (m_progress.is_none() || m_stop != nullptr) {
    return;
  }
  py::gil_scoped_acquire gil;
  try {
    m_progress(m_done, m_total);
  } catch (py::error_already_set& raised) {
    m_stop = py::object(raised.value()).release().ptr();
  }
}

std::string CPyObserver::StopReason() {
  if (m_stop == nullptr) {
    py::gil_scoped_acquire gil;
    // Python's own handler notes Ctrl-C; here it raises KeyboardInterrupt.
    if (PyErr_CheckSignals() != 0) {
      PyObject* type = nullptr;
      PyObject* value = nullptr;
      PyObject* trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      PyErr_NormalizeException(&type, &value, &trace);
      if (trace != nullptr) {
        PyException_SetTraceback(value, trace);
      }
      Py_XDECREF(type);
      Py_XDECREF(trace);
      m_stop = value;
    }
  }
  if (m_stop == nullptr) {
    return {};
  }
  return PyErr_GivenExceptionMatches(m_stop, PyExc_KeyboardInterrupt)
             ? "Stopped by Ctrl-C"
             : "Stopped by the progress callback";
}

py::object CPyObserver::TakeStop() {
  PyObject* stop = m_stop;
  m_stop = nullptr;
  return py::reinterpret_steal<py::object>(stop);
}

void RaiseInterrupted(CPyObserver& observer, const char* verb, py::dict extra) {
  py::object cause = observer.TakeStop();
  const std::string text =
      InterruptedText(observer.Done(), observer.Total(), verb, observer.LastAddress().value_or(0));
  extra["total_bytes"] = observer.Total();
  extra["confirmed_bytes"] = observer.Done();
  extra["last_confirmed"] =
      observer.LastAddress() ? py::object(py::int_(*observer.LastAddress())) : py::none();
  try {
    RaiseError("Interrupted", text, 0, {"the session was closed and the port given back"}, extra);
  } catch (py::error_already_set& raised) {
    PyObject* value = raised.value().ptr();
    PyException_SetCause(value, cause.release().ptr());
    throw;
  }
}
