#include "batch/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace {

const char HELP_HEAD[] =
    "用法：trellion-batch [选项] [输入路径…] -o 输出目录\n"
    "\n"
    "不打开窗口批量查询手机号码归属地，识别、查询和保存规则与图形界面相同。\n"
    "输入路径可以是文件（%1）或文件夹；\n"
    "每个输入生成一个结果文件，不会覆盖已有文件。\n"
    "\n"
    "选项：\n";

const char HELP_TAIL[] =
    "\n"
    "日志写到标准错误。按 Ctrl+C 停止：当前文件的结果保存为“_部分”文件；\n"
    "再按一次立即退出：当前文件不保存，临时文件全部删除。\n"
    "退出状态：0 全部完成；1 完成但有错误；2 任务失败或参数有误；3 强制退出；130 已停止。\n";

// The help's first column (after two spaces of indent) is this wide in a terminal's cells.
constexpr int NAME_COLUMN = 27;

QStringList names_of(const BatchOption& option) {
    return QString::fromLatin1(option.names).split(QLatin1Char(','));
}

// "-o, --output": a one-letter name with one dash, the others with two.
QString dashed_names(const BatchOption& option) {
    QStringList dashed;
    for (const QString& name : names_of(option))
        dashed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    return dashed.join(QStringLiteral(", "));
}

// East Asian wide characters, which take two cells of a terminal.
bool is_wide(char16_t u) {
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6);
}

// Cells a text takes in a terminal.
int cells(const QString& text) {
    int width = 0;
    for (const QChar c : text)
        width += is_wide(c.unicode()) ? 2 : 1;
    return width;
}

// A text as roff shows it literally: backslashes and dashes escaped, no line taken for a request.
// Chinese has no spaces to break lines at: a line may break after a wide character, but not after an
// opening bracket or before a closing one or a punctuation mark.
QString roff(const QString& text) {
    const QString opening = QStringLiteral("“‘（《「『【");
    const QString closing = QStringLiteral("，。、；：！？”’）》」』】");
    QString escaped;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\e");
        else if (c == QLatin1Char('-'))
            escaped += QLatin1String("\\-");
        else
            escaped += c;
        const bool breaks_after = is_wide(c.unicode()) && !opening.contains(c);
        if (breaks_after && i + 1 < text.size() && !closing.contains(text[i + 1]))
            escaped += QLatin1String("\\:");
    }
    if (escaped.startsWith(QLatin1Char('.')) || escaped.startsWith(QLatin1Char('\'')))
        escaped.prepend(QLatin1String("\\&"));
    return escaped;
}

}  // namespace

void add_batch_options(QCommandLineParser& parser) {
    for (const BatchOption& option : BATCH_OPTIONS) {
        const QString value = option.value ? QString::fromUtf8(option.value) : QString();
        parser.addOption(
            QCommandLineOption(names_of(option), QString(), value,
                               option.fallback ? QString::fromUtf8(option.fallback) : QString()));
    }
}

QString batch_help(const QString& formats) {
    QString text = QString::fromUtf8(HELP_HEAD).arg(formats);
    for (const BatchOption& option : BATCH_OPTIONS) {
        QString name = dashed_names(option);
        if (option.value) name += QLatin1Char(' ') + QString::fromUtf8(option.value);
        const QStringList lines = QString::fromUtf8(option.help).split(QLatin1Char('\n'));
        // A name too long for its column stands on a line of its own.
        const int gap = NAME_COLUMN - cells(name);
        text += QStringLiteral("  ") + name +
                (gap > 0 ? QString(gap, QLatin1Char(' '))
                         : QLatin1Char('\n') + QString(2 + NAME_COLUMN, QLatin1Char(' ')));
        for (int i = 0; i < lines.size(); ++i)
            text += (i > 0 ? QString(2 + NAME_COLUMN, QLatin1Char(' ')) : QString()) + lines[i] +
                    QLatin1Char('\n');
    }
    return text + QString::fromUtf8(HELP_TAIL);
}

QString batch_manual_options() {
    // Lines of Chinese are not stretched to the margin: only Latin text has spaces to widen.
    QString text = QStringLiteral(".ad l\n");
    for (const BatchOption& option : BATCH_OPTIONS) {
        text += QStringLiteral(".TP\n");
        const QString names = roff(dashed_names(option));
        if (option.value)
            text += QStringLiteral(".BI \"%1 \" \"%2\"\n").arg(names, roff(QString::fromUtf8(option.value)));
        else
            text += QStringLiteral(".B \"%1\"\n").arg(names);
        // The help's lines are broken for a terminal of 80 cells; the page fills its own.
        text += roff(QString::fromUtf8(option.help).remove(QLatin1Char('\n'))) + QLatin1Char('\n');
    }
    return text + QStringLiteral(".ad b\n");
}
