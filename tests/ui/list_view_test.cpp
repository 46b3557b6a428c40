#include "ui/list_view.h"

#include <QHeaderView>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/ui/window_test_support.h"
#include "ui/twips.h"

namespace {

// Each row as "text|sub1|sub2|sub3", read through the model as the view draws it.
std::vector<std::string> Rows(const ui::ListView& view) {
  // What the view shows once the event loop has run, as a user would see it.
  QCoreApplication::sendPostedEvents();
  std::vector<std::string> rows;
  const QAbstractItemModel* model = view.model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QString row;
    for (int c = 0; c < model->columnCount(); ++c) {
      if (c) row += '|';
      row += model->index(r, c).data().toString();
    }
    rows.push_back(row.toStdString());
  }
  return rows;
}

class ListViewTest : public ::testing::Test {
 protected:
  // Before the fixture, whose view needs the application.
  static void SetUpTestSuite() { window_test_support::EnsureApplication(); }

  void SetUp() override {
    view_.resize(ui::TwipsToPixels(11175), ui::TwipsToPixels(6615));
    view_.SetView(ui::kReportView);
    for (const char* title : {"A", "B", "C", "D"}) view_.ColumnHeaders().Add(title, 1500);
  }

  ui::ListView view_;
};

TEST_F(ListViewTest, AddAtOneMakesTheTopRow) {
  for (const char* name : {"a.txt", "b\\c.txt", "d.txt"}) {
    ui::ListItem row = view_.ListItems().Add(1, name);
    row.SetSubItem(1, "500");
    row.SetSubItem(3, "0");
  }
  EXPECT_EQ(Rows(view_), (std::vector<std::string>{
                             "d.txt|500||0", "b\\c.txt|500||0", "a.txt|500||0"}));
  EXPECT_EQ(view_.ListItems().Count(), 3);
  EXPECT_EQ(view_.ListItems().Item(3).Text(), "a.txt");
  EXPECT_EQ(view_.ListItems().Item(1).SubItem(1), "500");
}

TEST_F(ListViewTest, AddAtOtherPlacesAndClear) {
  view_.ListItems().Add(1, "x");
  view_.ListItems().Add(2, "below x");        // after the last row
  view_.ListItems().Add(2, "between");
  view_.ListItems().Add(1, "top").SetSubItem(2, "2024-01-02 03:04");
  EXPECT_EQ(Rows(view_), (std::vector<std::string>{
                             "top||2024-01-02 03:04|", "x|||", "between|||", "below x|||"}));
  view_.ListItems().Clear();
  EXPECT_EQ(view_.ListItems().Count(), 0);
  EXPECT_EQ(view_.model()->rowCount(), 0);
  EXPECT_EQ(view_.ColumnHeaders().Count(), 4);  // clearing rows keeps the columns
}

// Neighbouring rows share a repeated text; after a clear, the same text is
// stored afresh, not named by what the cleared rows used.
TEST_F(ListViewTest, RepeatedTextsSurviveAClear) {
  view_.ListItems().Add(1, "a").SetSubItem(1, "500");
  view_.ListItems().Add(1, QString::fromUtf8("\xe2\x82\xac.txt")).SetSubItem(1, "500");
  EXPECT_EQ(Rows(view_), (std::vector<std::string>{"\xe2\x82\xac.txt|500||", "a|500||"}));
  view_.ListItems().Clear();
  view_.ListItems().Add(1, "b").SetSubItem(1, "500");
  view_.ListItems().Item(1).SetSubItem(3, "500");
  EXPECT_EQ(Rows(view_), (std::vector<std::string>{"b|500||500"}));
  EXPECT_EQ(view_.ListItems().Item(1).SubItem(1), "500");
}

TEST_F(ListViewTest, ColumnsTakeTitlesAndTwipWidths) {
  ui::ListView view;
  view.resize(ui::TwipsToPixels(11175), 100);
  EXPECT_FALSE(view.header()->isVisibleTo(&view));
  view.SetView(ui::kReportView);
  EXPECT_TRUE(view.header()->isVisibleTo(&view));
  EXPECT_NEAR(view.Width(), 11175, 1440 / ui::LogicalDpi());
  view.ColumnHeaders().Add("Filename/Dir", 2793.75);
  view.ColumnHeaders().Add("Size (Compressed)", 1440);
  ASSERT_EQ(view.ColumnHeaders().Count(), 2);
  EXPECT_EQ(view.ColumnHeaders().Title(1), "Filename/Dir");
  EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), "Size (Compressed)");
  EXPECT_EQ(view.columnWidth(0), ui::TwipsToPixels(2793.75));
  EXPECT_EQ(view.columnWidth(1), ui::TwipsToPixels(1440));
  EXPECT_FALSE(view.header()->stretchLastSection());  // columns keep the widths given
}

TEST_F(ListViewTest, FullRowSelectSelectsEveryCellOfTheRow) {
  view_.ListItems().Add(1, "a").SetSubItem(1, "1");
  QCoreApplication::sendPostedEvents();  // the view learns of the row
  view_.SetFullRowSelect(true);
  view_.setCurrentIndex(view_.model()->index(0, 0));
  EXPECT_EQ(view_.selectionModel()->selectedIndexes().size(), 4);
  view_.SetFullRowSelect(false);
  view_.setCurrentIndex(view_.model()->index(0, 1));
  EXPECT_EQ(view_.selectionModel()->selectedIndexes().size(), 1);
}

}  // namespace
