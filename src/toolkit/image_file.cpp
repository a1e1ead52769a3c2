#include "zervane/toolkit/image_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <system_error>
#include <utility>

#include "codeplug/codeplug.h"
#ifdef ZERVANE_CODEPLUG_TEXT
#include "codeplug_text.h"
#endif
#include "files/srecord.h"
#include "os/path.h"
#include "standard_input.h"
#include "zervane/toolkit/error.hpp"

namespace {

// Larger than the S-record text of the whole address space: more is no codeplug, and an
// endless stream (a device, a pipe) must not fill the memory.
constexpr size_t kLargestFile = 64u << 20;

// The most read at once; S-record text is taken in smaller pieces, kTextPiece, so that the
// text held besides the data stays small.
constexpr size_t kChunk = 65536;
constexpr size_t kTextPiece = 4096;

// Read a chunk at a time as a stream, so that standard input and pipes given by their path
// read whole too, and a file is never held twice.
class CInputChunks {
 public:
  explicit CInputChunks(const std::string& path) : m_name(DisplayName(path)) {
    if (IsStandardStream(path)) {
      TakeStandardInputAsBytes();
      m_in = &std::cin;
      return;
    }
    std::error_code error;
    const std::filesystem::path file = os::FilePath(path);
    if (std::filesystem::is_directory(file, error)) {
      throw CToolkitError(ErrorKind::kFile, path + " is a folder, not a codeplug file");
    }
    m_file.open(file, std::ios::binary);
    if (!m_file) {
      throw CToolkitError(ErrorKind::kFile, "cannot open " + path + ": " + std::strerror(errno));
    }
    m_in = &m_file;
    if (std::filesystem::is_regular_file(file, error)) {
      m_regular = true;
      m_sizeHint = static_cast<size_t>(std::filesystem::file_size(file, error));
    }
  }

  // The size of a regular file, 0 for a stream.
  size_t SizeHint() const { return m_sizeHint; }

  // A regular file can be read again from its start; a stream cannot.
  bool CanRewind() const { return m_regular; }
  void Rewind() {
    m_file.clear();
    m_file.seekg(0);
    m_taken = 0;
  }

  // Appends the next chunk, at most kChunk bytes, to the buffer; false once the input has
  // ended.
  template <typename Buffer>
  bool AppendTo(Buffer& buffer, size_t most = kChunk) {
    char chunk[kChunk];
    m_in->read(chunk, static_cast<std::streamsize>(std::min(most, kChunk)));
    const size_t got = static_cast<size_t>(m_in->gcount());
    if (m_in->bad()) {
      throw CToolkitError(ErrorKind::kFile, "cannot read " + m_name + ": " + std::strerror(errno));
    }
    m_taken += got;
    if (m_taken > kLargestFile) {
      throw CToolkitError(ErrorKind::kFile, m_name + " is larger than any codeplug file (64 MiB)");
    }
    buffer.insert(buffer.end(), chunk, chunk + got);
    return got > 0;
  }

 private:
  std::string m_name;
  std::ifstream m_file;
  std::istream* m_in = nullptr;
  size_t m_taken = 0;
  size_t m_sizeHint = 0;
  bool m_regular = false;
};

// Printable characters and line layout only: what a text file holds and an image does not.
bool LooksLikeText(const std::string& content) {
  const size_t sample = std::min<size_t>(content.size(), 4096);
  return std::all_of(
      content.begin(), content.begin() + static_cast<std::ptrdiff_t>(sample),
      [](char c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; });
}

// Records that follow on from each other make one range.
bool StartsRange(const std::vector<ImageRange>& ranges, const ImageRecord& record) {
  return ranges.empty() || ranges.back().End() != record.Address;
}

// A new range takes the room counted for it, if any, so that its bytes never move as they
// grow.
void AddRecord(ImageFile& image, const ImageRecord& record, const std::vector<size_t>& sizes) {
  if (record.Length == 0) {
    return;
  }
  if (StartsRange(image.ranges, record)) {
    image.ranges.push_back(ImageRange{record.Address, {}});
    if (image.ranges.size() <= sizes.size()) {
      image.ranges.back().bytes.reserve(sizes[image.ranges.size() - 1]);
    }
  }
  std::vector<uint8_t>& bytes = image.ranges.back().bytes;
  bytes.insert(bytes.end(), record.Data, record.Data + record.Length);
}

// A record and the line it stands on.
using RecordVisit = std::function<void(const ImageRecord&, uint32_t line)>;

// Records of one length on lines that follow on, each at the address where the one before
// ends: what a file of records usually is, kept in a few runs rather than a line a record.
struct LineRun {
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t line = 0;
  uint32_t count = 0;

  uint64_t End() const { return address + uint64_t{length} * count; }
  bool Covers(uint32_t at) const { return at >= address && at < End(); }
  uint32_t LineOf(uint32_t at) const { return line + (at - address) / length; }
};

void AddLine(std::vector<LineRun>& runs, const ImageRecord& record, uint32_t line) {
  if (record.Length == 0) {
    return;
  }
  if (!runs.empty()) {
    LineRun& last = runs.back();
    if (last.length == record.Length && last.End() == record.Address &&
        last.line + last.count == line) {
      ++last.count;
      return;
    }
  }
  runs.push_back(LineRun{record.Address, record.Length, line, 1});
}

std::string RecordsDisagreeing(uint32_t address) {
  return "records overlapping at " + HexAddress(address) + " give it different bytes";
}

// "line 3 and line 7 give 0x001008 different bytes": the first and the last record, in file
// order, that give the address a byte.
std::string LinesDisagreeing(const std::vector<LineRun>& runs, uint32_t address) {
  std::vector<uint32_t> lines;
  for (const LineRun& run : runs) {
    if (run.Covers(address)) {
      lines.push_back(run.LineOf(address));
    }
  }
  if (lines.size() < 2) {
    return RecordsDisagreeing(address);
  }
  return "line " + std::to_string(lines.front()) + " and line " + std::to_string(lines.back()) +
         " give " + HexAddress(address) + " different bytes";
}

// Reads S-record text a piece of whole lines at a time through the library's reader, which
// follows the pieces as one text, and refuses the file at the first place where it stops
// being records that read whole: nothing is read up to there and programmed short.
class CSRecordPieces {
 public:
  explicit CSRecordPieces(const std::string& path) : m_path(path) {}

  void Read(const char* lines, size_t length, const RecordVisit& visit) {
    char* text = new char[length + 1];
    std::memcpy(text, lines, length);
    text[length] = '\0';
    // The reader frees the text.
    if (m_pieces++ == 0) {
      m_reader.AttachText(text, static_cast<uint32_t>(length));
    } else {
      m_reader.ContinueText(text, static_cast<uint32_t>(length));
    }
    uint8_t data[SRecord::kRecordDataSize];
    ImageRecord record{data, 0, 0};
    while (m_reader.ReadRecord(record)) {
      visit(record, m_reader.RecordLine());
    }
    if (const SRecordFault* fault = m_reader.Fault()) {
      throw CToolkitError(ErrorKind::kFile, DisplayName(m_path) + ":" +
                                                std::to_string(fault->line) + ":" +
                                                std::to_string(fault->column) +
                                                ": not a valid S-record file: " + fault->what);
    }
  }

 private:
  std::string m_path;
  SRecord m_reader{0};
  size_t m_pieces = 0;
};

// The records as they come, read a piece of whole lines at a time, so that the text is
// never held whole.
void ForEachSRecord(CInputChunks& input, const std::string& path, std::string pending,
                    const RecordVisit& visit) {
  CSRecordPieces reader(path);
  for (bool more = true;;) {
    const size_t lineEnd = pending.rfind('\n');
    const size_t piece = !more ? pending.size() : lineEnd == std::string::npos ? 0 : lineEnd + 1;
    if (piece > 0) {
      reader.Read(pending.data(), piece, visit);
      pending.erase(0, piece);
    }
    if (!more) {
      return;
    }
    more = input.AppendTo(pending, kTextPiece);
  }
}

// The bytes of each range the records make, in order.
std::vector<size_t> RangeSizes(CInputChunks& input, const std::string& path, std::string head) {
  // For each range so far, an empty one whose address is where the range ends.
  std::vector<ImageRange> ends;
  std::vector<size_t> sizes;
  ForEachSRecord(input, path, std::move(head), [&](const ImageRecord& record, uint32_t) {
    if (record.Length == 0) {
      return;
    }
    if (StartsRange(ends, record)) {
      ends.push_back(ImageRange{record.Address, {}});
      sizes.push_back(0);
    }
    ends.back().address += record.Length;
    sizes.back() += record.Length;
  });
  return sizes;
}

// The records' bytes. A file is read twice, first to count each range's bytes, so that every
// range is given its room once; a stream, read once, lets its ranges grow. The records'
// lines go to runs.
void ReadSRecordFile(ImageFile& image, CInputChunks& input, std::string head,
                     std::vector<LineRun>& runs) {
  std::vector<size_t> sizes;
  if (input.CanRewind()) {
    sizes = RangeSizes(input, image.path, head);
    input.Rewind();
    head.clear();
    input.AppendTo(head, kTextPiece);
  }
  ForEachSRecord(input, image.path, std::move(head), [&](const ImageRecord& record, uint32_t line) {
    ++image.recordCount;
    AddRecord(image, record, sizes);
    AddLine(runs, record, line);
  });
}

// The image's bytes as they come, the first chunk already taken.
std::vector<uint8_t> ReadBinaryFile(CInputChunks& input, const std::string& head,
                                    const std::string& path) {
  std::vector<uint8_t> bytes;
  bytes.reserve(std::min<size_t>(input.SizeHint(), kRadioAddressSpace + 1));
  bytes.insert(bytes.end(), head.begin(), head.end());
  do {
    if (bytes.size() > kRadioAddressSpace) {
      throw CToolkitError(ErrorKind::kFile,
                          path + " is larger than the radio's 16 MiB address space");
    }
  } while (input.AppendTo(bytes));
  return bytes;
}

int RecordTypeFor(uint32_t lastAddress) {
  return lastAddress > 0xFFFFFF ? 3 : lastAddress > 0xFFFF ? 2 : 1;
}

// The writer says nothing when its end record does not go out (a disk full at the last
// bytes): a file that does not end with it is no whole file.
void RequireEndRecord(const std::string& name, const std::string& path, int recordType) {
  const std::string terminator = SRecord::TerminatorFor(recordType);
  std::ifstream in(os::FilePath(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  std::string tail(terminator.size(), '\0');
  if (size >= static_cast<std::streamoff>(tail.size())) {
    in.seekg(size - static_cast<std::streamoff>(tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  }
  if (!in || tail != terminator) {
    throw CToolkitError(ErrorKind::kFile,
                        "cannot write " + name + ": its end record did not go out");
  }
}

// name is the file as the user knows it, path where its content is written.
void WriteSRecords(const std::string& name, const std::string& path,
                   const std::vector<ImageRange>& ranges) {
  // One record type for the whole file, the one its highest address needs.
  uint32_t last = 0;
  for (const ImageRange& range : ranges) {
    // A range's last byte lies at a 32-bit address, whatever its end.
    last = std::max(last,
                    range.bytes.empty() ? range.address : static_cast<uint32_t>(range.End() - 1));
  }
  {
    SRecord file(0);  // its end record goes out as it closes
    if (!file.Open(path.c_str(), SRecord::kModeWrite)) {
      throw CToolkitError(ErrorKind::kFile, "cannot write " + name);
    }
    for (const ImageRange& range : ranges) {
      // The writer only reads the record's bytes.
      ImageRecord record{const_cast<uint8_t*>(range.bytes.data()),
                         static_cast<uint32_t>(range.bytes.size()), range.address};
      if (!file.WriteSrecData(record, RecordTypeFor(last))) {
        throw CToolkitError(ErrorKind::kFile, "cannot write " + name);
      }
    }
  }
  RequireEndRecord(name, path, RecordTypeFor(last));
}

void WriteBinary(const std::string& name, const std::string& path,
                 const std::vector<uint8_t>& bytes) {
  std::ofstream out(os::FilePath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw CToolkitError(ErrorKind::kFile, "cannot write " + name + ": " + std::strerror(errno));
  }
}

}  // namespace

size_t ByteCount(const std::vector<ImageRange>& ranges) {
  size_t count = 0;
  for (const ImageRange& range : ranges) {
    count += range.bytes.size();
  }
  return count;
}

size_t ImageFile::ByteCount() const {
  return ::ByteCount(ranges);
}

std::optional<ImageFormat> FormatByName(const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  if (name == "bin") {
    return ImageFormat::kBinary;
  }
  if (name == "srec") {
    return ImageFormat::kSRecord;
  }
  throw CToolkitError(ErrorKind::kUsage, "--format takes bin or srec, not " + name);
}

const char* FormatName(ImageFormat format) {
  return format == ImageFormat::kSRecord ? "S-record" : "binary";
}

#ifdef ZERVANE_CODEPLUG_TEXT
namespace {

// An export's text is taken as the image it stands for; named fields need the names file,
// which only import takes.
std::vector<uint8_t> CodeplugTextImage(const std::string& path, const std::string& text) {
  try {
    return ImportCodeplugText(text, nullptr);
  } catch (const CTextFileError& error) {
    const CToolkitError failure = TextFailure(path, error);
    throw CToolkitError(failure.Kind(), failure.Text(),
                        {"zervane import " + path +
                         " -o IMAGE makes the image (with --names for named fields); the "
                         "commands take the image"});
  }
}

}  // namespace
#endif

namespace {

// Says which records give an address different bytes.
using Disagreement = std::function<std::string(uint32_t address)>;

std::vector<ImageRange> JoinRanges(std::vector<ImageRange> ranges, const std::string& path,
                                   const Disagreement& disagreement) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ImageRange& a, const ImageRange& b) { return a.address < b.address; });
  std::vector<ImageRange> joined;
  for (ImageRange& range : ranges) {
    if (range.bytes.empty()) {
      continue;
    }
    if (joined.empty() || joined.back().End() < range.address) {
      joined.push_back(std::move(range));
      continue;
    }
    ImageRange& last = joined.back();
    const uint64_t overlap = std::min(last.End(), range.End()) - range.address;
    const uint8_t* kept = last.bytes.data() + (range.address - last.address);
    const auto differing = std::mismatch(kept, kept + overlap, range.bytes.data());
    if (differing.first != kept + overlap) {
      const auto at = static_cast<uint32_t>(range.address + (differing.first - kept));
      throw CToolkitError(ErrorKind::kFile, DisplayName(path) + ": " + disagreement(at));
    }
    last.bytes.insert(last.bytes.end(), range.bytes.begin() + static_cast<ptrdiff_t>(overlap),
                      range.bytes.end());
  }
  return joined;
}

}  // namespace

std::vector<ImageRange> JoinRanges(std::vector<ImageRange> ranges, const std::string& path) {
  return JoinRanges(std::move(ranges), path, RecordsDisagreeing);
}

namespace {

bool StartsFirst(const ImageRange& a, const ImageRange& b) {
  return a.address < b.address;
}

// Whether any two of the ranges share an address.
bool Overlapping(std::vector<const ImageRange*> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ImageRange* a, const ImageRange* b) { return StartsFirst(*a, *b); });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i]->address < ranges[i - 1]->End()) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The first chunk tells an S-record file from a binary image, and an export's text from
// both.
ImageFile ReadImageFile(const std::string& path, std::optional<ImageFormat> format) {
  ImageFile image;
  image.path = path;
  CInputChunks input(path);
  std::string head;
  input.AppendTo(head, kTextPiece);
  if (head.empty()) {
    throw CToolkitError(ErrorKind::kFile, DisplayName(path) + " is empty: it holds no codeplug");
  }
#ifdef ZERVANE_CODEPLUG_TEXT
  if (!format && LooksLikeCodeplugText(head)) {
    while (input.AppendTo(head)) {
    }
    image.ranges.push_back(ImageRange{0, CodeplugTextImage(path, head)});
    // What it is written back as, unless the command is told: S-records, as import does.
    image.format = ImageFormat::kSRecord;
    image.codeplugText = true;
    return image;
  }
#endif
  image.format =
      format.value_or(SRecord::LooksLikeRecords(head.data(), head.size()) ? ImageFormat::kSRecord
                                                                          : ImageFormat::kBinary);
  if (!format && image.format == ImageFormat::kBinary && LooksLikeText(head)) {
    std::vector<std::string> remedies{"--format bin takes it as a binary image all the same"};
    // S-records further in, after a blank line or a note: the check says what is wrong.
    while (input.AppendTo(head)) {
    }
    if (head.find("\nS") != std::string::npos) {
      remedies.insert(remedies.begin(),
                      "--format srec reads it as S-records and shows where it "
                      "stops being one");
    }
    throw CToolkitError(ErrorKind::kFile, DisplayName(path) + " is text, but not S-records",
                        std::move(remedies));
  }
  if (image.format == ImageFormat::kBinary) {
    image.ranges.push_back(ImageRange{0, ReadBinaryFile(input, head, path)});
    return image;
  }
  std::vector<LineRun> runs;
  ReadSRecordFile(image, input, std::move(head), runs);
  // Records that give an address its bytes twice: the same bytes are taken once, different
  // ones refused. A file without them keeps its ranges in its own order.
  std::vector<const ImageRange*> ranges;
  for (const ImageRange& range : image.ranges) {
    ranges.push_back(&range);
  }
  if (Overlapping(std::move(ranges))) {
    image.ranges = JoinRanges(std::move(image.ranges), path,
                              [&](uint32_t address) { return LinesDisagreeing(runs, address); });
  }
  return image;
}

std::string DisplayName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
}

std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t limit) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hex ? 2 : 0;
  if (text.size() == start) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit = -1;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (hex && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    }
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > limit) {
      return std::nullopt;
    }
  }
  return static_cast<uint32_t>(value);
}

std::string HexAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", address);
  return text;
}

std::vector<ImageRange> PlaceImage(ImageFile image, std::optional<uint32_t> address) {
  if (image.ranges.empty()) {
    throw CToolkitError(ErrorKind::kFile, image.path + " holds no data");
  }
  if (address && image.format == ImageFormat::kSRecord) {
    throw CToolkitError(ErrorKind::kUsage, "--address places a binary image; " +
                                               DisplayName(image.path) +
                                               " is an S-record file, whose records say where "
                                               "its bytes go");
  }
  std::vector<ImageRange> placed = std::move(image.ranges);
  if (address) {
    if (placed.size() > 1) {
      throw CToolkitError(ErrorKind::kUsage, "--address moves a file of one address range only; " +
                                                 image.path + " holds " +
                                                 std::to_string(placed.size()));
    }
    placed.front().address = *address;
  }
  for (const ImageRange& range : placed) {
    if (!CCodeplug::FitsRadio(range.address, range.bytes.size())) {
      throw CToolkitError(ErrorKind::kFile, image.path + ": " + std::to_string(range.bytes.size()) +
                                                " bytes from " + HexAddress(range.address) +
                                                " go past the radio's last address 0xFFFFFF");
    }
  }
  return placed;
}

bool IsStandardStream(const std::string& path) {
  return path == "-";
}

void WriteImageFile(const std::string& name, const std::string& path, ImageFormat format,
                    const std::vector<ImageRange>& ranges) {
  if (format == ImageFormat::kBinary && ranges.size() != 1) {
    throw CToolkitError(ErrorKind::kUsage, "a binary file holds one address range; " +
                                               std::to_string(ranges.size()) +
                                               " need an S-record file");
  }
  if (format == ImageFormat::kSRecord) {
    WriteSRecords(name, path, ranges);
  } else {
    WriteBinary(name, path, ranges.front().bytes);
  }
}

void WriteImageFile(const std::string& path, ImageFormat format,
                    const std::vector<ImageRange>& ranges) {
  WriteImageFile(path, path, format, ranges);
}
