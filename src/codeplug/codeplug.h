#pragma once
// The codeplug: an image buffer and the session that moves it into the radio, 32 bytes
// per write request, framed by a test-mode request before and a closing request after.
// An image in RDK format carries a layout (three checksummed sections, five fixed blocks, a
// block directory) that the codeplug reads from its buffer or, while a session is open,
// from the radio. The class is defined across the units of this folder: the session
// (codeplug.cpp), the buffer and its transfers (image_transfers.cpp), the two-mode layout
// reader (layout_bytes.cpp), header and directory (layout_header.cpp), block geometry
// (block_geometry.cpp), checksums (checksums.cpp), the editability map (edit_map.cpp) and
// block, list, record and field access (block_access.cpp).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "files/image_record.h"
#include "sbep/sbep_broker.h"

// The parsed layout as callers get it. The order is the record's own; keep it.
struct LayoutInfo {
  uint32_t CodeplugSize;
  int32_t DirectoryOffset;  // address of directory entry 0
  uint32_t DirectoryCount;
  uint32_t ReadOnlyOffset;
  uint32_t TrailerAddress;
  uint32_t Section3Start;
  uint32_t Section2Start;
  uint32_t Section3Length;
  uint32_t Section2Length;
  uint32_t Section1Length;
  uint8_t Section3Checksum;  // 1: a checksum byte follows section 3
};

// The decoded header of the current block and the size it gives.
struct BlockFields {
  int32_t RecordSize;   // bytes, or bits when bit-packed
  int32_t RecordCount;  // the list walks leave the count of the list reached here
  int32_t ListSize;     // 0 for a short header or variable-size lists
  int32_t ListCount;    // 0 for a short header
  uint8_t RecordExtraByte;
  uint8_t ListExtraByte;
  uint8_t BlockExtraByte;
  uint8_t BitPacked;
  uint32_t BlockSize;  // header and extra bytes included
};

class SRecord;

class CCodeplug {
 public:
  static constexpr uint32_t kChunkSize = 32;
  // Pieces of kChunkSize bytes that length bytes take, the last one possibly short.
  static constexpr uint32_t WholeChunks(uint32_t length) {
    return length / kChunkSize + (length % kChunkSize != 0 ? 1 : 0);
  }
  // Radio addresses travel as 24 bits: every transfer stays below this one.
  static constexpr uint32_t kRadioAddressSpace = 0x1000000;
  static constexpr bool FitsRadio(uint64_t address, uint64_t count) {
    return address + count <= kRadioAddressSpace;
  }
  // Throws CGenError 3 unless count bytes from address all lie at radio addresses. Every
  // transfer asks before it sends anything: a request carries only the low 24 bits, so the
  // bytes past the top would land at the bottom of the radio's memory.
  static void RequireRadioRange(uint64_t address, uint64_t count);
  // Block address 2 stands for the header bytes 2 to 20; it is never a block.
  static constexpr uint32_t kHeaderMarker = 2;
  // Editability map values.
  static constexpr uint8_t kNotEditable = 0;
  static constexpr uint8_t kBlockChecksum = 1;
  static constexpr uint8_t kSectionChecksum = 2;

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
  // Whether the layout fields describe the image; the loaders set it after their parse.
  void SetLayoutParsed(uint8_t flag) { m_layoutParsed = flag; }

  void OpenSession();
  void CloseSession(bool sendFinish);
  // The next piece of the image: length 0 when every piece has been handed out.
  void NextChunk(uint32_t& address, uint32_t& length);
  // The next piece of the image, or with a file in record mode its next record.
  void ProgramNextChunk(SRecord* file = nullptr);
  void WriteTrailer();
  // RDK images whose section checksums fail are programmed only when the user agrees.
  void ProgramRadio();

  // Buffers: each releases the image held first and returns the size it allocated, 0 on
  // failure. AllocateImage shows a message for a request above 262144 bytes.
  uint32_t AllocateImage(uint32_t requestedSize);
  uint32_t AllocateForFile(SRecord& file);
  uint32_t AllocateRecordBuffer();

  // Transfers between buffer, radio, files and caller memory. Every record of a file is
  // checked before anything is taken from it.
  void ReadNextChunk();
  bool ReadFromRadio();
  void PrepareFile(SRecord& file, const char* path);
  void ProgramFromFile(const char* path, bool sendFinish);
  void LoadFile(const char* path);
  bool InitFromMemory(const uint8_t* source, uint32_t length);

  // Blocks, lists, records and fields by block identifier and indices (list, record, byte
  // offset, length), on the image in the layout source's mode: the buffer, or the radio
  // while a session is open. Indices outside the block throw before anything moves; field
  // writes keep their covering checksum byte valid.
  void ReadBlock(ImageRecord& destination, uint32_t identifier);
  void ReadBlockList(ImageRecord& destination, uint32_t identifier, int32_t list);
  void ReadBlockRecord(ImageRecord& destination, uint32_t identifier, int32_t list, int32_t record);
  void ReadBlockField(ImageRecord& destination, uint32_t identifier, int32_t list, int32_t record,
                      int32_t offset, int32_t length);
  // Block-size bytes of the source, refused when it holds fewer; no checksum byte is
  // adjusted.
  void WriteBlock(const ImageRecord& source, uint32_t identifier);
  void WriteBlockField(const ImageRecord& source, uint32_t identifier, int32_t list, int32_t record,
                       int32_t offset, int32_t length);
  // Two bytes of a field, high byte first.
  void GetBlockWord(uint16_t& value, uint32_t identifier, int32_t list, int32_t record,
                    int32_t offset);
  void PutBlockWord(uint16_t value, uint32_t identifier, int32_t list, int32_t record,
                    int32_t offset);
  // The same on a block the caller holds from its first byte; nothing outside its record
  // is read or written. The list and record reads return the number of bytes copied.
  uint32_t ReadCpList(ImageRecord& destination, const ImageRecord& block, int32_t list);
  uint32_t ReadCpRecord(ImageRecord& destination, const ImageRecord& block, int32_t list,
                        int32_t record);
  void ReadCpField(ImageRecord& destination, const ImageRecord& block, int32_t list, int32_t record,
                   int32_t offset, int32_t length);
  void WriteCpField(const ImageRecord& source, ImageRecord& block, int32_t list, int32_t record,
                    int32_t offset, int32_t length);

  void Clear();
  // The image record, or none when no image is held.
  const ImageRecord* GetImageBuffer() const;
  int32_t GetLayoutFormat() const { return LayoutFormat; }
  int32_t GetLayoutSource() const { return m_layoutSource; }
  uint8_t GetLayoutParsed() const { return m_layoutParsed; }
  uint32_t GetPaddedLength() const { return m_paddedLength; }
  uint32_t GetStartAddress() const { return m_startAddress; }
  uint32_t GetChunkCount() const { return m_chunkCount; }
  // 1 when a file's data is held whole, 0 when it goes out record by record.
  uint8_t GetWholeFileFlag() const { return m_wholeFile; }
  CSbepBroker& Broker() { return m_broker; }

  // Header and directory. The parse fills the layout fields only when it succeeds and
  // leaves the parsed flag to its callers.
  bool ParseLayoutHeader();
  // Block address of a fixed block (0x8000 to 0x8004) or directory index; 0 = none. Only
  // the low 16 bits of the identifier count.
  uint32_t ResolveBlockId(uint32_t identifier);
  // False, and the record untouched, until the layout has been parsed.
  bool GetLayoutInfo(LayoutInfo& info) const;

  // Block geometry of the current block, the one at the block offset.
  void SetBlockOffset(uint32_t address) { m_blockOffset = address; }
  uint32_t GetBlockOffset() const { return m_blockOffset; }
  const BlockFields& GetBlockFields() const { return m_block; }
  void ClearBlockHeader();
  // False at the header marker, when the header cannot be read or its lists walked.
  bool DecodeBlockHeader();
  // The same for a block the caller holds from its first byte (block offset 0); nothing
  // outside the record is read.
  bool DecodeCpBlockHeader(const ImageRecord& block);
  bool ComputeBlockSize();
  // Bytes from a list's first record to record index.
  uint32_t RecordOffset(int32_t index) const;
  uint32_t RecordStride() const;
  // A list's records and its list extra byte, for the current record count.
  uint32_t ListLength() const;
  // Bytes from block + 6 to the first record of list index; with variable-size lists the
  // record count becomes that list's. False when a count byte cannot be read.
  bool ListOffset(int32_t index, uint32_t& offset);
  bool CpListOffset(int32_t index, const ImageRecord& block, uint32_t& offset);
  // Where an address lies in the current block, its header decoded: a header byte (offset
  // in the header), a list's record count byte, a record's data (offset in the record) or
  // extra byte, a list's or the block's extra byte, or block bytes that none of these is.
  struct BlockPlace {
    enum class Part {
      kOutside,
      kHeader,
      kListCount,
      kRecordData,
      kRecordExtra,
      kListExtra,
      kBlockExtra,
      kUnused
    };
    Part part = Part::kOutside;
    int32_t list = -1;
    int32_t record = -1;
    uint32_t offset = 0;
  };
  // Reads the record count bytes of the lists it walks past, as the list walks do; the
  // decoded header is left as it was.
  BlockPlace PlaceInBlock(uint32_t address);
  // The block holding an image address, its header left decoded; 0 = none, 2 = the header.
  uint32_t FindBlockForAddress(uint32_t address);
  uint32_t FindBlockInSection1(uint32_t address);
  uint32_t FindBlockInSection2(uint32_t address);
  uint32_t FindBlockInSection3(uint32_t address);
  // The directory entries the block search reads: those inside the image held.
  uint32_t DirectoryEntriesWithin() const;

  // Checksums: every covered run and its checksum byte sum to 0x5A.
  bool VerifyLayoutChecksums() const;
  bool VerifySection1Sum() const;
  bool VerifySection2Sum() const;
  bool VerifySection3Sum() const;
  // A section checksum byte (section 1, 2 or 3) as stored and as its covered bytes call for.
  struct SectionChecksum {
    bool InBuffer;  // false when the section or its checksum byte is not inside the buffer
    uint32_t Address;
    uint8_t Stored;
    uint8_t Expected;
    bool Holds() const { return InBuffer && Stored == Expected; }
  };
  SectionChecksum CheckSectionSum(int section) const;
  static uint8_t AdjustChecksum(uint8_t checksum, uint8_t newByte, uint8_t oldByte);
  // Checksum position for an address in the current block; false when none can be named.
  bool LocateChecksum(uint32_t address);
  void SectionChecksumPosition(uint32_t address);
  // Address of the last checksum found; 0 = none, -1 = no checksum applies.
  int32_t GetChecksumPosition() const { return m_checksumPosition; }
  // Stores one byte and keeps its checksum valid; position receives the checksum's address
  // or -1, checksum its new value when one changed.
  void EditByte(uint32_t address, uint8_t value, int32_t& position, uint8_t& checksum);

  // The editability map: one byte per byte of the padded image, released with the image.
  bool BuildEditMap();
  void MarkSection1();
  void MarkSection2();
  void MarkSection3();
  // Marks the current block (decoded at block) and returns the address just after it.
  uint32_t MarkBlock(uint32_t block);
  const uint8_t* GetEditMap() const { return m_editMap.get(); }

  // One piece a transfer has just moved, and how many the transfer moves in all.
  struct TransferPiece {
    uint32_t Address;
    uint32_t Length;
    uint32_t PieceCount;
  };
  // Told after every piece of a transfer. It may throw a CGenError to stop the transfer
  // there; the session is then closed as on any other failure. None by default.
  using ProgressHandler = std::function<void(const TransferPiece&)>;
  void SetProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
  // Run by ProgramRadio and ProgramFromFile once every piece is written and before anything
  // else is sent, so
  // that what was written can be read back while the radio still takes requests; it throws
  // a CGenError to stop before the closing request. None by default.
  using WrittenCheck = std::function<void()>;
  void SetWrittenCheck(WrittenCheck check) { m_writtenCheck = std::move(check); }

  // 1: the image follows the RDK layout; 0: a plain image.
  int32_t LayoutFormat = 1;

 private:
  class CProgrammingSession;
  class CCallerBlockScope;

  // One read request carries at most this many bytes.
  static constexpr uint32_t kMaxReadPiece = 252;
  // Header bytes 11 to 20 hold the five fixed block addresses; blocks start after them.
  static constexpr uint32_t kFixedTable = 11;
  static constexpr uint32_t kFixedBlocks = 5;
  static constexpr uint32_t kHeaderEnd = 21;
  static constexpr uint32_t kShortHeader = 3;
  static constexpr uint32_t kLongHeader = 6;
  // Section 3 opens with 8 bytes: flags, its length, the read-only area and the directory.
  static constexpr uint32_t kSection3HeadBytes = 8;
  // No image address is this large (the padded length stays below it).
  static constexpr uint32_t kNoEditAddress = 0xFFFFFFFF;

  void ResetFields();
  // Takes count bytes into a fresh buffer of the padded length plus one zero byte.
  int TakeImage(const uint8_t* bytes, size_t count);
  void ReleaseImage();
  void WriteAllChunks();
  void ReportPiece(uint32_t address, uint32_t length) const;
  void RunWrittenCheck() const;
  // Runs a transfer that opens the session: the session is closed, and the port given
  // back, on every way out before an error leaves. A CGenError passes on unchanged; any
  // other kind becomes CGenError 3 with the transfer's own text.
  void RunSessionTransfer(const char* failureText, const std::function<void()>& transfer);
  bool HoldImage(uint32_t size, bool zeroed);
  // What a codeplug file's records allow, all of them read and checked once.
  struct FileRecordCheck {
    bool allGood;
    // Every record with data starts where the one before it ended.
    bool contiguous;
    // The first record with data past the radio's addresses; length 0 when every record
    // can go to its own address.
    uint32_t beyondAddress;
    uint32_t beyondLength;
  };
  static FileRecordCheck CheckRecords(SRecord& file);
  // Opens a codeplug file and checks every record; throws for a bad one.
  FileRecordCheck OpenCodeplugFile(SRecord& file, const char* path);
  void ReadWholeFile(SRecord& file);
  // A read of the whole buffer for the codeplug size stays at radio addresses.
  void RequireReadRange() const;
  void ProgramNextRecord(SRecord& file);

  // The two-mode layout reader: count bytes at an image address from the buffer (within
  // LayoutLength) or from the radio in requests of at most piece bytes; false when
  // they cannot be had. Its twin writes to the buffer or in write requests of 32.
  bool ReadImageBytes(uint32_t address, uint32_t count, uint8_t* destination,
                      uint32_t piece = kMaxReadPiece);
  bool ReadImageWord(uint32_t address, uint32_t& value);
  bool WriteImageBytes(uint32_t address, uint32_t count, const uint8_t* source);
  // The bytes the layout may read and write from the buffer's start.
  uint32_t LayoutLength() const;
  // The image buffer's bytes at address, or none unless all count lie inside the layout's.
  uint8_t* BufferBytes(uint32_t address, uint32_t count) const;
  // Block bytes: from the caller's block while one is in use, else from the image.
  bool ReadBlockBytes(uint32_t address, uint32_t count, uint8_t* destination);

  // Whole bytes for count records of bits bits each.
  static uint32_t PackedBytes(uint32_t count, uint32_t bits) { return (count * bits + 7) / 8; }
  bool DecodeHeaderBytes(const uint8_t* header);
  enum class BlockMatch { kNo, kYes, kUnreadable };
  // Decodes the block at block and tells whether it holds the address; a section 3 block
  // holds only addresses after its first byte.
  BlockMatch MatchBlock(uint32_t block, uint32_t address, bool afterFirstByte);
  uint32_t VariableListBytes(int32_t recordCount) const;
  BlockPlace PlaceInList(uint32_t at, int32_t list, uint32_t recordsStart);
  BlockPlace PlaceInRecords(uint32_t at, int32_t list, uint32_t recordsStart) const;
  SectionChecksum SumOf(uint32_t first, uint32_t count, uint32_t checksumAt) const;
  int32_t SectionRule(uint32_t address) const;
  bool IsUnsummedSectionByte(uint32_t address) const;
  // Section 1, 2 or 3 of an address, or 0 past section 3 (its checksum byte, when the header
  // says one follows, is section 3's).
  int SectionOf(uint32_t address) const;
  // The layout's own bytes rather than a block's: the header, section 2's length, section
  // 3's header, the section checksums and the unsummed second-last bytes.
  bool IsLayoutByte(uint32_t address) const;
  bool IsSectionChecksumByte(uint32_t address) const;
  // Whether a field write of count bytes at address that adjusts the checksum at position
  // (-1: none) keeps every section checksum that held: each byte is block data in the
  // checksum's section, and the checksum is that section's own or a byte of block data.
  bool FieldKeepsSections(uint32_t address, uint32_t count, int32_t position) const;
  bool LocateInLongBlock(uint32_t address);
  bool LocateInShortBlock(uint32_t address);
  int32_t BlockOrSectionChecksum(uint32_t address) const;
  void SetChecksumPosition(int32_t position);
  void Mark(uint32_t address, uint32_t count, uint8_t value);
  uint32_t MarkDecodedBlock(uint32_t block, uint32_t after);
  uint32_t WalkBlock(uint32_t block, bool mark);
  // Marks blocks named in directory order, each once.
  void MarkDirectoryBlocks(const std::vector<uint32_t>& blocks);
  static constexpr uint32_t kNoBlockEnd = 0xFFFFFFFF;

  // Block access: the messages of a family, and a field's indices.
  struct BlockTexts {
    const char* format;
    const char* communication;
  };
  struct BlockField {
    int32_t list;
    int32_t record;
    int32_t offset;
    int32_t length;
  };
  static const BlockTexts kBlockReadTexts;
  static const BlockTexts kBlockWriteTexts;
  // Parses the header if needed, resolves the identifier and decodes the block's header.
  void EnterBlock(uint32_t identifier, const BlockTexts& texts);
  void EnterCallerBlock(const ImageRecord& block, const char* rangeText);
  // Offsets from the block's first byte, after the index limits have passed.
  uint32_t ListStart(int32_t list, const char* rangeText, const char* walkText,
                     const ImageRecord* callerBlock);
  // A field's offset, and the end of its list's record bytes.
  struct FieldPlace {
    uint32_t start;
    uint32_t recordsEnd;
  };
  FieldPlace FieldStart(const BlockField& field, const char* rangeText, const char* walkText,
                        const ImageRecord* callerBlock);
  // Field writes stay inside their list's records and their block.
  void RequireFieldInsideRecords(const FieldPlace& place, uint32_t count) const;
  // The message for an own-image transfer that failed: out of range on the buffer, the
  // family's communication message through the radio.
  const char* OwnImageFailure(const BlockTexts& texts) const;
  void ReadOwnBytes(uint32_t address, uint32_t count, uint8_t* destination, uint32_t piece,
                    const BlockTexts& texts);
  void WriteOwnBytes(uint32_t address, uint32_t count, const uint8_t* source);
  bool ChecksumOutsideField(uint32_t address, uint32_t count) const;
  void CopyFromCaller(const ImageRecord& block, uint32_t start, uint32_t count,
                      uint8_t* destination, const char* rangeText) const;

  CSbepBroker m_broker;
  uint8_t m_sessionOpen = 0;
  // 1: layout bytes come from the image buffer; 0: from the radio.
  int32_t m_layoutSource = 0;
  uint32_t m_chunkCursor = 0;
  uint8_t m_layoutParsed = 0;
  uint32_t m_chunkCount = 0;

  // Header and directory; the codeplug size also for plain images.
  LayoutInfo m_layout{};
  // The current block.
  uint32_t m_blockOffset = 0;
  BlockFields m_block{};
  // A caller's block that block reads come from instead of the image.
  const ImageRecord* m_callerBlock = nullptr;
  // The last checksum search, and the edit address it served (none: kNoEditAddress).
  int32_t m_checksumPosition = 0;
  uint32_t m_lastEditAddress = 0;
  std::unique_ptr<uint8_t[]> m_editMap;

  uint8_t m_linkEcho = 0;
  int32_t m_linkPort = 0;
  // A file being programmed: its data held whole (1) or sent record by record (0).
  uint8_t m_wholeFile = 0;
  int32_t m_recordCount = 0;

  // The image bytes, owned here; ImageBuffer is the record that describes them.
  std::unique_ptr<uint8_t[]> m_image;
  ImageRecord ImageBuffer{nullptr, 0, 0};
  uint32_t m_paddedLength = 0;
  uint32_t m_startAddress = 0;
  ProgressHandler m_progress;
  WrittenCheck m_writtenCheck;
};

// Lends a caller's block to the block reads for as long as it lives.
class CCodeplug::CCallerBlockScope {
 public:
  CCallerBlockScope(CCodeplug& codeplug, const ImageRecord& block)
      : m_codeplug(codeplug), m_kept(codeplug.m_callerBlock) {
    codeplug.m_callerBlock = &block;
  }
  ~CCallerBlockScope() { m_codeplug.m_callerBlock = m_kept; }
  CCallerBlockScope(const CCallerBlockScope&) = delete;
  CCallerBlockScope& operator=(const CCallerBlockScope&) = delete;

 private:
  CCodeplug& m_codeplug;
  const ImageRecord* m_kept;
};
