#include "ui/list_view.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <algorithm>
#include <stdexcept>

#include "ui/twips.h"

namespace ui {

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size()) - pending_top_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.column() >= kCells) return {};
  return Cell(index.row() + pending_top_, index.column());
}

QString ListModel::Cell(int row, int column) const {
  return texts_.Text(rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)));
}

TextPool::Id ListModel::Keep(int column, const QString& text) {
  if (text.isEmpty()) return TextPool::kEmpty;
  Recent& recent = recent_[static_cast<std::size_t>(column)];
  if (recent.id != TextPool::kEmpty && text == recent.text) return recent.id;
  recent.id = texts_.Add(text);
  recent.text = text;
  return recent.id;
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return titles_.value(section);
}

void ListModel::AddColumn(const QString& title) {
  const int column = static_cast<int>(titles_.size());
  beginInsertColumns(QModelIndex(), column, column);
  titles_ << title;
  endInsertColumns();
}

void ListModel::InsertRow(int row, const QString& text) {
  const TextPool::Id id = Keep(0, text);
  if (row == 0) {
    if (pending_top_ == 0) QMetaObject::invokeMethod(this, &ListModel::Flush, Qt::QueuedConnection);
    rows_.push_front(Cells{id});
    ++pending_top_;
    return;
  }
  Flush();
  beginInsertRows(QModelIndex(), row, row);
  rows_.insert(rows_.begin() + row, Cells{id});
  endInsertRows();
}

void ListModel::SetSubItem(int row, int sub_item, const QString& text) {
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(sub_item)] = Keep(sub_item, text);
  if (row < pending_top_) return;  // no view has seen this row yet
  const QModelIndex cell = index(row - pending_top_, sub_item);
  if (cell.isValid()) emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void ListModel::Clear() {
  beginResetModel();
  std::deque<Cells>().swap(rows_);
  texts_.Clear();
  recent_ = {};  // their ids name nothing now
  pending_top_ = 0;
  endResetModel();
}

void ListModel::Flush() {
  if (pending_top_ == 0) return;
  beginInsertRows(QModelIndex(), 0, pending_top_ - 1);
  pending_top_ = 0;
  endInsertRows();
}

QString ListItem::SubItem(int index) const {
  if (index < 1 || index > 3) throw std::out_of_range("ListItem::SubItem");
  return model_->Cell(row_, index);
}

void ListItem::SetSubItem(int index, const QString& text) {
  if (index < 1 || index > 3) return;
  model_->SetSubItem(row_, index, text);
}

void ListView::ColumnHeaderList::Add(const QString& title, double width_twips) {
  view_->model_.AddColumn(title);
  view_->last_column_width_ = TwipsToPixels(width_twips);
  view_->setColumnWidth(Count() - 1, view_->last_column_width_);
  view_->FitLastColumn();
}

int ListView::ColumnHeaderList::Count() const { return view_->model_.columnCount(); }

QString ListView::ColumnHeaderList::Title(int index) const {
  return view_->model_.headerData(index - 1, Qt::Horizontal, Qt::DisplayRole).toString();
}

double ListView::ColumnHeaderList::Width(int index) const {
  return PixelsToTwips(view_->columnWidth(index - 1));
}

ListItem ListView::ListItemList::Add(int index, const QString& text) {
  const int row = std::clamp(index - 1, 0, Count());
  view_->model_.InsertRow(row, text);
  return ListItem(&view_->model_, row);
}

void ListView::ListItemList::Clear() { view_->model_.Clear(); }

int ListView::ListItemList::Count() const { return view_->model_.RowCountAll(); }

ListItem ListView::ListItemList::Item(int index) const {
  return ListItem(&view_->model_, index - 1);
}

namespace {

// Rows tall enough for the marks above capitals ("Ñ", "Å"), which reach
// above many faces' ascent and were cut at the row's top.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    const int tallest =
        std::max(metrics.height(), metrics.boundingRect(QStringLiteral("\u00D1\u00C5\u00C9gjy")).height());
    size.setHeight(std::max(size.height(), tallest + 4));
    return size;
  }
};

}  // namespace

ListView::ListView(QWidget* parent) : QTreeView(parent), model_(this) {
  setModel(&model_);
  setItemDelegate(new RowDelegate(this));
  setUniformRowHeights(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setAllColumnsShowFocus(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setVisible(false);
}

void ListView::SetView(int view) {
  view_ = view;
  header()->setVisible(view_ == kReportView);
}

void ListView::updateGeometries() {
  QTreeView::updateGeometries();
  FitLastColumn();
}

void ListView::FitLastColumn() {
  const int last = model_.columnCount() - 1;
  if (last < 0 || last_column_width_ <= 0) return;
  int room = viewport()->width();
  for (int column = 0; column < last; ++column) room -= columnWidth(column);
  const int width = std::clamp(room, last_column_width_ / 2, last_column_width_);
  if (columnWidth(last) != width) setColumnWidth(last, width);
}

float ListView::Width() const { return static_cast<float>(PixelsToTwips(width())); }

void ListView::SetFullRowSelect(bool on) {
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setAllColumnsShowFocus(on);
}

bool ListView::FullRowSelect() const {
  return selectionBehavior() == QAbstractItemView::SelectRows;
}

}  // namespace ui
