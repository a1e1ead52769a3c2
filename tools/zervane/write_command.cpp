// zervane write: programs a codeplug file into the radio. S-record files go through the
// codeplug's file programming (at the file's own addresses, record by record when the records
// leave gaps); raw binary images and RDK images are taken into the codeplug's buffer and
// programmed from there, the RDK image only once its section checksums are right or the user
// agrees.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "commands.h"
#include "errors/error.h"
#include "exit_status.h"
#include "failure_report.h"
#include "image_file.h"
#include "radio_compare.h"
#include "radio_session.h"
#include "radio_target.h"
#include "transfer_watch.h"
#include "user_answers.h"

namespace {

struct WriteOptions {
  std::string file;
  PortOptions port;
  std::string address;
  std::string format;
  bool rdk = false;
  bool verify = false;
  std::string backup;
  ReportOptions report;
  AnswerOptions answers;
};

// What a write leaves in the radio's memory, range by range, and how it is sent.
struct WritePlan {
  std::vector<ImageRange> written;
  bool fromFile = false;  // the codeplug's file programming; else the buffer's
};

// A binary image goes into the buffer as it is; so does an RDK S-record file, so that its
// checksums are checked (and the question asked) before anything is sent.
WritePlan PlanFromBuffer(CCodeplug& codeplug, const ImageFile& image, uint32_t address, bool rdk) {
  LoadIntoCodeplug(codeplug, image, rdk);
  codeplug.SetStartAddress(address);
  return WritePlan{{BufferRange(codeplug)}, false};
}

// A plain S-record file is programmed from the file. Read whole, it fills the codeplug's
// buffer, whose size class may be larger than the file: the bytes past its data go out as
// zeros, so they are part of what is written.
WritePlan PlanFromFile(CCodeplug& codeplug, const ImageFile& image,
                       const std::vector<ImageRange>& placed) {
  codeplug.SetLayoutFormat(0, 0);
  codeplug.SetStartAddress(placed.front().address);
  if (placed.size() > 1) {
    return WritePlan{placed, true};  // record by record, each at its own address
  }
  CCodeplug probe;
  LoadIntoCodeplug(probe, image, false);
  probe.SetStartAddress(placed.front().address);
  return WritePlan{{BufferRange(probe)}, true};
}

WritePlan Plan(CCodeplug& codeplug, const ImageFile& image, const WriteOptions& options) {
  const std::vector<ImageRange> placed =
      PlaceImage(image, OptionNumber(options.address, "--address", kRadioAddressSpace - 1));
  if (options.rdk && placed.size() > 1) {
    throw CCommandFailure(kExitFile, options.file +
                                         " has gaps between its records: an RDK "
                                         "image is one run of bytes");
  }
  if (image.format == ImageFormat::kBinary || options.rdk) {
    return PlanFromBuffer(codeplug, image, placed.front().address, options.rdk);
  }
  return PlanFromFile(codeplug, image, placed);
}

// What the codeplug writes may be more than the file (its buffer goes out whole): nothing is
// sent, not even the backup's reads, when that would reach past the radio's last address.
void RequireInsideRadio(const WritePlan& plan) {
  RunLibraryWork(nullptr, [&] {
    for (const ImageRange& range : plan.written) {
      CCodeplug::RequireRadioRange(range.address, range.bytes.size());
    }
  });
}

uint32_t PieceCount(const std::vector<ImageRange>& ranges) {
  uint32_t pieces = 0;
  for (const ImageRange& range : ranges) {
    pieces += CRadioComparison::PieceCount(range.bytes.size());
  }
  return pieces;
}

// Reads what the write is about to replace into an S-record file, in a session of its own.
void SaveBackup(CCodeplug& codeplug, const CRadioTarget& target, const WritePlan& plan,
                const WriteOptions& options) {
  std::vector<ImageRange> saved = plan.written;
  CTransferWatch watch(options.report, "Backing up", "read", PieceCount(saved), ByteCount(saved));
  watch.Run(target, [&] {
    InSession(codeplug, [&] {
      for (ImageRange& range : saved) {
        ReadRadioBytes(codeplug.Broker(), range.address, static_cast<uint32_t>(range.bytes.size()),
                       watch, range.bytes.data());
      }
    });
  });
  WriteImageFile(options.backup, ImageFormat::kSRecord, saved);
  if (!options.report.quiet) {
    std::printf("Saved the radio's %zu bytes about to be replaced to %s\n", ByteCount(saved),
                options.backup.c_str());
  }
}

// Reads back what was written, before the closing request.
void CheckWritten(CCodeplug& codeplug, const WritePlan& plan, const ReportOptions& report,
                  CRadioComparison& comparison) {
  CTransferWatch watch(report, "Verifying", "read back", PieceCount(plan.written),
                       ByteCount(plan.written));
  for (const ImageRange& range : plan.written) {
    comparison.Compare(codeplug.Broker(), range.address, range.bytes.data(),
                       static_cast<uint32_t>(range.bytes.size()), watch);
  }
  watch.Finish();
  if (comparison.DifferingBytes() > 0) {
    throw CGenError(3, "The radio's memory differs from what was written");
  }
}

void PrintSummary(const ImageFile& image, const WritePlan& plan, const CRadioTarget& target,
                  const WriteOptions& options, double seconds) {
  const ImageRange& first = plan.written.front();
  const ImageRange& last = plan.written.back();
  std::printf("Wrote %zu bytes", ByteCount(plan.written));
  if (ByteCount(plan.written) > image.ByteCount()) {
    std::printf(" (%zu from the file, then zeros: the codeplug buffer goes out whole)",
                image.ByteCount());
  }
  std::printf(" of %s (%s%s) to the radio on %s at %s-%s", options.file.c_str(),
              options.rdk ? "RDK " : "", FormatName(image.format), target.Name().c_str(),
              HexAddress(first.address).c_str(), HexAddress(last.End() - 1).c_str());
  if (plan.written.size() > 1) {
    std::printf(" in %zu ranges", plan.written.size());
  }
  std::printf("%s in %s\n", options.verify ? ", verified," : "", FormatDuration(seconds).c_str());
}

int RunWrite(const WriteOptions& options) {
  InstallMessageHandler(options.answers);
  const ImageFile image = ReadImageFile(options.file, FormatByName(options.format));
  CRadioTarget target(options.port);
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  const WritePlan plan = Plan(codeplug, image, options);
  RequireInsideRadio(plan);
  if (!options.backup.empty()) {
    SaveBackup(codeplug, target, plan, options);
  }
  CTransferWatch watch(options.report, "Writing", "written", PieceCount(plan.written),
                       ByteCount(plan.written));
  watch.Watch(codeplug);
  CRadioComparison comparison;
  if (options.verify) {
    codeplug.SetWrittenCheck([&] {
      watch.Finish();
      CheckWritten(codeplug, plan, options.report, comparison);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    watch.Run(target, [&] {
      if (plan.fromFile) {
        codeplug.ProgramFromFile(options.file.c_str(), true);
      } else {
        codeplug.ProgramRadio();
      }
    });
  } catch (const CCommandFailure&) {
    if (comparison.DifferingBytes() > 0) {
      throw comparison.Mismatch("verify after writing " + options.file +
                                " failed, the closing request was not sent");
    }
    throw;
  }
  if (!options.report.quiet) {
    PrintSummary(image, plan, target, options,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return kExitOk;
}

}  // namespace

void AddWriteCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<WriteOptions>();
  CLI::App* command = app.add_subcommand("write", "Program a codeplug file into the radio");
  command->add_option("FILE", options->file, "S-record file or raw binary image")->required();
  AddPortOptions(*command, options->port);
  AddAddressOption(*command, options->address);
  AddFormatOption(*command, options->format, "File format; told by the content when not given");
  command->add_flag("--rdk", options->rdk,
                    "The file is an RDK image: its section checksums are checked first (and the "
                    "trailer byte written after it)");
  command->add_flag("--verify", options->verify,
                    "Read everything written back before the closing request and compare it");
  command
      ->add_option("--backup", options->backup,
                   "First save the radio's contents that the write replaces to this S-record "
                   "file (zervane write OUT puts them back)")
      ->type_name("OUT");
  AddAnswerOptions(*command, options->answers);
  AddReportOptions(*command, options->report);
  SetExamples(*command, {"zervane write codeplug.srec --port /dev/ttyUSB0 --verify",
                         "zervane write radio.srec --port /dev/ttyUSB0 --rdk --backup before.srec",
                         "zervane write image.bin --port COM1 --address 0x1000",
                         "zervane write image.bin --port sim --sim-pace"});
  RunWhenChosen(*command, run, [options] { return RunWrite(*options); });
}
