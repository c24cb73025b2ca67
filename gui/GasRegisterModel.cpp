#include "gui/GasRegisterModel.h"

#include <QColor>
#include <algorithm>
#include <numeric>

#include "core/Globals.h"
#include "core/QMLanguage.h"
#include "core/Utilfunctions.h"
#include "gui/ShownText.h"

namespace norvia {

namespace {

constexpr int kDateColumn = 0;
constexpr int kTimeColumn = 1;

// A cell shows the start of a long value (the detail page shows more).
constexpr qsizetype kShownCellLength = 200;

const std::string& ColumnText(const sGasRegisterRow& row, int column) {
  switch (column) {
    case 0: return row.DateText;
    case 1: return row.TimeText;
    case 2: return row.Reason;
    case 3: return row.GasType;
    case 4: return row.GasIn;
    case 5: return row.GasOut;
    case 6: return row.RegNo;
    default: return row.Desc;
  }
}

// Milliseconds since 1 January of year 0; an invalid date sorts first.
std::int64_t DateKey(const sDateTime& date) {
  std::int32_t minutes = 0, milliseconds = 0;
  if (!DateTimeToMinutes(&date, &minutes, &milliseconds)) return -1;
  return std::int64_t(minutes) * 60000 + milliseconds;
}

std::int64_t TimeKey(const sDateTime& date) {
  return ((std::int64_t(date.Hour) * 60 + date.Minute) * 60 + date.Second) * 1000 + date.Msec;
}

// A cell as the automatic comparison sees it: its leading number, when it
// starts with one, else its text.
struct AutoKey {
  bool is_number = false;
  long double number = 0;
  QString text;
};

AutoKey AutoKeyOf(const std::string& text) {
  AutoKey key;
  std::size_t used = 0;
  key.number = ReadDecimalPrefix(text, &used);
  key.is_number = used > 0;
  if (!key.is_number) key.text = QString::fromStdString(text);
  return key;
}

// Numbers come before texts.
int Compare(const AutoKey& a, const AutoKey& b) {
  if (a.is_number != b.is_number) return a.is_number ? -1 : 1;
  if (a.is_number) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
  return QString::localeAwareCompare(a.text, b.text);
}

}  // namespace

TGasRegisterModel::TGasRegisterModel(QObject* parent) : QAbstractTableModel(parent) {}

void TGasRegisterModel::SetRows(const std::vector<sGasRegisterRow>* rows) {
  beginResetModel();
  rows_ = rows;
  order_.resize(rows_ ? rows_->size() : 0);
  std::iota(order_.begin(), order_.end(), 0);
  SortBy(kDateColumn, Qt::AscendingOrder);
  endResetModel();
}

const sGasRegisterRow* TGasRegisterModel::RowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(order_.size())) return nullptr;
  return &(*rows_)[order_[row]];
}

int TGasRegisterModel::FindRecord(int kind, std::int32_t id) const {
  for (int row = 0; row < static_cast<int>(order_.size()); ++row) {
    const sGasRegisterRow& entry = (*rows_)[order_[row]];
    if (entry.Kind == kind && entry.Id == id) return row;
  }
  return -1;
}

int TGasRegisterModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int TGasRegisterModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TGasRegisterModel::data(const QModelIndex& index, int role) const {
  const sGasRegisterRow* row = RowAt(index.row());
  if (row == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole: return ShownText(QString::fromStdString(ColumnText(*row, index.column())), kShownCellLength);
    // Silver and white by turns, the first row silver.
    case Qt::BackgroundRole: return index.row() % 2 == 0 ? QColor(192, 192, 192) : QColor(Qt::white);
    case Qt::ForegroundRole: return QColor(Qt::black);
    case Qt::FontRole: return row_font_;
    default: return {};
  }
}

QVariant TGasRegisterModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromStdString(_(BalanceColumnNames[section]));
}

void TGasRegisterModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Shown rows that the view keeps (the selection) follow their register rows.
  const QModelIndexList kept = persistentIndexList();
  std::vector<int> kept_rows;
  for (const QModelIndex& index : kept) kept_rows.push_back(order_[index.row()]);
  SortBy(column, order);
  std::vector<int> shown_at(order_.size());
  for (int row = 0; row < static_cast<int>(order_.size()); ++row) shown_at[order_[row]] = row;
  QModelIndexList moved;
  for (int i = 0; i < kept.size(); ++i) moved.append(createIndex(shown_at[kept_rows[i]], kept[i].column()));
  changePersistentIndexList(kept, moved);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TGasRegisterModel::SortBy(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  if (rows_ == nullptr) return;
  const std::vector<sGasRegisterRow>& rows = *rows_;
  auto sorted = [&](auto key_of, auto less) {
    using Key = decltype(key_of(rows.front()));
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (const sGasRegisterRow& row : rows) keys.push_back(key_of(row));
    const bool ascending = order == Qt::AscendingOrder;
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return ascending ? less(keys[a], keys[b]) : less(keys[b], keys[a]);
    });
  };
  if (rows.empty()) return;
  if (column == kDateColumn || column == kTimeColumn) {
    sorted([column](const sGasRegisterRow& row) { return column == kDateColumn ? DateKey(row.Date) : TimeKey(row.Date); },
           std::less<std::int64_t>());
  } else {
    sorted([column](const sGasRegisterRow& row) { return AutoKeyOf(ColumnText(row, column)); },
           [](const AutoKey& a, const AutoKey& b) { return Compare(a, b) < 0; });
  }
}

}  // namespace norvia
