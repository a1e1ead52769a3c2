#pragma once
// The codeplug: an image buffer and the session that moves it into the radio, 32 bytes
// per write request, framed by a test-mode request before and a closing request after.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/image_record.h"
#include "sbep/sbep_broker.h"

class CCodeplug {
 public:
  static constexpr uint32_t kChunkSize = 32;

  CCodeplug();
  virtual ~CCodeplug();
  CCodeplug(const CCodeplug&) = delete;
  CCodeplug& operator=(const CCodeplug&) = delete;

  // Copies the host's image once, straight into the padded buffer, as a plain image; 0 when
  // the buffer cannot be had. Throws nothing.
  int StageImage(const uint8_t* image, size_t count, uint32_t startAddress, int32_t port);
  int CopyImage(const std::vector<uint8_t>& bytes);

  void SetStartAddress(uint32_t address) { m_startAddress = address; }
  void SetLinkPort(int32_t port, uint8_t echo);
  void SetLayoutSource(int32_t flag) { m_layoutSource = flag; }
  void SetLayoutFormat(int32_t format, int32_t size);

  void OpenSession();
  void CloseSession(bool sendFinish);
  // The next piece of the image: length 0 when every piece has been handed out.
  void NextChunk(uint32_t& address, uint32_t& length);
  void ProgramNextChunk();
  void WriteTrailer();
  void ProgramRadio();

  void Clear();
  // The image record, or none when no image is held.
  const ImageRecord* GetImageBuffer() const;
  int32_t GetLayoutFormat() const { return LayoutFormat; }
  uint32_t GetPaddedLength() const { return m_paddedLength; }
  CSbepBroker& Broker() { return m_broker; }

  // 1: the image follows the RDK layout; 0: a plain image.
  int32_t LayoutFormat = 1;

 private:
  class CProgrammingSession;

  void ResetFields();
  // Takes count bytes into a fresh buffer of the padded length plus one zero byte.
  int TakeImage(const uint8_t* bytes, size_t count);
  void ReleaseImage();
  void WriteAllChunks();

  CSbepBroker m_broker;
  uint8_t m_sessionOpen = 0;
  // 1: layout bytes come from the image buffer; 0: from the radio.
  int32_t m_layoutSource = 0;
  uint32_t m_chunkCursor = 0;
  uint8_t m_layoutParsed = 0;
  uint32_t m_chunkCount = 0;
  int32_t m_codeplugSize = 0;
  int32_t m_trailerAddress = 0;
  uint8_t m_linkEcho = 0;
  int32_t m_linkPort = 0;

  // The image bytes, owned here; ImageBuffer is the record that describes them.
  std::unique_ptr<uint8_t[]> m_image;
  ImageRecord ImageBuffer{nullptr, 0, 0};
  uint32_t m_paddedLength = 0;
  uint32_t m_startAddress = 0;
};
