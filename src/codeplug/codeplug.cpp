#include "codeplug/codeplug.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "errors/error.h"
#include "os/dialog.h"

namespace {

constexpr uint32_t kSessionPacingMs = 15;
constexpr uint32_t kSessionReplyTimeoutMs = 500;
constexpr int32_t kPlainImageSize = 4096;
// The longest image whose padded length, and the zero byte after it, a 32-bit length holds.
constexpr size_t kMaxImageLength = 0xFFFFFFE0u;

}  // namespace

// Closes the session however programming ends, with layout bytes taken from the buffer again.
class CCodeplug::CProgrammingSession {
 public:
  explicit CProgrammingSession(CCodeplug& codeplug) : m_codeplug(codeplug) {}
  ~CProgrammingSession() {
    m_codeplug.m_layoutSource = 1;
    m_codeplug.CloseSession(false);
  }
  CProgrammingSession(const CProgrammingSession&) = delete;
  CProgrammingSession& operator=(const CProgrammingSession&) = delete;

 private:
  CCodeplug& m_codeplug;
};

CCodeplug::CCodeplug() {
  ResetFields();
}

CCodeplug::~CCodeplug() {
  if (m_sessionOpen == 1) {
    CloseSession(false);
  }
}

void CCodeplug::ResetFields() {
  m_sessionOpen = 0;
  LayoutFormat = 1;
  m_layoutSource = 0;
  m_chunkCursor = 0;
  m_layoutParsed = 0;
  m_chunkCount = 0;
  m_layout = LayoutInfo{};
  m_blockOffset = 0;
  m_block = BlockFields{};
  m_callerBlock = nullptr;
  m_checksumPosition = 0;
  m_lastEditAddress = kNoEditAddress;
  m_linkEcho = 0;
  m_linkPort = 0;
  m_wholeFile = 0;
  m_recordCount = 0;
  ImageBuffer = ImageRecord{nullptr, 0, 0};
  m_paddedLength = 0;
  m_startAddress = 0;
}

void CCodeplug::ReleaseImage() {
  m_image.reset();
  // Nothing may be walked or read once the bytes are gone.
  ImageBuffer.Data = nullptr;
  ImageBuffer.Length = 0;
  m_paddedLength = 0;
  // The map and the last edit describe these bytes: no other image may be edited by them.
  m_editMap.reset();
  m_lastEditAddress = kNoEditAddress;
}

int CCodeplug::StageImage(const uint8_t* image, size_t count, uint32_t startAddress, int32_t port) {
  SetLayoutSource(1);
  SetLayoutFormat(0, kPlainImageSize);
  if (TakeImage(image, count) == 0) {
    return 0;
  }
  SetStartAddress(startAddress);
  SetLinkPort(port, 1);
  return 1;
}

int CCodeplug::CopyImage(const std::vector<uint8_t>& bytes) {
  return TakeImage(bytes.data(), bytes.size());
}

int CCodeplug::TakeImage(const uint8_t* bytes, size_t count) {
  if (count > kMaxImageLength) {
    return 0;
  }
  ReleaseImage();
  const uint32_t length = static_cast<uint32_t>(count);
  ImageBuffer.Length = length;
  m_paddedLength = WholeChunks(length) * kChunkSize;
  // One zero byte beyond the padded length, as the buffer has always carried.
  m_image.reset(new (std::nothrow) uint8_t[size_t{m_paddedLength} + 1]());
  if (m_image == nullptr) {
    ReleaseImage();
    return 0;
  }
  if (length > 0) {
    std::memcpy(m_image.get(), bytes, length);
  }
  ImageBuffer.Data = m_image.get();
  return 1;
}

void CCodeplug::SetLinkPort(int32_t port, uint8_t echo) {
  m_linkPort = port;
  m_linkEcho = echo;
}

void CCodeplug::SetLayoutFormat(int32_t format, int32_t size) {
  LayoutFormat = format;
  m_layoutParsed = 0;
  if (format == 0) {
    m_layout.CodeplugSize = static_cast<uint32_t>(size);
  }
}

void CCodeplug::OpenSession() {
  if (m_sessionOpen) {
    return;
  }
  CSbepComm& link = m_broker.Link();
  link.PacingDelay = kSessionPacingMs;
  link.ReplyTimeout = kSessionReplyTimeoutMs;
  m_layoutSource = 0;
  link.OpenLink(static_cast<uint32_t>(m_linkPort), m_linkEcho);
  m_broker.LinkOpen = 1;
  m_sessionOpen = 1;
}

void CCodeplug::CloseSession(bool sendFinish) {
  if (m_sessionOpen == 1 && sendFinish) {
    try {
      m_broker.FinishProgramming();
    } catch (const CError&) {
      // The radio may already have left programming mode; closing goes on regardless.
    }
  }
  // Also gives back a port that a failed OpenLink had already checked out.
  m_broker.Link().CloseLink();
  m_broker.LinkOpen = 0;
  m_sessionOpen = 0;
}

void CCodeplug::NextChunk(uint32_t& address, uint32_t& length) {
  if (m_chunkCursor >= m_paddedLength) {
    length = 0;
    return;
  }
  address = m_startAddress + m_chunkCursor;
  const uint32_t remaining = m_paddedLength - m_chunkCursor;
  length = remaining >= kChunkSize ? kChunkSize : remaining;
  m_chunkCursor += length;
}

void CCodeplug::ProgramNextChunk(SRecord* file) {
  if (file != nullptr && m_wholeFile == 0) {
    ProgramNextRecord(*file);
    return;
  }
  uint32_t address = 0;
  uint32_t length = 0;
  NextChunk(address, length);
  if (length == 0) {
    return;
  }
  m_broker.WriteRequest(address, length, ImageBuffer.Data + (address - m_startAddress));
  ReportPiece(address, length);
}

void CCodeplug::ReportPiece(uint32_t address, uint32_t length) const {
  if (m_progress) {
    m_progress(TransferPiece{address, length, m_chunkCount});
  }
}

void CCodeplug::WriteTrailer() {
  if (m_layoutParsed) {
    const uint8_t zero = 0;
    m_broker.WriteRequest(m_layout.TrailerAddress, 1, &zero);
  }
}

void CCodeplug::WriteAllChunks() {
  m_chunkCount = m_paddedLength / kChunkSize;
  m_chunkCursor = 0;
  try {
    m_broker.TestmodeRequest(0, 0, 0);
  } catch (const CError&) {
    // Radios that do not know test mode are programmed all the same.
  }
  for (uint32_t chunk = 0; chunk < m_chunkCount; ++chunk) {
    ProgramNextChunk();
  }
  RunWrittenCheck();
  if (LayoutFormat == 1) {
    WriteTrailer();
  }
  m_broker.FinishProgramming();
}

void CCodeplug::RunWrittenCheck() const {
  if (m_writtenCheck) {
    m_writtenCheck();
  }
}

void CCodeplug::RequireRadioRange(uint64_t address, uint64_t count) {
  if (!FitsRadio(address, count)) {
    const uint64_t last = std::min<uint64_t>(address + count - 1, UINT32_MAX);
    throw CGenError(3, "Codeplug at 0x%06X-0x%X goes past the radio's last address 0xFFFFFF",
                    static_cast<unsigned>(address), static_cast<unsigned>(last));
  }
}

void CCodeplug::ProgramRadio() {
  if (ImageBuffer.Data == nullptr) {
    throw CGenError(3, "Current codeplug buffer is empty");
  }
  RequireRadioRange(m_startAddress, m_paddedLength);
  if (LayoutFormat == 1 && !VerifyLayoutChecksums() &&
      os::ShowMessage("Codeplug image has checksum error, program anyway?",
                      os::kMbYesNo | os::kMbIconQuestion) != os::kIdYes) {
    throw CGenError(3, "Program codeplug aborted");
  }
  RunSessionTransfer("General communication error while programming codeplug", [this] {
    OpenSession();
    WriteAllChunks();
  });
}

void CCodeplug::RunSessionTransfer(const char* failureText, const std::function<void()>& transfer) {
  try {
    CProgrammingSession session(*this);
    transfer();
  } catch (const CGenError&) {
    throw;
  } catch (const CError&) {
    throw CGenError(3, "%s", failureText);
  }
}

void CCodeplug::Clear() {
  ReleaseImage();
  const uint8_t sessionOpen = m_sessionOpen;
  ResetFields();
  m_sessionOpen = sessionOpen;
}

const ImageRecord* CCodeplug::GetImageBuffer() const {
  return ImageBuffer.Data == nullptr ? nullptr : &ImageBuffer;
}
