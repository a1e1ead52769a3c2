// The toolkit's radio as a program other than zervane uses it: a write stopped through its
// observer says what the radio confirmed and where to go on, and going on from there leaves
// the radio holding the whole plan.
#include "zervane/toolkit/radio.hpp"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "zervane/toolkit/error.hpp"
#include "zervane/toolkit/image_diff.hpp"

namespace {

// Asks to stop once stopAfter pieces are done; counts the pieces it is shown.
class CStopAfter : public CTransferObserver {
 public:
  explicit CStopAfter(uint32_t stopAfter) : m_stopAfter(stopAfter) {}
  void Piece(uint32_t /*address*/, uint32_t /*length*/) override { ++pieces; }
  std::string StopReason() override { return pieces >= m_stopAfter ? "asked to stop" : ""; }

  uint32_t pieces = 0;

 private:
  uint32_t m_stopAfter;
};

TEST(RadioTest, AStoppedWriteSaysWhereToGoOnAndGoingOnFinishesIt) {
  const CTransferPlan plan = CTransferPlan::ForImage({{0x1000, Counting(1, 200)}}, "f.srec");
  ASSERT_EQ(plan.PieceCount(), 7u);
  CRadio radio("sim");
  CStopAfter stop(3);
  try {
    radio.Write(plan, stop);
    FAIL() << "the write did not stop";
  } catch (const CToolkitError& error) {
    EXPECT_EQ(error.Text(), "asked to stop");
  }
  const WriteOutcome stopped = radio.LastWrite();
  EXPECT_EQ(stopped.confirmedPieces, 3u);
  EXPECT_EQ(stopped.confirmedBytes, 96u);
  EXPECT_FALSE(stopped.closed);
  ASSERT_EQ(stopped.resumeAddress, 0x1060u);

  CTransferObserver quiet;
  const CompareOutcome partly = radio.Compare(plan.Outcome(), quiet);
  EXPECT_EQ(partly.comparedBytes, 200u);
  EXPECT_EQ(partly.differingBytes, 104u);  // the simulated radio's memory starts as zeros
  ASSERT_FALSE(partly.first.empty());
  EXPECT_EQ(partly.first.front().address, 0x1060u);

  const WriteOutcome rest = radio.Write(plan.From(*stopped.resumeAddress), quiet);
  EXPECT_TRUE(rest.closed);
  EXPECT_EQ(rest.confirmedBytes, 104u);
  EXPECT_TRUE(radio.Compare(plan.Outcome(), quiet).Equal());
  EXPECT_TRUE(DiffImages(radio.Read(plan.Outcome(), quiet), plan.Outcome()).Equal());
}

TEST(RadioTest, ABadPortIsAToolkitErrorOfUsage) {
  try {
    CRadio radio("COM0");
    FAIL() << "COM0 was taken";
  } catch (const CToolkitError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kUsage);
  }
}

}  // namespace
