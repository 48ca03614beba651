/*
 * Sets middle elision in initStyleOption, which both painting and cell_option go through.
 */
#include "app/elide_delegate.h"

QStyleOptionViewItem MiddleElideDelegate::cell_option(const QStyleOptionViewItem& base,
                                                      const QModelIndex& index) const {
    QStyleOptionViewItem option = base;
    initStyleOption(&option, index);
    return option;
}

void MiddleElideDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Set after the base call, so nothing that call fills in can replace it.
    option->textElideMode = Qt::ElideMiddle;
}
