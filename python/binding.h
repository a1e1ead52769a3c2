#pragma once
// What the module's units share: the image object, the way failures become Python
// exceptions, and the transfer observer that reports progress and stops on Ctrl-C.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_observer.hpp"

namespace py = pybind11;

struct Difference;

// Image: a codeplug file's bytes at their radio addresses, with its RDK layout once asked.
struct CPyImage {
  ImageFile file;
  std::string sourceFile;  // the file it was loaded from; empty for one made in memory
  std::unique_ptr<CCodeplug> rdk;

  // The layout, loaded the first time; throws LayoutError for an image that is not RDK.
  CCodeplug& Rdk();
  // After an edit through the layout: the bytes the codeplug holds are the image's.
  void TakeRdkBytes();
};
using PyImage = std::shared_ptr<CPyImage>;

// How a call asks to replace a file that stands where it writes, as the toolkit's messages
// name it.
inline constexpr char kForceWords[] = "force=True";

// Where a failure of the library itself lands when the call site knows no better class.
enum class LibraryFailure { kPort, kFile, kLayout };

// A failure as data: the exception it raises (its class's name), Error.kind, its text, the
// library's error code and the remedies. A failure in another process travels so.
struct ErrorRecord {
  std::string type;
  std::string kind;
  std::string text;
  int32_t code = 0;
  std::vector<std::string> remedies;
};
ErrorRecord RecordOf(const CToolkitError& failure);
ErrorRecord RecordOf(const CError& failure, LibraryFailure where);
// The module's exception for the failure, not raised, with extra attributes (the GIL held).
py::object MakeError(const ErrorRecord& record, py::dict extra);

// Raises the failure as the module's exception (the GIL held).
[[noreturn]] void RaiseError(const CToolkitError& failure);
[[noreturn]] void RaiseError(const CError& failure, LibraryFailure where);
// The same, with how far a write got.
[[noreturn]] void RaiseError(const std::string& type, const std::string& text, int32_t code,
                             const std::vector<std::string>& remedies, py::dict extra);

// Runs work, turning toolkit and library failures into the module's exceptions.
template <typename Work>
auto Guarded(LibraryFailure where, Work&& work) {
  try {
    return work();
  } catch (const CToolkitError& failure) {
    RaiseError(failure);
  } catch (const CError& failure) {
    RaiseError(failure, where);
  }
}

// A difference as Python sees it; places of RDK images in their layout's terms.
py::object MakeDifference(uint32_t address, std::optional<uint8_t> a, std::optional<uint8_t> b,
                          CCodeplug* layoutA, CCodeplug* layoutB);
py::list DifferenceList(const std::vector<Difference>& differences);

// Calls progress(done, total) after every piece and stops the transfer at the next piece
// after Ctrl-C or after progress raised. Called without the GIL, it takes it for Python.
class CPyObserver : public CTransferObserver {
 public:
  CPyObserver(py::object progress, uint64_t total)
      : m_progress(std::move(progress)), m_total(total) {}
  ~CPyObserver() override;

  void Piece(uint32_t address, uint32_t length) override;
  std::string StopReason() override;

  void SetTotal(uint64_t total) { m_total = total; }
  uint64_t Done() const { return m_done; }
  uint64_t Total() const { return m_total; }
  std::optional<uint32_t> LastAddress() const { return m_last; }
  // What stopped the transfer, once it has: the exception it raises from.
  bool Stopped() const { return m_stop != nullptr; }
  py::object TakeStop();

 private:
  py::object m_progress;
  uint64_t m_total;
  uint64_t m_done = 0;
  std::optional<uint32_t> m_last;
  PyObject* m_stop = nullptr;  // the exception caught, owned
};

// Raises Interrupted from the exception that stopped the transfer.
// verb says what the transfer did to the bytes: "written", "read".
[[noreturn]] void RaiseInterrupted(CPyObserver& observer, const char* verb, py::dict extra);

void BindImage(py::module_& module);
void BindRadio(py::module_& module);
void BindFleet(py::module_& module);
