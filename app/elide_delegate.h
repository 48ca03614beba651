#pragma once

#include <QStyledItemDelegate>

// Draws a cell's text cut in the middle when it is too wide ("/home/…/名单.csv"), so that both the
// start of a path and its file name stay in view. The full text is the cell's tooltip.
class MiddleElideDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The drawing options of the cell at `index`, as painting uses them.
    QStyleOptionViewItem cell_option(const QStyleOptionViewItem& base, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
