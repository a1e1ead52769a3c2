// The sample RDK codeplug that ships beside the program is the fixture builder's image of
// every block form, and still a codeplug whose every checksum is right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "codeplug/codeplug.h"
#include "codeplug_file.h"
#include "rdk_checksums.h"
#include "support/rdk_image.h"
#include "zervane/toolkit/image_file.hpp"

namespace {

const std::string kSample = ZERVANE_SAMPLE_DIR "/sample-rdk.srec";

TEST(SampleRdkTest, TheShippedSampleIsTheBuildersImageAndVerifies) {
  const rdk::Image built = rdk::Build(rdk::EveryForm());
  // ZERVANE_WRITE_SAMPLE=1 makes the sample anew after the builder changed.
  if (std::getenv("ZERVANE_WRITE_SAMPLE") != nullptr) {
    WriteImageFile(kSample, ImageFormat::kSRecord, {ImageRange{0, built.bytes}});
  }
  const ImageFile sample = ReadImageFile(kSample, std::nullopt);
  ASSERT_EQ(sample.ranges.size(), 1u);
  EXPECT_EQ(sample.ranges[0].address, 0u);
  EXPECT_EQ(sample.ranges[0].bytes, built.bytes);

  CCodeplug codeplug;
  LoadIntoCodeplug(codeplug, sample, true);
  const nlohmann::json checksums = SectionChecksums(codeplug);
  EXPECT_TRUE(ChecksumsHold(checksums)) << DescribeChecksums(checksums);
}

}  // namespace
