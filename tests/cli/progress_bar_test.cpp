/*
 * Feeds one bar half of a transfer, then asks for its line at many widths to check what is dropped
 * as room shrinks.
 */
#include "progress_bar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgressBarTest, TheBarLineFitsEveryTerminalWidthShortOfItsLastColumn) {
  CProgressBar bar(CProgressBar::Style::kNone, "Writing", 128, 4096);
  // 64 pieces of 32 bytes make 2048 of 4096, so 12 of the 24 cells are filled.
  for (int piece = 0; piece < 64; ++piece) {
    bar.Piece(0x1000 + 32 * static_cast<uint32_t>(piece), 32);
  }
  const std::string wide = bar.BarLine(200);
  EXPECT_TRUE(Contains(wide, "Writing [############............] 64/128 pieces  2048/4096 bytes"))
      << wide;
  // As the terminal narrows the bar narrows first, then the piece count goes, then the bar;
  // the bytes stay while they fit.
  bool barWithoutPieces = false;
  for (int columns = 2; columns <= 200; ++columns) {
    const std::string line = bar.BarLine(columns);
    ASSERT_LE(line.size(), static_cast<size_t>(columns - 1)) << line;
    // The label is cut to the line's length, so a three-character line must be "Wri".
    EXPECT_EQ(line.rfind(std::string("Writing").substr(0, line.size()), 0), 0u) << line;
    if (Contains(line, "pieces")) {
      EXPECT_TRUE(Contains(line, "[")) << line;
    }
    if (Contains(line, "[")) {
      EXPECT_TRUE(Contains(line, "2048/4096 bytes")) << line;
      // Without this flag the loop would also pass if bar and piece count always vanished
      // together.
      barWithoutPieces = barWithoutPieces || !Contains(line, "pieces");
    }
  }
  EXPECT_TRUE(barWithoutPieces);
  EXPECT_EQ(bar.BarLine(1), "");
  EXPECT_EQ(bar.BarLine(0), "");
}

}  // namespace
