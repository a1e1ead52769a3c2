// The one reader every layout operation goes through: image bytes from the buffer, within
// the bytes the image was given (never an RDK image's zero padding), or from the radio while a
// session has the layout source at 0. A failure of either kind is reported as false; no error
// object leaves it.
#include <algorithm>
#include <cstring>

#include "codeplug/codeplug.h"
#include "errors/error.h"

// The zeros that pad an RDK image to whole pieces are sent when it is programmed, but they
// are no part of its layout: a cut-short image must not parse, nor be edited, on them. A
// plain image is its whole buffer.
uint32_t CCodeplug::LayoutLength() const {
  return LayoutFormat == 1 ? ImageBuffer.Length : m_paddedLength;
}

uint8_t* CCodeplug::BufferBytes(uint32_t address, uint32_t count) const {
  if (m_image == nullptr || uint64_t{address} + count > LayoutLength()) {
    return nullptr;
  }
  return m_image.get() + address;
}

bool CCodeplug::ReadImageBytes(uint32_t address, uint32_t count, uint8_t* destination,
                               uint32_t piece) {
  if (m_layoutSource == 1) {
    const uint8_t* bytes = BufferBytes(address, count);
    if (bytes != nullptr && count > 0) {
      std::memcpy(destination, bytes, count);
    }
    return bytes != nullptr;
  }
  if (!FitsRadio(address, count)) {
    return false;
  }
  piece = std::clamp<uint32_t>(piece, 1, kMaxReadPiece);
  try {
    for (uint32_t done = 0; done < count; done += piece) {
      const uint32_t length = std::min(piece, count - done);
      m_broker.ReadRequest(address + done, static_cast<uint8_t>(length), destination + done);
    }
  } catch (const CError&) {
    return false;
  }
  return true;
}

bool CCodeplug::ReadImageWord(uint32_t address, uint32_t& value) {
  uint8_t bytes[2];
  if (!ReadImageBytes(address, 2, bytes)) {
    return false;
  }
  value = uint32_t{bytes[0]} << 8 | bytes[1];
  return true;
}

bool CCodeplug::WriteImageBytes(uint32_t address, uint32_t count, const uint8_t* source) {
  if (m_layoutSource == 1) {
    uint8_t* bytes = BufferBytes(address, count);
    if (bytes != nullptr && count > 0) {
      std::memcpy(bytes, source, count);
    }
    return bytes != nullptr;
  }
  if (!FitsRadio(address, count)) {
    return false;
  }
  try {
    for (uint32_t done = 0; done < count; done += kChunkSize) {
      m_broker.WriteRequest(address + done, std::min(kChunkSize, count - done), source + done);
    }
  } catch (const CError&) {
    return false;
  }
  return true;
}

bool CCodeplug::ReadBlockBytes(uint32_t address, uint32_t count, uint8_t* destination) {
  if (m_callerBlock == nullptr) {
    return ReadImageBytes(address, count, destination);
  }
  const ImageRecord& block = *m_callerBlock;
  if (block.Data == nullptr || uint64_t{address} + count > block.Length) {
    return false;
  }
  if (count > 0) {
    std::memcpy(destination, block.Data + address, count);
  }
  return true;
}
