// The codeplug's buffer and the transfers that fill or move it: reading the whole codeplug
// back from the radio, programming the radio from an S-record file, loading a file and
// taking caller memory.
#include <algorithm>
#include <cstring>
#include <new>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "files/srecord.h"
#include "os/dialog.h"

namespace {

// Buffer sizes, doubling from 4 KiB to 256 KiB, the most AllocateImage gives.
constexpr uint32_t kSizeClasses[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000};
// Files are sized by their data bytes rounded up to whole 16-byte lines.
constexpr uint64_t kFileSizeStep = 16;
// The most data bytes one write request carries.
constexpr uint32_t kMaxWriteData = 251;

uint32_t ImageSizeFor(uint32_t requested) {
  for (uint32_t size : kSizeClasses) {
    // Below 4096 the bound is exclusive, above it inclusive: 4096 itself gets 8192.
    if (size == kSizeClasses[0] ? requested < size : requested <= size) {
      return size;
    }
  }
  return 0;
}

uint32_t FileSizeFor(uint32_t dataBytes) {
  const uint64_t rounded = (dataBytes + kFileSizeStep - 1) / kFileSizeStep * kFileSizeStep;
  for (uint32_t size : kSizeClasses) {
    if (rounded < size) {
      return size;
    }
  }
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

}  // namespace

bool CCodeplug::HoldImage(uint32_t size, bool zeroed) {
  m_image.reset(zeroed ? new (std::nothrow) uint8_t[size]() : new (std::nothrow) uint8_t[size]);
  if (m_image == nullptr) {
    return false;
  }
  ImageBuffer.Data = m_image.get();
  ImageBuffer.Length = size;
  m_paddedLength = size;
  return true;
}

uint32_t CCodeplug::AllocateImage(uint32_t requestedSize) {
  ReleaseImage();
  const uint32_t size = ImageSizeFor(requestedSize);
  if (size == 0) {
    os::ShowMessage("The buffer size is too large, will not be processed!",
                    os::kMbOk | os::kMbIconExclamation);
    return 0;
  }
  return HoldImage(size, true) ? size : 0;
}

uint32_t CCodeplug::AllocateForFile(SRecord& file) {
  ReleaseImage();
  m_recordCount = file.CountRecords();
  const uint32_t size = FileSizeFor(file.CountDataBytes());
  return size != 0 && HoldImage(size, true) ? size : 0;
}

uint32_t CCodeplug::AllocateRecordBuffer() {
  ReleaseImage();
  // Zeroed although every record overwrites what it uses: nothing stale is ever sent.
  return HoldImage(SRecord::kRecordDataSize, true) ? SRecord::kRecordDataSize : 0;
}

void CCodeplug::ReadNextChunk() {
  uint32_t address = 0;
  uint32_t length = 0;
  NextChunk(address, length);
  if (length == 0) {
    return;
  }
  m_broker.ReadRequest(address, static_cast<uint8_t>(length),
                       ImageBuffer.Data + (address - m_startAddress));
  ReportPiece(address, length);
}

void CCodeplug::RequireReadRange() const {
  // A size above the largest buffer is refused by its own message.
  const uint32_t bufferSize = ImageSizeFor(m_layout.CodeplugSize);
  if (bufferSize != 0) {
    RequireRadioRange(m_startAddress, bufferSize);
  }
}

bool CCodeplug::ReadFromRadio() {
  RunSessionTransfer("General communication error while reading codeplug", [this] {
    // A plain image's size is known before the port is opened; an RDK image's only once
    // its header has been read, from the bottom of the radio's memory.
    if (LayoutFormat != 1) {
      RequireReadRange();
    }
    OpenSession();
    m_layoutParsed = 0;
    if (LayoutFormat == 1) {
      if (!ParseLayoutHeader()) {
        throw CGenError(3, "Unable to determine external codeplug format");
      }
      m_layoutParsed = 1;
      RequireReadRange();
    }
    const uint32_t size = m_layout.CodeplugSize;
    if (ImageSizeFor(size) == 0) {
      CloseSession(false);  // the port is given back before the size message is shown
    }
    if (AllocateImage(size) == 0) {
      throw CGenError(3, "Unable to allocate memory for codeplug storage");
    }
    m_chunkCursor = 0;
    m_chunkCount = m_paddedLength / kChunkSize;
    try {
      for (uint32_t chunk = 0; chunk < m_chunkCount; ++chunk) {
        ReadNextChunk();
      }
    } catch (const CGenError&) {
      throw;  // kept with the image read so far
    } catch (const CError&) {
      ReleaseImage();  // a partly read codeplug is not kept
      throw;
    }
  });
  ImageBuffer.Address = 0;
  return BuildEditMap();
}

// Reads every record once before anything is taken from the file, so that a damaged record
// anywhere, a gap between records or a record beyond the radio's addresses is known up
// front. Reading starts again at the first record afterwards.
CCodeplug::FileRecordCheck CCodeplug::CheckRecords(SRecord& file) {
  const int32_t count = file.CountRecords();
  uint8_t data[SRecord::kRecordDataSize];
  ImageRecord record{data, 0, 0};
  FileRecordCheck check{true, true, 0, 0};
  bool haveEnd = false;
  uint64_t end = 0;
  for (int32_t i = 0; i < count && check.allGood; ++i) {
    check.allGood = file.ReadRecord(record);
    if (record.Length == 0) {
      continue;
    }
    if (haveEnd && record.Address != end) {
      check.contiguous = false;
    }
    end = uint64_t{record.Address} + record.Length;
    haveEnd = true;
    if (check.beyondLength == 0 && !FitsRadio(record.Address, record.Length)) {
      check.beyondAddress = record.Address;
      check.beyondLength = record.Length;
    }
  }
  file.IsValid();  // rewinds to the first record
  return check;
}

CCodeplug::FileRecordCheck CCodeplug::OpenCodeplugFile(SRecord& file, const char* path) {
  m_layoutSource = 1;
  if (!file.Open(path, FileModule::kModeRead)) {
    throw CGenError(3, "Unable to open codeplug file: %s", path);
  }
  if (!file.IsValid()) {
    throw CGenError(3, "File %s is not a valid SRecord file", path);
  }
  const FileRecordCheck check = CheckRecords(file);
  if (!check.allGood) {
    throw CGenError(3, "Error in reading codeplug file");
  }
  return check;
}

void CCodeplug::ReadWholeFile(SRecord& file) {
  m_wholeFile = 1;
  if (!file.ReadAll(ImageBuffer, m_paddedLength)) {
    throw CGenError(3, "Error in reading codeplug file");
  }
  if (LayoutFormat == 1) {
    m_layoutParsed = ParseLayoutHeader() ? 1 : 0;
  }
  m_chunkCount = WholeChunks(m_paddedLength);
  m_chunkCursor = 0;
  BuildEditMap();
}

void CCodeplug::PrepareFile(SRecord& file, const char* path) {
  // A file whose records leave gaps goes out record by record, each at its own address.
  const FileRecordCheck check = OpenCodeplugFile(file, path);
  uint32_t size = 0;
  if (check.contiguous) {
    size = AllocateForFile(file);
  } else {
    ReleaseImage();
    m_recordCount = file.CountRecords();
  }
  if (size == 0) {
    // Each record goes to its own address: none may reach past the radio's last one.
    RequireRadioRange(check.beyondAddress, check.beyondLength);
    m_wholeFile = 0;
    if (AllocateRecordBuffer() == 0) {
      throw CGenError(3, "Memory allocation error");
    }
    m_layoutParsed = 0;
    m_chunkCount = static_cast<uint32_t>(m_recordCount);
    return;
  }
  ReadWholeFile(file);
}

void CCodeplug::ProgramFromFile(const char* path, bool sendFinish) {
  RunSessionTransfer("General communication error while programming codeplug", [&] {
    // The file is opened and checked before the port: a file that cannot be opened shows
    // its message while the port is still free.
    SRecord file(0);
    PrepareFile(file, path);
    if (m_wholeFile == 1) {
      RequireRadioRange(m_startAddress, m_paddedLength);
    }
    OpenSession();
    for (uint32_t chunk = 0; chunk < m_chunkCount; ++chunk) {
      ProgramNextChunk(&file);
    }
    RunWrittenCheck();
    if (LayoutFormat == 1) {
      WriteTrailer();
    }
    if (sendFinish) {
      m_broker.FinishProgramming();
    }
  });
}

void CCodeplug::ProgramNextRecord(SRecord& file) {
  // A record takes up to kRecordDataSize bytes: a smaller buffer (no record buffer taken)
  // must not be read into, whatever the file holds.
  if (m_image == nullptr || m_paddedLength < SRecord::kRecordDataSize ||
      !file.ReadRecord(ImageBuffer)) {
    throw CGenError(3, "Error in reading codeplug file");
  }
  // A record can hold one byte more than a write request carries: it then goes out in
  // consecutive requests at consecutive addresses.
  for (uint32_t offset = 0; offset < ImageBuffer.Length; offset += kMaxWriteData) {
    const uint32_t piece = std::min(kMaxWriteData, ImageBuffer.Length - offset);
    m_broker.WriteRequest(ImageBuffer.Address + offset, piece, ImageBuffer.Data + offset);
  }
  ReportPiece(ImageBuffer.Address, ImageBuffer.Length);  // one record of chunk count
}

void CCodeplug::LoadFile(const char* path) {
  SRecord file(0);
  // Loading has no record mode: a file with gaps cannot be held as one image.
  if (!OpenCodeplugFile(file, path).contiguous) {
    throw CGenError(3, "Error in reading codeplug file");
  }
  if (AllocateForFile(file) == 0) {
    m_wholeFile = 0;
    m_layoutParsed = 0;
    throw CGenError(3, "Memory allocation error");
  }
  ReadWholeFile(file);
}

bool CCodeplug::InitFromMemory(const uint8_t* source, uint32_t length) {
  m_layout.CodeplugSize = length;
  if (AllocateImage(length) == 0) {
    throw CGenError(3, "Memory allocation new codeplug data failed");
  }
  // Padded to whole pieces (the buffer always has room), so that programming sends every
  // byte; the tail stays zero.
  m_paddedLength = WholeChunks(length) * kChunkSize;
  ImageBuffer.Length = length;
  if (length > 0) {
    std::memcpy(ImageBuffer.Data, source, length);
  }
  if (LayoutFormat == 1) {
    m_layoutSource = 1;
    m_layoutParsed = 0;  // the layout held was that of the image just replaced
    if (!ParseLayoutHeader()) {
      throw CGenError(3, "Unable to initialize codeplug with RDK format");
    }
    m_layoutParsed = 1;
  }
  m_chunkCount = m_paddedLength / kChunkSize;
  m_chunkCursor = 0;
  return BuildEditMap();
}
