// SimulatedRadio, Radio and diff: the toolkit's sessions, transfers and comparisons, each
// run with the GIL released and stopped between pieces by Ctrl-C.
#include <pybind11/stl.h>

#include <optional>

#include "binding.h"
#include "codeplug_file.h"
#include "image_diff.h"
#include "output_file.h"
#include "radio_jobs.h"
#include "radio_session.h"
#include "radio_target.h"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

struct CPySimulatedRadio {
  std::unique_ptr<CSimulatedRadio> radio;
};

std::shared_ptr<CPySimulatedRadio> MakeSimulatedRadio(const py::object& memory, bool pace,
                                                      const std::vector<std::string>& faults) {
  std::vector<ImageRange> bytes;
  if (!memory.is_none()) {
    bytes = memory.cast<PyImage>()->file.ranges;
  }
  return Guarded(LibraryFailure::kPort, [&] {
    auto sim = std::make_shared<CPySimulatedRadio>();
    sim->radio = std::make_unique<CSimulatedRadio>(bytes, pace, faults);
    return sim;
  });
}

// One radio reached at a time: the library opens it through one port number.
bool g_radioOpen = false;

class CPyRadio {
 public:
  CPyRadio(py::object port) : m_port(std::move(port)) {
    if (g_radioOpen) {
      throw CToolkitError(ErrorKind::kUsage,
                          "another zervane.Radio is open in this process: close it first");
    }
    if (py::isinstance<CPySimulatedRadio>(m_port)) {
      m_target = std::make_unique<CRadioTarget>(*m_port.cast<CPySimulatedRadio&>().radio);
    } else {
      PortOptions options;
      options.port = py::str(py::module_::import("os").attr("fspath")(m_port));
      m_target = std::make_unique<CRadioTarget>(options);
    }
    g_radioOpen = true;
    ConnectCodeplug(m_codeplug, *m_target);
  }
  ~CPyRadio() { Close(); }

  void Close() {
    if (m_target) {
      m_target.reset();
      g_radioOpen = false;
    }
  }

  CRadioTarget& Target() {
    if (!m_target) {
      throw CToolkitError(ErrorKind::kUsage, "the radio was closed");
    }
    return *m_target;
  }
  CCodeplug& Codeplug() {
    Target();
    return m_codeplug;
  }
  std::string Name() { return m_target ? m_target->Name() : "closed"; }

 private:
  py::object m_port;  // keeps a simulated radio alive
  std::unique_ptr<CRadioTarget> m_target;
  CCodeplug m_codeplug;
};

// Runs a transfer without the GIL; a stop by the observer becomes Interrupted, any other
// failure the module's exception for it.
template <typename Work>
void Transfer(CPyObserver& observer, py::dict extra, Work&& work) {
  try {
    py::gil_scoped_release release;
    work();
  } catch (const CToolkitError& failure) {
    if (observer.Stopped()) {
      RaiseInterrupted(observer, "read", extra);
    }
    RaiseError(failure);
  } catch (const CError& failure) {
    if (observer.Stopped()) {
      RaiseInterrupted(observer, "read", extra);
    }
    RaiseError(failure, LibraryFailure::kPort);
  }
}

std::vector<ImageRange> ReadRanges(CPyRadio& radio, std::vector<ImageRange> ranges,
                                   const py::object& progress) {
  CPyObserver observer(progress, ByteCount(ranges));
  Transfer(observer, py::dict(), [&] { ReadRadioRanges(radio.Codeplug(), observer, ranges); });
  return ranges;
}

// Bytes read back where the image's bytes belong, as written with rdk as asked.
CTransferPlan PlanOf(const CPyImage& image, bool rdk, std::optional<uint32_t> start) {
  return Guarded(LibraryFailure::kFile, [&] {
    FileWrite job = PlanFileWrite(image.file, std::nullopt, rdk);
    return start ? job.plan.From(*start) : job.plan;
  });
}

py::list Differences(const std::vector<ImageRange>& a, const std::vector<ImageRange>& b) {
  ImageFile fileA{"a", ImageFormat::kBinary, Flatten(a), 0};
  ImageFile fileB{"b", ImageFormat::kBinary, Flatten(b), 0};
  std::unique_ptr<CCodeplug> layoutA = LoadRdkImage(fileA, false);
  std::unique_ptr<CCodeplug> layoutB = layoutA ? LoadRdkImage(fileB, false) : nullptr;
  const ImageDiff found = CompareImages(fileA.ranges, fileB.ranges, nullptr, nullptr);
  py::list differences;
  auto byteAt = [](const std::vector<ImageRange>& ranges,
                   uint32_t address) -> std::optional<uint8_t> {
    for (const ImageRange& range : ranges) {
      if (address >= range.address && address < range.End()) {
        return range.bytes[address - range.address];
      }
    }
    return std::nullopt;
  };
  for (const DiffRun& run : found.runs) {
    for (uint32_t address = run.address; address < run.End(); ++address) {
      differences.append(MakeDifference(address, byteAt(fileA.ranges, address),
                                        byteAt(fileB.ranges, address), layoutA.get(),
                                        layoutB ? layoutB.get() : nullptr));
    }
  }
  return differences;
}

// A write that failed: the radio's memory differing from what was written, a stop between
// pieces, or a failure of the line or the radio, with how far the radio confirmed.
[[noreturn]] void RaiseWriteFailure(const std::string& text, int32_t code,
                                    const std::vector<std::string>& remedies,
                                    const std::string& path, const CRadioComparison& comparison,
                                    CPyObserver& observer, py::dict extra) {
  if (comparison.DifferingBytes() > 0) {
    const CToolkitError mismatch = comparison.Mismatch("verify after writing " + path +
                                                       " failed, the closing request was not sent");
    extra["differences"] = DifferenceList(comparison.FirstDifferences());
    extra["differing"] = comparison.DifferingBytes();
    RaiseError("VerifyError", mismatch.Text(), 0, mismatch.Remedies(), extra);
  }
  if (observer.Stopped()) {
    RaiseInterrupted(observer, "written", extra);
  }
  std::vector<std::string> all = remedies;
  if (!extra["start"].is_none()) {
    all.push_back("the radio may now be partly programmed; write(..., start=" +
                  HexAddress(extra["start"].cast<uint32_t>()) + ") finishes the job");
  }
  RaiseError("PortError", text, code, all, extra);
}

py::object WriteImage(CPyRadio& radio, const PyImage& image, bool verify, const py::object& backup,
                      std::optional<uint32_t> start, const py::object& progress, bool rdk, bool yes,
                      bool force) {
  FileWrite job =
      Guarded(LibraryFailure::kFile, [&] { return PlanFileWrite(image->file, std::nullopt, rdk); });
  if (start) {
    job.plan = job.plan.From(*start);
    if (job.plan.PieceCount() == 0) {
      throw CToolkitError(ErrorKind::kUsage, "start " + HexAddress(*start) + ": " +
                                                 image->file.path +
                                                 " holds no byte there or above; nothing to write");
    }
  }
  // Checked before anything is sent, as every output is.
  std::optional<COutputFile> backupFile;
  if (!backup.is_none()) {
    backupFile.emplace(py::str(py::module_::import("os").attr("fspath")(backup)), force,
                       std::vector<std::string>{image->sourceFile},
                       std::vector<const COutputFile*>{}, kForceWords);
  }
  if (!job.checksumsRight && !yes) {
    throw CToolkitError(ErrorKind::kFile,
                        image->file.path + " was not programmed: its section checksums are wrong",
                        {"Image.rdk.checksums shows them; yes=True programs it all the same"});
  }
  CCodeplug& codeplug = radio.Codeplug();
  if (backupFile) {
    const std::vector<ImageRange> saved = ReadRanges(radio, job.plan.Outcome(), py::none());
    Guarded(LibraryFailure::kFile,
            [&] { WriteImageFile(*backupFile, ImageFormat::kSRecord, saved); });
  }
  const uint64_t total = job.plan.ByteCount();
  CPyObserver writing(progress, BytesMoved(job.plan, verify));
  CRadioComparison comparison;
  ProgramProgress confirmed;
  // How far the radio confirmed, for a write that stops part way.
  auto partWay = [&] {
    py::dict extra;
    extra["confirmed_bytes"] = confirmed.confirmedBytes;
    const std::optional<uint32_t> next = ResumeAddress(job.plan, confirmed);
    extra["start"] = next ? py::object(py::int_(*next)) : py::object(py::none());
    return extra;
  };
  try {
    py::gil_scoped_release release;
    WritePlan(codeplug, job.plan, verify, writing, writing, comparison, confirmed);
  } catch (const CError& failure) {
    RaiseWriteFailure(failure.GetText(), failure.GetErrorCode(), {}, image->file.path, comparison,
                      writing, partWay());
  } catch (const CToolkitError& failure) {
    RaiseWriteFailure(failure.Text(), 0, failure.Remedies(), image->file.path, comparison, writing,
                      partWay());
  }
  return py::module_::import("zervane._zervane")
      .attr("WriteResult")(
          total, confirmed.confirmedBytes, verify,
          backupFile ? py::object(py::str(backupFile->Path())) : py::object(py::none()));
}

}  // namespace

void BindRadio(py::module_& module) {
  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::object result = namedtuple(
      "WriteResult", std::vector<std::string>{"written", "confirmed", "verified", "backup"},
      py::arg("module") = "zervane");
  result.attr("__doc__") =
      "What a write did: written, the bytes the write was to send (an RDK image's trailer byte "
      "included); confirmed, the bytes the radio acknowledged; verified, whether they were read "
      "back and found right before the closing request; backup, the file the bytes they replaced "
      "were saved to, or None.";
  module.attr("WriteResult") = result;

  py::class_<CPySimulatedRadio, std::shared_ptr<CPySimulatedRadio>>(
      module, "SimulatedRadio",
      "A simulated radio inside this process, as zervane --port sim runs it: its memory covers "
      "the 24-bit address space and outlives the Radio objects that reach it.")
      .def(py::init(&MakeSimulatedRadio), py::arg("memory") = py::none(), py::arg("pace") = false,
           py::arg("faults") = std::vector<std::string>(),
           "memory is an Image whose bytes the radio starts with, or None for an erased radio "
           "(every byte 0xFF); pace answers at the pace of a real 9600-baud line; faults are "
           "--sim-fault texts (\"nack@2\", \"silent@op:0x17\", \"store-wrong=5@3\"). Raises "
           "Error for a fault it does not know.")
      .def(
          "memory",
          [](CPySimulatedRadio& sim, uint32_t address, uint32_t size) {
            const std::vector<uint8_t> bytes = sim.radio->Memory(address, size);
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("address"), py::arg("size"), "size bytes of the radio's memory from address.")
      .def(
          "save",
          [](CPySimulatedRadio& sim, const py::object& path) {
            const std::string name = py::str(py::module_::import("os").attr("fspath")(path));
            const COutputFile output(name, true, {}, {}, kForceWords);
            output.Write([&](const std::string& written) {
              if (!sim.radio->SaveMemory(written)) {
                throw CToolkitError(ErrorKind::kFile, "cannot write the radio's memory to " + name);
              }
            });
          },
          py::arg("path"),
          "Writes the bytes ever written to the radio to an S-record file, replacing one that "
          "stands there only once the new one is whole.");

  py::class_<CPyRadio>(module, "Radio",
                       "A radio on a serial port, used as a context manager (with "
                       "zervane.Radio(port) as radio: ...). Every transfer is a session of its "
                       "own, runs without the GIL and is stopped between pieces by Ctrl-C, "
                       "raising Interrupted.")
      .def(py::init([](py::object port) {
             return Guarded(LibraryFailure::kPort, [&] { return new CPyRadio(std::move(port)); });
           }),
           py::arg("port"),
           "port is a device path (\"/dev/ttyUSB0\"), \"COMn\", \"sim\" (an erased simulated "
           "radio of its own) or a SimulatedRadio. One Radio is open at a time in a process. "
           "The port is opened for each transfer: a missing one raises PortError then.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__",
           [](CPyRadio& radio, py::args) {
             radio.Close();
             return false;
           })
      .def("close", &CPyRadio::Close, "Gives the port back; the radio cannot be used after.")
      .def_property_readonly("name", &CPyRadio::Name, "The port as given.")
      .def(
          "write",
          [](CPyRadio& radio, const PyImage& image, bool verify, const py::object& backup,
             std::optional<uint32_t> start, const py::object& progress, bool rdk, bool yes,
             bool force) {
            return Guarded(LibraryFailure::kPort, [&] {
              return WriteImage(radio, image, verify, backup, start, progress, rdk, yes, force);
            });
          },
          py::arg("image"), py::arg("verify") = false, py::arg("backup") = py::none(),
          py::arg("start") = py::none(), py::arg("progress") = py::none(), py::arg("rdk") = false,
          py::arg("yes") = false, py::arg("force") = false,
          "Programs exactly the image's bytes at their addresses, in 32-byte pieces, and "
          "nothing else. verify reads them back before the closing request (VerifyError with "
          "the differences, closing request kept back); backup first saves the radio's bytes "
          "that the write replaces to that S-record file (an existing one only with force, never "
          "the file the image was read from; checked before anything is sent, and replaced "
          "only once the new one is whole); "
          "start writes only the bytes from that address on, finishing a write that stopped; "
          "progress is called with (done_bytes, total_bytes) after every piece (with verify, the "
          "bytes read back count too), and stops the "
          "write when it raises; rdk writes an RDK image (checksums checked, trailer byte set "
          "to 0 after it), whose wrong checksums stop it unless yes. Returns a WriteResult. "
          "FileError for an image that cannot be written (overlapping records that disagree, "
          "bytes past 0xFFFFFF); PortError, or Interrupted, with confirmed_bytes and start "
          "for a write that stopped part way.")
      .def(
          "read",
          [](CPyRadio& radio, uint32_t size, uint32_t address, const py::object& progress) {
            if (size == 0 || uint64_t{address} + size > kRadioAddressSpace) {
              throw CToolkitError(ErrorKind::kUsage,
                                  size == 0 ? "size 0: nothing to read"
                                            : "size goes past the radio's last address 0xFFFFFF");
            }
            const std::vector<ImageRange> read = Guarded(LibraryFailure::kPort, [&] {
              return ReadRanges(radio, {ImageRange{address, std::vector<uint8_t>(size)}}, progress);
            });
            const std::vector<uint8_t>& bytes = read.front().bytes;
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("size"), py::arg("address") = 0, py::arg("progress") = py::none(),
          "Reads exactly size bytes from address, in requests of at most 32 bytes.")
      .def(
          "read_rdk",
          [](CPyRadio& radio, const py::object& progress) {
            CPyObserver observer(progress, 0);
            CCodeplug codeplug;
            ConnectCodeplug(codeplug, radio.Target());
            ImageRange bytes;
            try {
              Transfer(observer, py::dict(), [&] {
                bytes = ReadRdkCodeplug(codeplug, observer, [&](uint32_t, uint32_t reading) {
                  observer.SetTotal(reading);
                });
              });
            } catch (py::error_already_set& raised) {
              // The radio's header that is no RDK codeplug's is a layout refusal.
              if (raised.matches(py::module_::import("zervane._errors").attr("FileError"))) {
                RaiseError("LayoutError", py::str(raised.value()), 0,
                           raised.value().attr("remedies").cast<std::vector<std::string>>(),
                           py::dict());
              }
              throw;
            }
            auto image = std::make_shared<CPyImage>();
            image->file = ImageFile{
                "the radio on " + radio.Name(), ImageFormat::kSRecord, {std::move(bytes)}, 0};
            return image;
          },
          py::arg("progress") = py::none(),
          "Reads the radio's RDK codeplug: its header first, then as many bytes as it says, "
          "from address 0. Returns an Image (its rdk.checksums say whether they hold). "
          "LayoutError when the radio's header cannot be an RDK codeplug's (an erased radio).")
      .def(
          "verify",
          [](CPyRadio& radio, const PyImage& image, bool rdk, const py::object& progress) {
            const CTransferPlan plan = PlanOf(*image, rdk, std::nullopt);
            std::vector<ImageRange> expected = plan.Outcome();
            const std::vector<ImageRange> found = Guarded(
                LibraryFailure::kPort, [&] { return ReadRanges(radio, expected, progress); });
            return Differences(expected, found);
          },
          py::arg("image"), py::arg("rdk") = false, py::arg("progress") = py::none(),
          "Reads the radio's memory exactly where the image's bytes belong (with rdk, the "
          "trailer byte expected to hold 0) and returns the differences, a the image's byte "
          "and b the radio's; an empty list when the radio holds the image.")
      .def(
          "status",
          [](CPyRadio& radio, uint8_t kind) {
            char text[256] = {};
            Guarded(LibraryFailure::kPort, [&] {
              py::gil_scoped_release release;
              InSession(radio.Codeplug(), [&] {
                radio.Codeplug().Broker().RadioStatusRequest(kind, text, sizeof text);
              });
            });
            return std::string(text);
          },
          py::arg("kind") = 0, "The radio's status text of that kind: a radio that answers.");

  module.def(
      "diff",
      [](const PyImage& a, const py::object& b, const py::object& progress) {
        if (py::isinstance<CPyRadio>(b)) {
          CPyRadio& radio = b.cast<CPyRadio&>();
          const std::vector<ImageRange> found = Guarded(LibraryFailure::kPort, [&] {
            return ReadRanges(radio, Flatten(a->file.ranges), progress);
          });
          return Differences(a->file.ranges, found);
        }
        return Differences(a->file.ranges, b.cast<PyImage>()->file.ranges);
      },
      py::arg("a"), py::arg("b"), py::arg("progress") = py::none(),
      "The bytes that differ between image a and b, an Image or a Radio (whose memory is read "
      "exactly over a's ranges), in address order; a byte one side lacks has None there. RDK "
      "images on both sides have each difference placed in a's layout.");
}
