// The plan every exact transfer follows: which bytes go where, in which pieces.
#include "zervane/toolkit/transfer_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes.h"
#include "zervane/toolkit/error.hpp"

namespace {

struct PieceSeen {
  uint32_t address;
  uint32_t length;
  uint8_t first;
  bool operator==(const PieceSeen&) const = default;
};

std::vector<PieceSeen> PiecesOf(const CTransferPlan& plan) {
  std::vector<PieceSeen> pieces;
  plan.ForEachPiece([&](const CTransferPlan::Piece& piece) {
    pieces.push_back({piece.address, piece.length, piece.bytes[0]});
  });
  return pieces;
}

Bytes Counted(uint8_t first, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(first + i);
  }
  return bytes;
}

TEST(TransferPlanTest, RangesThatTouchOrAgreeJoinAndGoOutInWholePieces) {
  // Out of order, two short records that follow on, one repeating bytes already given.
  const CTransferPlan plan = CTransferPlan::ForImage({{0x2000, Counted(0x50, 10)},
                                                      {0x1010, Counted(0x10, 30)},
                                                      {0x1000, Counted(0, 16)},
                                                      {0x1008, Counted(8, 8)}},
                                                     "f");

  ASSERT_EQ(plan.Ranges().size(), 2u);
  EXPECT_EQ(plan.Ranges()[0].address, 0x1000u);
  EXPECT_EQ(plan.Ranges()[0].bytes, Counted(0, 46));
  EXPECT_EQ(PiecesOf(plan),
            (std::vector<PieceSeen>{{0x1000, 32, 0}, {0x1020, 14, 32}, {0x2000, 10, 0x50}}));
  EXPECT_EQ(plan.PieceCount(), 3u);
  EXPECT_EQ(plan.ByteCount(), 56u);
  EXPECT_EQ(plan.ResumeAddress(1), 0x1020u);
  EXPECT_EQ(plan.ResumeAddress(3), std::nullopt);
}

TEST(TransferPlanTest, OverlappingRangesWithDifferentBytesAreRefused) {
  try {
    CTransferPlan::ForImage({{0x1000, Counted(0, 16)}, {0x100F, Bytes{0xEE}}}, "f.srec");
    FAIL() << "no refusal";
  } catch (const CToolkitError& failure) {
    EXPECT_EQ(failure.Kind(), ErrorKind::kFile);
    EXPECT_NE(failure.Text().find("f.srec: records overlapping at 0x00100F"), std::string::npos)
        << failure.Text();
  }
}

TEST(TransferPlanTest, TheTrailerGoesLastStaysInARestAndShowsInTheOutcome) {
  struct Case {
    uint32_t trailer;
    std::vector<ImageRange> outcome;
  };
  const Case cases[] = {
      {0x0005,
       {{0,
         [] {
           Bytes bytes = Counted(1, 40);
           bytes[5] = 0;
           return bytes;
         }()}}},
      {0x0028,
       {{0,
         [] {
           Bytes bytes = Counted(1, 40);
           bytes.push_back(0);
           return bytes;
         }()}}},
      {0x0100, {{0, Counted(1, 40)}, {0x100, Bytes{0}}}},
  };
  for (const Case& c : cases) {
    CTransferPlan plan = CTransferPlan::ForImage({{0, Counted(1, 40)}}, "f");
    plan.SetTrailer(c.trailer);

    const CTransferPlan rest = plan.From(0x21);

    EXPECT_EQ(PiecesOf(plan).back(), (PieceSeen{c.trailer, 1, 0}));
    EXPECT_EQ(plan.PieceCount(), 3u);
    EXPECT_EQ(plan.ByteCount(), 41u);
    const std::vector<ImageRange> outcome = plan.Outcome();
    ASSERT_EQ(outcome.size(), c.outcome.size()) << c.trailer;
    for (size_t i = 0; i < outcome.size(); ++i) {
      EXPECT_EQ(outcome[i].address, c.outcome[i].address) << c.trailer;
      EXPECT_EQ(outcome[i].bytes, c.outcome[i].bytes) << c.trailer;
    }
    EXPECT_EQ(PiecesOf(rest), (std::vector<PieceSeen>{{0x21, 7, 0x22}, {c.trailer, 1, 0}}));
    // The trailer, wherever it lies, is left alone from the address past the image.
    EXPECT_EQ(plan.ResumeAddress(2), 0x28u) << c.trailer;
    EXPECT_TRUE(plan.From(0x28).Ranges().empty()) << c.trailer;
    EXPECT_EQ(PiecesOf(plan.From(0x28)), (std::vector<PieceSeen>{{c.trailer, 1, 0}}));
  }
}

TEST(TransferPlanTest, TheEstimateCountsRequestsAndTakesALineTimeForEach) {
  const CTransferPlan plan = CTransferPlan::ForImage({{0, Bytes(4096)}}, "f");

  const TransferEstimate alone = EstimateWrite(plan, false, false);
  const TransferEstimate checked = EstimateWrite(plan, true, true);

  EXPECT_EQ(alone.writeRequests, 128u);
  EXPECT_EQ(alone.readRequests, 0u);
  EXPECT_EQ(checked.readRequests, 256u);
  // A 9600-baud line moves about 960 bytes a second; pieces add their frames and pauses.
  EXPECT_GT(alone.seconds, 4096 / 960.0);
  EXPECT_LT(alone.seconds, 2 * 4096 / 960.0);
  EXPECT_GT(checked.seconds, 3 * alone.seconds - 1);
}

}  // namespace
