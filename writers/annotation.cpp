/*
 * Builds the texts for the result columns and decides where they go. The sheet-level functions are
 * independent of each other: they check room, pick the phone column and adapt captions.
 * AnnotationRow keeps state across calls, so it must be cleared between rows.
 */
#include "writers/annotation.h"

#include "base/errors.h"
#include "base/result_file.h"
#include "input/cell_reference.h"

#include <algorithm>

const AnnotationTexts& annotation_captions() {
    static const AnnotationTexts captions = {
        QStringLiteral("号码"), QStringLiteral("省份"),   QStringLiteral("城市"),
        QStringLiteral("区号"), QStringLiteral("运营商"), QStringLiteral("虚拟运营商 / 业务"),
        QStringLiteral("状态"),
    };
    return captions;
}

void check_room_for_columns(const QString& sheet, int last_column) {
    if (last_column + ANNOTATION_COLUMNS > MAX_COLUMNS)
        throw AppError(QStringLiteral("工作表“%1”已用到第 %2 列，右侧容不下 %3 列结果，无法添加。")
                           .arg(sheet)
                           .arg(last_column)
                           .arg(ANNOTATION_COLUMNS));
}

AnnotationTexts header_captions(const QStringList& header) {
    AnnotationTexts captions = annotation_captions();
    for (QString& caption : captions) {
        for (const QString& cell : header) {
            if (cell.trimmed() == caption) {
                caption += TAKEN_CAPTION_MARK;
                // Without this stop, a later cell equal to the marked caption would add the mark
                // twice.
                break;
            }
        }
    }
    return captions;
}

int choose_phone_column(const std::vector<int>& valid) {
    int best = 0;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Strict comparison keeps the leftmost on a tie: {0, 3, 3} gives 2.
        if (valid[i] > 0 && (best == 0 || valid[i] > valid[std::size_t(best) - 1])) best = int(i) + 1;
    }
    return best;
}

void AnnotationRow::add(const AnnotationTexts& candidate) {
    for (int i = 0; i < ANNOTATION_COLUMNS; ++i) {
        // Depends on the count, not the text, so empty values keep their place: "A" then "" gives
        // "A；".
        if (count_ > 0) texts_[std::size_t(i)] += QStringLiteral("；");
        texts_[std::size_t(i)] += candidate[std::size_t(i)];
    }
    ++count_;
}

void AnnotationRow::clear() {
    for (QString& t : texts_)
        t.resize(0);
    count_ = 0;
}
