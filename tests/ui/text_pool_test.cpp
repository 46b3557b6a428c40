#include "ui/text_pool.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Texts of every kind, short ones filling several blocks and long ones that
// outgrow a block, must come back as they went in, until the pool is cleared.
TEST(TextPool, GivesBackEveryTextItKept) {
  const QString short_kinds[] = {
      "d0000\\e0000000.txt",
      QString::fromUtf8("p\xc3\xa4iv\xc3\xa4.txt"),            // Latin-1
      QString::fromUtf8("\xe2\x82\xacuro\\\xe6\x97\xa5.txt"),  // UTF-16
      QString::fromUtf8("\xf0\x9f\x98\x80"),                   // a surrogate pair
      QString(200, 'x'),                                       // a two-byte length
  };
  const QString long_kinds[] = {
      QString(700'000, QChar(0x20AC)),  // longer than a block
      QString(3'000'000, 'y'),          // several blocks long
  };
  ui::TextPool pool;
  EXPECT_EQ(pool.Add(QString()), ui::TextPool::kEmpty);
  EXPECT_TRUE(pool.Text(ui::TextPool::kEmpty).isEmpty());
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<ui::TextPool::Id, QString>> kept;
    for (int k = 0; k < 60'000; ++k) {
      QString text = k % 10'000 == 7 ? long_kinds[k / 10'000 % 2] : short_kinds[k % 5] + QString::number(k);
      kept.emplace_back(pool.Add(text), text);
    }
    for (const auto& [id, text] : kept) {
      ASSERT_NE(id, ui::TextPool::kEmpty);
      ASSERT_EQ(pool.Text(id), text);
    }
    pool.Clear();
  }
}

}  // namespace
