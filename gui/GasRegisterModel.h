#pragma once
// TGasRegisterModel: the rows of a gas register (records/GasRegister.h) as the
// records window's list shows them: eight columns, alternate row colours, and
// the order chosen by a column click. The rows stay in the register; the model
// keeps only their order.
#include <QAbstractTableModel>
#include <QFont>
#include <vector>

#include "records/GasRegister.h"

namespace norvia {

class TGasRegisterModel : public QAbstractTableModel {
 public:
  explicit TGasRegisterModel(QObject* parent = nullptr);

  // Shows `rows` (not owned; null shows none) in date order. Call again
  // whenever the register was filled anew.
  void SetRows(const std::vector<sGasRegisterRow>* rows);
  // The register row shown at `row`; null outside the list.
  const sGasRegisterRow* RowAt(int row) const;
  // The shown row of the record of that kind and id; -1 when none.
  int FindRecord(int kind, std::int32_t id) const;
  // The font of the rows.
  void SetRowFont(const QFont& font) { row_font_ = font; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Date orders by date and time, Time by the time of day, the other columns
  // by their numbers where both texts start with one, else by their texts.
  // Rows that compare equal keep their order.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  // The order the rows are shown in: date ascending after SetRows.
  int SortColumn() const { return sort_column_; }
  Qt::SortOrder SortOrder() const { return sort_order_; }

 private:
  void SortBy(int column, Qt::SortOrder order);

  const std::vector<sGasRegisterRow>* rows_ = nullptr;
  std::vector<int> order_;  // shown row -> register row
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  QFont row_font_;
};

}  // namespace norvia
