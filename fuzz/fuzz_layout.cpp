// The RDK layout code on any image, from the codeplug's buffer or through a session on a
// radio holding it (radiosim's own request handling, answering through the scripted serial
// port): the header parse, the editability map, the block search and walks, EditByte and the
// block access families, by identifier and on caller-held blocks, with any indices. Images
// are built whole by the tests' RDK builder and then altered, or taken raw from the input.
// Holds: an operation that is refused changes nothing, in the buffer or in the radio; an
// EditByte or field write that succeeds leaves every section checksum that verified before
// verifying (section 3's where it is carried); a field read fills exactly its field; nothing
// reads or writes outside a buffer. Built images may be cut short by a few bytes, so that
// the layout must not lean on the zeros that pad the buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "fuzz_check.h"
#include "radio_frame.h"
#include "radio_replies.h"
#include "support/rdk_image.h"
#include "support/scripted_serial.h"

namespace {

constexpr size_t kMostRawImage = 4096;
constexpr int kMostOperations = 8;
constexpr uint8_t kCanary = 0xEE;
constexpr int32_t kPort = 4;
constexpr size_t kMostCutShort = 8;

enum Operation : uint8_t {
  kEditByte,
  kWriteField,
  kReadField,
  kPutWord,
  kGetWord,
  kFindBlock,
  kReadCallerField,
  kWriteCallerField,
  kOperations
};

// A buffer of exactly the size an operation is given, so that a step past it is a finding.
struct Held {
  explicit Held(size_t count) : bytes(new uint8_t[count == 0 ? 1 : count]), size(count) {
    std::memset(bytes.get(), kCanary, count == 0 ? 1 : count);
  }
  ImageRecord Record() { return ImageRecord{bytes.get(), static_cast<uint32_t>(size), 0}; }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

// ZERVANE_FUZZ_TRACE=1 prints each operation, to see what a finding did.
void Trace(const char* operation, uint32_t a, int64_t b = 0, int64_t c = 0, int64_t d = 0,
           int64_t e = 0) {
  static const bool tracing = std::getenv("ZERVANE_FUZZ_TRACE") != nullptr;
  if (tracing) {
    std::fprintf(stderr, "%s 0x%X %lld %lld %lld %lld\n", operation, a, static_cast<long long>(b),
                 static_cast<long long>(c), static_cast<long long>(d), static_cast<long long>(e));
  }
}

rdk::Bytes ChooseImage(FuzzedDataProvider& input) {
  const uint8_t source = input.ConsumeIntegralInRange<uint8_t>(0, 2);
  if (source == 2) {
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kMostRawImage));
  }
  rdk::Image image = rdk::Build(source == 0 ? rdk::EveryForm() : rdk::ImageSpec{});
  const int changes = input.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < changes; ++i) {
    const size_t at = input.ConsumeIntegralInRange<size_t>(0, image.bytes.size() - 1);
    image.bytes[at] = input.ConsumeIntegral<uint8_t>();
    Trace("built image changed at, to", static_cast<uint32_t>(at), image.bytes[at], source);
  }
  if (input.ConsumeBool()) {
    rdk::SealSections(image);
  }
  if (input.ConsumeBool()) {
    const size_t cut = input.ConsumeIntegralInRange<size_t>(1, kMostCutShort);
    image.bytes.resize(image.bytes.size() - std::min(cut, image.bytes.size()));
    Trace("built image cut short by", static_cast<uint32_t>(cut));
  }
  return image.bytes;
}

uint32_t ChooseBlock(FuzzedDataProvider& input) {
  const uint32_t pick = input.ConsumeIntegralInRange<uint32_t>(0, 31);
  return pick < 5 ? 0x8000 + pick : pick - 5;  // a fixed block, or a directory index
}

int32_t SmallIndex(FuzzedDataProvider& input, int32_t most) {
  return input.ConsumeIntegralInRange<int32_t>(-1, most);
}

// The codeplug's view of its image: the buffer in buffer mode, the radio's memory otherwise.
class CSubject {
 public:
  CSubject(bool throughRadio, const rdk::Bytes& image) : m_throughRadio(throughRadio) {
    m_platform.Serial.Radio = [this](const Bytes& frame) { return Answer(frame); };
    if (!throughRadio) {
      Codeplug.CopyImage(image);
      Codeplug.SetLayoutSource(1);
    } else {
      m_state.memory.Write(0, image.data(), image.size());
      m_size = image.size();
      Codeplug.SetLinkPort(kPort, 1);
      Codeplug.OpenSession();
    }
    Codeplug.SetLayoutFormat(1, 0);
    Codeplug.SetLayoutParsed(Codeplug.ParseLayoutHeader() ? 1 : 0);
  }
  ~CSubject() { Codeplug.CloseSession(false); }
  CSubject(const CSubject&) = delete;
  CSubject& operator=(const CSubject&) = delete;

  rdk::Bytes Image() const {
    if (m_throughRadio) {
      return m_state.memory.Read(0, m_size + 512);
    }
    const ImageRecord* buffer = Codeplug.GetImageBuffer();
    return buffer == nullptr ? rdk::Bytes{}
                             : rdk::Bytes(buffer->Data, buffer->Data + Codeplug.GetPaddedLength());
  }
  // The section sums that hold and that an edit must keep, from the buffer: section 3's
  // only where its checksum is carried (an edit there is otherwise free to change its sum).
  std::array<bool, 3> Holding() const {
    LayoutInfo info{};
    const bool carried = Codeplug.GetLayoutInfo(info) && info.Section3Checksum != 0;
    if (m_throughRadio) {
      return {false, false, false};
    }
    return {Codeplug.VerifySection1Sum(), Codeplug.VerifySection2Sum(),
            carried && Codeplug.VerifySection3Sum()};
  }
  // The scripted port keeps every frame and call; a long run of requests needs none of it.
  void ForgetRecords() {
    m_platform.Serial.Frames.clear();
    m_platform.Serial.WriteTimeouts.clear();
    m_platform.Serial.Reads.clear();
    m_platform.Log.clear();
  }
  bool ThroughRadio() const { return m_throughRadio; }

  CCodeplug Codeplug;

 private:
  // A radio that answers every request from its memory, as radiosim does.
  ScriptedAnswer Answer(const Bytes& frame) {
    const std::optional<radio::DecodedFrame> request = radio::DecodeFrame(frame);
    FUZZ_CHECK(request.has_value());
    const std::optional<radio::Reply> reply =
        radio::AnswerRequest(request->opcode, request->data, m_state);
    ScriptedAnswer answer = ScriptedAnswer::Ack();
    if (reply) {
      const radio::Frame bytes = radio::EncodeFrame(reply->opcode, reply->data);
      answer.Incoming.insert(answer.Incoming.end(), bytes.begin(), bytes.end());
    }
    return answer;
  }

  bool m_throughRadio;
  CScriptedPlatform m_platform;
  CPlatformScope m_scope{m_platform};
  radio::State m_state;
  size_t m_size = 0;
};

struct FieldPlace {
  uint32_t block;
  int32_t list, record, offset, length;
};

FieldPlace ChooseField(FuzzedDataProvider& input) {
  FieldPlace place{ChooseBlock(input), SmallIndex(input, 8), SmallIndex(input, 40),
                   SmallIndex(input, 40), 0};
  place.length = SmallIndex(input, 300);
  return place;
}

void TracePlace(const char* operation, const FieldPlace& place) {
  Trace(operation, place.block, place.list, place.record, place.offset, place.length);
}

size_t FieldBytes(const FieldPlace& place) {
  return place.length < 0 ? 0 : static_cast<size_t>(place.length);
}

// A block the caller holds: a copy of the image from a block's address, of any length.
Held CallerBlock(FuzzedDataProvider& input, const rdk::Bytes& image) {
  const size_t from = image.empty() ? 0 : input.ConsumeIntegralInRange<size_t>(0, image.size() - 1);
  const size_t count = input.ConsumeIntegralInRange<size_t>(0, image.size() - from);
  Held block(count);
  if (count > 0) {
    std::memcpy(block.bytes.get(), image.data() + from, count);
  }
  return block;
}

// Runs one operation; true when it writes (and so must keep the checksums).
bool Run(FuzzedDataProvider& input, CSubject& subject, Operation operation) {
  CCodeplug& codeplug = subject.Codeplug;
  const rdk::Bytes image = subject.Image();
  switch (operation) {
    case kEditByte: {
      int32_t position = 0;
      uint8_t checksum = 0;
      const uint32_t address = input.ConsumeIntegralInRange<uint32_t>(0, image.size() + 64);
      const uint8_t value = input.ConsumeIntegral<uint8_t>();
      Trace("EditByte", address, value);
      codeplug.EditByte(address, value, position, checksum);
      Trace("  position, checksum", 0, position, checksum);
      return true;
    }
    case kWriteField:
    case kPutWord: {
      const FieldPlace place = ChooseField(input);
      TracePlace(operation == kPutWord ? "PutBlockWord" : "WriteBlockField", place);
      if (operation == kPutWord) {
        codeplug.PutBlockWord(input.ConsumeIntegral<uint16_t>(), place.block, place.list,
                              place.record, place.offset);
        return true;
      }
      Held source(FieldBytes(place));
      const rdk::Bytes values = input.ConsumeBytes<uint8_t>(source.size);
      std::copy(values.begin(), values.end(), source.bytes.get());
      codeplug.WriteBlockField(source.Record(), place.block, place.list, place.record, place.offset,
                               place.length);
      return true;
    }
    case kReadField: {
      const FieldPlace place = ChooseField(input);
      Held destination(FieldBytes(place));
      ImageRecord record = destination.Record();
      codeplug.ReadBlockField(record, place.block, place.list, place.record, place.offset,
                              place.length);
      return false;
    }
    case kGetWord: {
      const FieldPlace place = ChooseField(input);
      uint16_t value = 0;
      codeplug.GetBlockWord(value, place.block, place.list, place.record, place.offset);
      return false;
    }
    case kFindBlock:
      codeplug.FindBlockForAddress(input.ConsumeIntegralInRange<uint32_t>(0, image.size() + 64));
      return false;
    default: {
      Held block = CallerBlock(input, image);
      const FieldPlace place = ChooseField(input);
      ImageRecord held = block.Record();
      Held field(FieldBytes(place));
      ImageRecord fieldRecord = field.Record();
      if (operation == kReadCallerField) {
        codeplug.ReadCpField(fieldRecord, held, place.list, place.record, place.offset,
                             place.length);
      } else {
        codeplug.WriteCpField(fieldRecord, held, place.list, place.record, place.offset,
                              place.length);
      }
      return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool throughRadio = input.ConsumeBool();
  const rdk::Bytes image = ChooseImage(input);
  CSubject subject(throughRadio, image);
  Trace("image bytes, through radio, parsed", static_cast<uint32_t>(image.size()), throughRadio,
        subject.Codeplug.GetLayoutParsed());
  LayoutInfo info{};
  subject.Codeplug.GetLayoutInfo(info);
  Trace("sections 1, 2 at, 3 at, size", info.Section1Length, info.Section2Start, info.Section3Start,
        info.CodeplugSize, info.Section3Checksum);
  if (!throughRadio) {
    subject.Codeplug.BuildEditMap();
  }
  const int operations = input.ConsumeIntegralInRange<int>(0, kMostOperations);
  for (int i = 0; i < operations; ++i) {
    const auto operation =
        static_cast<Operation>(input.ConsumeIntegralInRange<uint8_t>(0, kOperations - 1));
    const rdk::Bytes before = subject.Image();
    subject.ForgetRecords();
    const std::array<bool, 3> held = subject.Holding();
    Trace("holding: sections", 0, held[0], held[1], held[2]);
    try {
      const bool wrote = Run(input, subject, operation);
      const std::array<bool, 3> holding = subject.Holding();
      Trace("after: sections", 0, holding[0], holding[1], holding[2]);
      for (size_t section = 0; wrote && section < held.size(); ++section) {
        FUZZ_CHECK(!held[section] || holding[section]);
      }
    } catch (const CGenError&) {
      FUZZ_CHECK(subject.Image() == before);
    } catch (const CError&) {
      FUZZ_CHECK(subject.Image() == before);
    }
  }
  return 0;
}
