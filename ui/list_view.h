#pragma once
// The list view control in report view: rows of four text cells, always read
// as text. The rows are a model over a deque (inserting at the top is O(1));
// the view only draws what is visible, so a list of a million rows stays quick.
// A row is four ids into a text pool, so it stays small too.
//
//   list.ColumnHeaders().Add("Filename/Dir", list.Width() / 4);
//   ListItem row = list.ListItems().Add(1, "a.txt");   // new top row
//   row.SetSubItem(1, "500");

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <array>
#include <deque>

#include "ui/text_pool.h"

namespace ui {

// View values.
inline constexpr int kReportView = 3;

class ListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void AddColumn(const QString& title);
  // `row` counts from 0; rows from there down move one place.
  void InsertRow(int row, const QString& text);
  void SetSubItem(int row, int sub_item, const QString& text);
  void Clear();
  // Every row, including those the views have not been told of yet.
  int RowCountAll() const { return static_cast<int>(rows_.size()); }
  // `column` 0 is the row's text, 1 to 3 its SubItems; throws std::out_of_range past them.
  QString Cell(int row, int column) const;
  // Tells the views of rows added at the top since they last looked.
  void Flush();

 private:
  // The text, then SubItems 1 to 3.
  static constexpr int kCells = 4;
  using Cells = std::array<TextPool::Id, kCells>;

  // The id of `text`, stored unless it is the one last stored in `column`:
  // neighbouring rows often share a date or a size, and then share its bytes.
  TextPool::Id Keep(int column, const QString& text);

  std::deque<Cells> rows_;
  TextPool texts_;
  struct Recent {
    QString text;
    TextPool::Id id = TextPool::kEmpty;
  };
  std::array<Recent, 4> recent_;
  QStringList titles_;
  // Rows added at the top are announced to the views in one batch, when the
  // event loop next runs: a signal pair per row made a million-row listing slow.
  int pending_top_ = 0;
};

class ListView;

// One row, as ListItems().Add hands it back. It names the row by its place,
// so it is valid until the list next changes its rows.
class ListItem {
 public:
  ListItem(ListModel* model, int row) : model_(model), row_(row) {}

  QString Text() const { return model_->Cell(row_, 0); }
  // `index` is 1 to 3.
  QString SubItem(int index) const;
  void SetSubItem(int index, const QString& text);

 private:
  ListModel* model_;
  int row_;
};

class ListView : public QTreeView {
  Q_OBJECT

 public:
  class ColumnHeaderList {
   public:
    explicit ColumnHeaderList(ListView* view) : view_(view) {}
    // A new last column; the width is in twips.
    void Add(const QString& title, double width_twips);
    int Count() const;
    QString Title(int index) const;         // from 1
    double Width(int index) const;          // from 1, in twips

   private:
    ListView* view_;
  };

  class ListItemList {
   public:
    explicit ListItemList(ListView* view) : view_(view) {}
    // A new row with `text` at `index` (1 is the top); rows there move down.
    ListItem Add(int index, const QString& text);
    void Clear();
    int Count() const;
    ListItem Item(int index) const;         // from 1

   private:
    ListView* view_;
  };

  explicit ListView(QWidget* parent = nullptr);

  // kReportView shows the columns and their headers; other views are not drawn differently.
  void SetView(int view);
  int View() const { return view_; }
  // The control's outer width in twips.
  float Width() const;
  // Selecting a row highlights all of its cells, not the first alone.
  void SetFullRowSelect(bool on);
  bool FullRowSelect() const;

  ColumnHeaderList& ColumnHeaders() { return columns_; }
  ListItemList& ListItems() { return items_; }
  const ListItemList& ListItems() const { return items_; }
  ListModel& Model() { return model_; }

 protected:
  void updateGeometries() override;

 private:
  // The last column gives up to half its width so that the columns fit the
  // list: the frame alone would otherwise call for a horizontal scroll bar.
  void FitLastColumn();

  ListModel model_;
  int last_column_width_ = 0;  // as added, in pixels
  ColumnHeaderList columns_{this};
  ListItemList items_{this};
  int view_ = 0;
};

}  // namespace ui
