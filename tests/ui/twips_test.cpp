/*
 * Checks the twip-to-pixel conversion against the screen's logical DPI. One test works from
 * whatever DPI the application reports; the other pins exact rounding at 96 DPI and is skipped on
 * any other screen.
 */
#include "ui/twips.h"

#include <gtest/gtest.h>

#include "tests/ui/window_test_support.h"

namespace {

TEST(Twips, ConvertAtTheScreensLogicalDpi) {
  window_test_support::EnsureApplication();
  const double dpi = ui::LogicalDpi();
  ASSERT_GT(dpi, 0);
  // One inch is 1440 twips at any DPI.
  EXPECT_EQ(ui::TwipsToPixels(1440), static_cast<int>(std::lround(dpi)));
  const QRect rect = ui::TwipsRect(120, 720, 11175, 6615);
  EXPECT_EQ(rect, QRect(std::lround(120 * dpi / 1440), std::lround(720 * dpi / 1440),
                        std::lround(11175 * dpi / 1440), std::lround(6615 * dpi / 1440)));
}

TEST(Twips, FifteenTwipsToThePixelAt96Dpi) {
  window_test_support::EnsureApplication();
  if (ui::LogicalDpi() != 96) GTEST_SKIP() << "screen is not at 96 DPI";
  // At 96 DPI a pixel is 1440 / 96 = 15 twips, so 2175 twips gives 145 pixels, 7 gives 0.47
  // rounded to 0, and 8 gives 0.53 rounded to 1.
  const struct { double twips; int pixels; } cases[] = {
      {0, 0}, {15, 1}, {120, 8}, {2175, 145}, {495, 33}, {11385, 759}, {7800, 520}, {7, 0}, {8, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::TwipsToPixels(c.twips), c.pixels) << c.twips;
  EXPECT_DOUBLE_EQ(ui::PixelsToTwips(745), 11175.0);
}

}  // namespace
