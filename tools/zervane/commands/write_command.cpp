// zervane write: programs exactly a codeplug file's bytes into the radio, at their own
// addresses, in pieces of 32 bytes: nothing the file does not hold is written. An RDK image
// is written only once its section checksums are right or the user agrees, and its trailer
// byte is set to 0 after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "command_failure.h"
#include "command_options.h"
#include "command_radio.h"
#include "commands.h"
#include "errors/error.h"
#include "exit_status.h"
#include "failure_report.h"
#include "fleet_values.h"
#include "host_system.h"
#include "interrupt.h"
#include "message_words.h"
#include "os/dialog.h"
#include "os/path.h"
#include "output_file.h"
#include "place_options.h"
#include "progress_bar.h"
#include "radio_compare.h"
#include "radio_fleet.h"
#include "radio_jobs.h"
#include "radio_session.h"
#include "radio_target.h"
#include "radio_transfer.h"
#include "transfer_watch.h"
#include "user_answers.h"
#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

namespace {

namespace fs = std::filesystem;

struct WriteOptions : RadioFileOptions {
  bool verify = false;
  std::string backup;
  bool force = false;
  std::string from;
  bool dryRun = false;
  ReportOptions report;
  AnswerOptions answers;
};

// The plan takes the copy's bytes.
FileWrite PlanWrite(const CImageCopy& copy, const WriteOptions& options) {
  ImageFile image;
  image.path = options.file;
  image.ranges = copy.Ranges();
  FileWrite job = PlanFileWrite(std::move(image), std::nullopt, options.rdk);
  if (const std::optional<uint32_t> from =
          OptionNumber(options.from, "--from", kRadioAddressSpace - 1)) {
    job.plan = job.plan.From(*from);
  }
  return job;
}

// " --port PORT": the port of a later command on the same radio, with the file its memory is
// saved to when the command changes it.
std::string LaterPortWords(const PortOptions& options, bool changesMemory) {
  const PortOptions later = LaterPort(options);
  return " --port " + ShellWord(later.port) +
         (changesMemory && !later.simSave.empty() ? " --sim-save " + ShellWord(later.simSave) : "");
}

// "zervane COMMAND FILE --port PORT ...": a later command on the same file and radio, with
// the options that place the file's bytes where this write put them.
std::string LaterCommand(const char* command, const WriteOptions& options, bool changesMemory) {
  std::string text = std::string("zervane ") + command + " " + ShellWord(options.file) +
                     LaterPortWords(options.port, changesMemory);
  if (!options.address.empty()) {
    text += " --address " + ShellWord(options.address);
  }
  if (!options.format.empty()) {
    text += " --format " + options.format;
  }
  text += options.rdk ? " --rdk" : "";
  for (const std::string& set : options.sets) {
    text += " --set " + ShellWord(set);
  }
  for (const std::string& field : options.fields) {
    text += " --field " + ShellWord(field);
  }
  for (const std::string& keep : options.keeps) {
    text += " --keep " + ShellWord(keep);
  }
  return text;
}

// The command that writes what is left of this write from address on.
std::string ContinueCommand(const WriteOptions& options, uint32_t address) {
  return LaterCommand("write", options, true) + (options.answers.yes ? " --yes" : "") +
         (options.verify ? " --verify" : "") + " --from " + HexAddress(address);
}

// How far the radio confirmed the write, when the failure does not say it in its own words.
std::string ConfirmedPart(const CTransferPlan& plan, const ProgramProgress& progress) {
  const std::string total = Counted(plan.ByteCount(), "byte");
  if (progress.confirmedPieces == 0) {
    return "the radio confirmed none of the " + total;
  }
  if (progress.confirmedPieces == plan.PieceCount()) {
    return "the radio confirmed all " + total + ", but not the closing request";
  }
  return "the radio confirmed " + std::to_string(progress.confirmedBytes) + " of " + total +
         ", the last at " + HexAddress(progress.lastConfirmed);
}

// A write that stopped part way says how far it got and how to finish or undo it. Once every
// piece is confirmed, only the closing request is missing: writing the last piece again
// sends it.
CCommandFailure StoppedPartWay(const CToolkitError& failure, const CTransferPlan& plan,
                               const ProgramProgress& progress, const WriteOptions& options) {
  std::vector<std::string> remedies = failure.Remedies();
  // An interruption says as much in its own words.
  if (StatusOf(failure) != kExitInterrupted) {
    remedies.push_back(ConfirmedPart(plan, progress));
  }
  const std::optional<uint32_t> next = ResumeAddress(plan, progress);
  if (next) {
    remedies.push_back(std::string("the radio may now be partly programmed; to finish the job") +
                       (IsStandardStream(options.file)
                            ? ", give the same input again on standard input to:"
                            : ":"));
    remedies.push_back("  " + ContinueCommand(options, *next));
  }
  if (!options.backup.empty()) {
    remedies.push_back(
        "to put back what was there before" +
        std::string(IsStandardStream(options.backup)
                        ? ", give the backup that went to standard output on standard input to: "
                        : ": ") +
        "zervane write " + ShellWord(options.backup) + LaterPortWords(options.port, true));
  }
  return CCommandFailure(StatusOf(failure), failure.Text(), remedies);
}

// Every piece was written, but reading them back was cut short: the verify command makes
// the check.
CCommandFailure VerifyCutShort(const CTransferPlan& plan, const WriteOptions& options) {
  return CCommandFailure(
      InterruptStatus(),
      "interrupted while verifying: all " + Counted(plan.ByteCount(), "byte was", "bytes were") +
          " written, but reading them back was cut short and the closing request was not sent",
      {"the session was closed and the port given back",
       std::string("to compare the radio's memory with the file") +
           (IsStandardStream(options.file) ? ", give the same input again on standard input to:"
                                           : ":"),
       "  " + LaterCommand("verify", options, false)});
}

// An RDK image with wrong section checksums is sent only when the user says yes.
void AskAboutChecksums(const FileWrite& job, const std::string& file) {
  if (job.checksumsRight || os::ShowMessage("Codeplug image has checksum error, program anyway?",
                                            os::kMbYesNo | os::kMbIconQuestion) == os::kIdYes) {
    return;
  }
  throw CCommandFailure(
      kExitFile, DisplayName(file) + " was not programmed: its section checksums are wrong",
      {"zervane info " + ShellWord(file) + " --rdk shows them; --yes programs it all the same"});
}

// Reads what the write is about to replace into an S-record file, in a session of its own.
void SaveBackup(CCodeplug& codeplug, const CRadioTarget& target, const CTransferPlan& plan,
                const COutputFile& backup, const ReportOptions& report) {
  std::vector<ImageRange> saved = plan.Outcome();
  ReadRadioRanges(codeplug, target, report, "Backing up", saved);
  WriteImageFile(backup, ImageFormat::kSRecord, saved);
  if (!report.quiet) {
    std::fprintf(SummaryStream(backup), "Saved the radio's %s about to be replaced to %s\n",
                 Counted(ByteCount(saved), "byte").c_str(), backup.Path().c_str());
  }
}

// The write, then with verify the read-back before the closing request, each under a
// progress line of its own: the read-back's begins once the last piece is written.
class CWriteWatches : public CTransferObserver {
 public:
  CWriteWatches(CTransferWatch& writing, bool verify, const ReportOptions& report,
                const CTransferPlan& plan)
      : m_writing(writing), m_verify(verify), m_report(report), m_plan(plan) {}

  void Piece(uint32_t address, uint32_t length) override { Current().Piece(address, length); }
  std::string StopReason() override { return Current().StopReason(); }
  void Finished() override {
    if (m_verifying) {
      m_verifying->Finish();
      return;
    }
    m_writing.Finished();
    if (m_verify) {
      const std::vector<ImageRange> expected = m_plan.Outcome();
      m_verifying.emplace(m_report, "Verifying", "read back", CTransferPlan::PieceCount(expected),
                          ByteCount(expected));
    }
  }

 private:
  CTransferWatch& Current() { return m_verifying ? *m_verifying : m_writing; }

  CTransferWatch& m_writing;
  bool m_verify;
  const ReportOptions& m_report;
  const CTransferPlan& m_plan;
  std::optional<CTransferWatch> m_verifying;
};

// "0x001000-0x0010FF, 0x002000-0x00201F": where the bytes go, the first ranges of many.
std::string DescribeRanges(const CTransferPlan& plan) {
  constexpr size_t kShown = 4;
  const std::vector<ImageRange>& ranges = plan.Ranges();
  std::string text;
  for (size_t i = 0; i < ranges.size() && i < kShown; ++i) {
    text += (i == 0 ? "" : ", ") + HexAddress(ranges[i].address) + "-" +
            HexAddress(ranges[i].End() - 1);
  }
  if (ranges.size() > kShown) {
    text += " and " + std::to_string(ranges.size() - kShown) + " more ranges";
  }
  if (plan.Trailer()) {
    text += (text.empty() ? "" : ", ") + std::string("trailer byte ") +
            HexAddress(*plan.Trailer()) + " set to 0";
  }
  return text;
}

// "12 bytes of f.srec (S-record) to the radio on sim at 0x001000-0x00100B": one line for the
// summary and the dry run.
std::string DescribeWrite(ImageFormat format, const CTransferPlan& plan,
                          const WriteOptions& options) {
  return Counted(ByteCount(plan.Ranges()), "byte") + " of " + DisplayName(options.file) + " (" +
         (options.rdk ? "RDK " : "") + FormatName(format) + ") to the radio on " +
         options.port.port + " at " + DescribeRanges(plan);
}

void PrintDryRun(ImageFormat format, const FileWrite& job, const WriteOptions& options) {
  const TransferEstimate estimate =
      EstimateWrite(job.plan, options.verify, !options.backup.empty());
  std::printf("Would write %s: %u write requests", DescribeWrite(format, job.plan, options).c_str(),
              estimate.writeRequests);
  if (estimate.readRequests > 0) {
    std::printf(" and %u read requests (%s)", estimate.readRequests,
                options.verify && !options.backup.empty() ? "backup and verify"
                : options.verify                          ? "verify"
                                                          : "backup");
  }
  std::printf(", about %s at 9600 baud; nothing was sent\n",
              FormatDuration(estimate.seconds).c_str());
  if (!job.checksumsRight) {
    std::printf("Its section checksums are wrong: the write would ask before sending it\n");
  }
}

void WriteToRadio(FileWrite& job, CImageCopy& copy, const std::optional<COutputFile>& backup,
                  const WriteOptions& options) {
  CCommandRadio radio(options.port, {{options.file}, {backup ? &*backup : nullptr}, options.force});
  const CRadioTarget& target = radio.Target();
  CCodeplug codeplug;
  PrepareCodeplug(codeplug, target, options.report);
  if (!options.keeps.empty()) {
    KeepRadioBytes(codeplug, target, options.keeps, options.report, copy);
    job = PlanWrite(copy, options);
  }
  if (backup) {
    SaveBackup(codeplug, target, job.plan, *backup, options.report);
  }
  CTransferWatch watch(options.report, "Writing", "written", job.plan.PieceCount(),
                       job.plan.ByteCount());
  CWriteWatches watches(watch, options.verify, options.report, job.plan);
  CRadioComparison comparison;
  ProgramProgress progress;
  try {
    watch.Run(target, [&] {
      WritePlan(codeplug, job.plan, options.verify, watches, watches, comparison, progress);
    });
  } catch (const CToolkitError& failure) {
    if (comparison.DifferingBytes() > 0) {
      throw comparison.Mismatch("verify after writing " + options.file +
                                " failed, the closing request was not sent");
    }
    if (ResumeAddress(job.plan, progress)) {
      throw StoppedPartWay(failure, job.plan, progress, options);
    }
    if (InterruptRequested() && options.verify) {
      throw VerifyCutShort(job.plan, options);
    }
    throw;
  }
  // A stop that came with the last piece let the write finish.
  if (InterruptRequested() && !options.report.quiet) {
    std::fprintf(stderr, "zervane: %s came with the last piece: the write was finished\n",
                 InterruptName());
  }
  radio.Finish();
}

// One radio's run: the shared options, its own values and its backup file.
FleetRadio RadioWrite(const std::string& port, const std::vector<PlaceValue>& values,
                      const WriteOptions& options) {
  FleetRadio radio{port, {"write", options.file, "--port", port}};
  AddRadioArgs(
      radio, values, options.port, options.keeps,
      {{"--address", options.address},
       {"--format", options.format},
       {"--backup", options.backup.empty() ? std::string() : PortFileIn(options.backup, port)}},
      {{"--rdk", options.rdk},
       {"--plain", options.plain},
       {"--verify", options.verify},
       {"--force", options.force},
       {"--yes", options.answers.yes},
       {"--no", options.answers.no}});
  return radio;
}

// Refuses what names one radio's things, before anything is sent.
void RequireOneRadioOptions(const WriteOptions& options) {
  const std::vector<std::pair<const char*, bool>> single = {
      {"--from", !options.from.empty()},
      {"--dry-run", options.dryRun},
      {"--sim-save", !options.port.simSave.empty()},
      {"--trace", options.report.trace},
      {"--set", !options.sets.empty()},
      {"--field", !options.fields.empty()}};
  for (const auto& [name, given] : single) {
    if (given) {
      throw CCommandFailure(kExitUsage,
                            std::string(name) +
                                " is for one radio: give one --port, "
                                "without --values and --report",
                            {"--values FILE.csv gives each radio its own values"});
    }
  }
}

// Many radios, each its own copy: the template with its row's values and the bytes it keeps.
// Everything that can be refused is refused before any radio is sent a byte.
int WriteFleet(const WriteOptions& given) {
  RequireOneRadioOptions(given);
  RequireFleetFile(given.file);
  CheckFleetPorts(given.ports);
  const FleetValues values =
      given.values.empty() ? FleetValues{} : ReadFleetValues(given.values, given.ports);
  const ImageFile image = ReadImageFile(given.file, FormatByName(given.format));
  WriteOptions options = given;
  options.rdk = TakeAsRdk(image, given.rdk, given.plain, !given.address.empty());
  bool checksumsRight = true;
  std::vector<FleetRadio> radios;
  for (const std::string& port : options.ports) {
    const auto row = values.find(port);
    const std::vector<PlaceValue> own =
        row == values.end() ? std::vector<PlaceValue>{} : row->second;
    const std::unique_ptr<CImageCopy> copy =
        CopyForRadio(image, options.address, options.rdk, own, options.keeps);
    const FileWrite job = PlanWrite(*copy, options);
    checksumsRight = checksumsRight && job.checksumsRight;
    radios.push_back(RadioWrite(port, own, options));
  }
  if (!options.backup.empty()) {
    std::error_code error;
    fs::create_directories(os::FilePath(options.backup), error);
    for (const std::string& port : options.ports) {
      const COutputFile backup(PortFileIn(options.backup, port), options.force, {options.file});
    }
  }
  if (!checksumsRight && !options.answers.yes) {
    AskAboutChecksums(FileWrite{CTransferPlan{}, false}, options.file);
    for (FleetRadio& radio : radios) {
      radio.args.push_back("--yes");
    }
  }
  return RunFleet(radios, FleetOptions{"write", "Writing", options.reportFile, options.force,
                                       options.report.quiet});
}

int RunWrite(WriteOptions& given) {
  InstallMessageHandler(given.answers);
  if (!TakeOnePort(given.ports, given.port) || !given.values.empty() || !given.reportFile.empty()) {
    return WriteFleet(given);
  }
  const ImageFile image = ReadImageFile(given.file, FormatByName(given.format));
  // An RDK codeplug is written as one, told or not: its checksums asked about, its trailer set.
  WriteOptions options = given;
  options.rdk = TakeAsRdk(image, given.rdk, given.plain, !given.address.empty());
  const ImageFormat format = image.format;
  const std::unique_ptr<CImageCopy> copy =
      CopyForRadio(image, options.address, options.rdk, OptionValues(options.sets, options.fields),
                   options.keeps);
  FileWrite job = PlanWrite(*copy, options);
  if (job.plan.PieceCount() == 0) {
    throw CCommandFailure(kExitUsage, "--from " + options.from + ": " + options.file +
                                          " holds no byte there or above; nothing to write");
  }
  // Checked before anything is sent, so that the backup is never what stops a write.
  std::optional<COutputFile> backup;
  if (!options.backup.empty()) {
    backup.emplace(options.backup, options.force,
                   std::vector<std::string>{options.file, SimulatedMemoryFile(options.port)});
  }
  if (options.dryRun) {
    PrintDryRun(format, job, options);
    return kExitOk;
  }
  AskAboutChecksums(job, options.file);
  const auto started = std::chrono::steady_clock::now();
  WriteToRadio(job, *copy, backup, options);
  if (!options.report.quiet) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(backup ? SummaryStream(*backup) : stdout, "Wrote %s%s in %s\n",
                 DescribeWrite(format, job.plan, options).c_str(),
                 options.verify ? ", verified," : "", FormatDuration(seconds).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddWriteCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<WriteOptions>();
  CLI::App* command = app.add_subcommand(
      "write", "Program exactly a codeplug file's bytes into the radio, at their addresses");
  AddRadioFileOptions(*command, *options,
                      "The file is an RDK image, written at address 0: its section checksums are "
                      "checked first (and the trailer byte written after it); an RDK codeplug "
                      "image is taken as one without it",
                      "Write an RDK codeplug image as plain bytes");
  command->add_flag("--verify", options->verify,
                    "Read everything written back before the closing request and compare it");
  command
      ->add_option("--backup", options->backup,
                   "First save the radio's contents at the addresses the write changes to this "
                   "S-record file (zervane write OUT puts them back); with several radios, OUT is "
                   "a folder that gets one file per radio, named after its port")
      ->type_name("OUT");
  AddForceOption(*command, options->force);
  command
      ->add_option("--from", options->from,
                   "Write only the file's bytes from this address on (the trailer byte of an RDK "
                   "image too): finishes a write that stopped part way")
      ->type_name("A");
  command->add_flag("--dry-run", options->dryRun,
                    "Show what would be written (ranges, bytes, requests, time at 9600 baud) "
                    "without opening the port");
  AddAnswerOptions(*command, options->answers);
  AddReportOptions(*command, options->report);
  const std::string port = ExamplePort();
  SetExamples(*command, {"zervane write codeplug.srec --port " + port + " --verify",
                         "zervane write radio.srec --port " + port + " --rdk --backup before.srec",
                         "zervane write image.bin --port COM1 --address 0x1000 --dry-run",
                         "zervane write codeplug.srec --port " + port + " --from 0x001840",
                         "zervane write image.bin --port sim --sim-pace"});
  RunWhenChosen(*command, run, [options] { return RunWrite(*options); });
}
