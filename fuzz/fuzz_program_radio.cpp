// A whole programming run (CCodeplug::ProgramRadio, as WriteToRadio runs it) against a radio
// whose every answer comes from the fuzz input. Holds: a run that succeeds sent every piece
// of the image, in order, at its address, and each piece's last attempt was acknowledged
// and answered by a verified Good Write Reply; the closing request went last and was
// acknowledged; a run that fails throws one CGenError 3; an image that would reach past the
// radio's last address is refused with nothing sent; the port is closed and given back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "codeplug/codeplug.h"
#include "errors/error.h"
#include "fuzz_check.h"
#include "fuzzed_radio.h"

namespace {

constexpr size_t kMostImage = 200;  // up to seven pieces
constexpr int32_t kPort = 3;

Bytes WriteFrameFor(uint32_t address, const uint8_t* piece) {
  Bytes data{static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address)};
  data.insert(data.end(), piece, piece + CCodeplug::kChunkSize);
  return radio::EncodeFrame(0x17, data, true);
}

bool GoodWriteAnswered(const CFuzzedRadio::Exchange& exchange) {
  const std::optional<radio::DecodedFrame> reply = CFuzzedRadio::ReplyOf(exchange);
  return exchange.echoGood && exchange.afterEcho[0] != 0x60 && reply && reply->opcode == 0x84;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint32_t start = input.ConsumeIntegral<uint32_t>() & 0xFFFFFF;
  Bytes image = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(1, kMostImage));
  if (image.empty()) {
    image.push_back(0);
  }
  CScriptedPlatform platform;
  CPlatformScope scope(platform);
  CFuzzedRadio radio(input);
  platform.Serial.Radio = [&radio](const Bytes& frame) { return radio.Answer(frame); };

  const bool fits = CCodeplug::FitsRadio(start, (image.size() + 31) / 32 * 32);
  bool succeeded = false;
  {
    CCodeplug codeplug;
    FUZZ_CHECK(codeplug.StageImage(image.data(), image.size(), start, kPort) == 1);
    try {
      codeplug.ProgramRadio();
      succeeded = true;
    } catch (const CGenError& error) {
      FUZZ_CHECK(error.GetErrorCode() == 3);
      if (fits) {
        FUZZ_CHECK(std::strcmp(error.GetText(),
                               "General communication error while programming codeplug") == 0);
      } else {
        FUZZ_CHECK(std::strstr(error.GetText(), "goes past the radio's last address") != nullptr);
        FUZZ_CHECK(platform.Serial.Frames.empty());
      }
    }
    FUZZ_CHECK(fits || !succeeded);
    FUZZ_CHECK(platform.SerialHeld == 0 && !platform.Serial.IsOpen);
  }
  FUZZ_CHECK(platform.SerialHeld == 0 && platform.DelayTimerHeld == 0);
  if (!succeeded) {
    return 0;
  }

  // The padded image, piece by piece, as the radio should have received it.
  Bytes padded = image;
  padded.resize((image.size() + 31) / 32 * 32, 0);
  std::vector<Bytes> pieces;
  for (size_t at = 0; at < padded.size(); at += CCodeplug::kChunkSize) {
    pieces.push_back(WriteFrameFor(start + static_cast<uint32_t>(at), padded.data() + at));
  }
  const std::vector<Bytes>& frames = platform.Serial.Frames;
  size_t next = 0;  // the piece whose frames come now
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i][1] != 0x17) {
      continue;
    }
    FUZZ_CHECK(next < pieces.size());
    if (frames[i] != pieces[next]) {
      FUZZ_CHECK(next + 1 < pieces.size() && frames[i] == pieces[next + 1]);
      ++next;
    }
    // The last attempt of a piece is the one the next frame does not repeat.
    const bool lastAttempt = i + 1 == frames.size() || frames[i + 1] != frames[i];
    if (lastAttempt) {
      FUZZ_CHECK(GoodWriteAnswered(radio.Exchanges[i]));
    }
  }
  FUZZ_CHECK(next + 1 == pieces.size());
  FUZZ_CHECK(frames.back() == (Bytes{0xF1, 0x10, 0xFE}));
  FUZZ_CHECK(radio.Exchanges.back().echoGood && !radio.Exchanges.back().afterEcho.empty() &&
             radio.Exchanges.back().afterEcho[0] != 0x60);
  return 0;
}
