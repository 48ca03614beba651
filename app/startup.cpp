#include "app/startup.h"

#include "app/style.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionHeader>
#include <QTranslator>

namespace {

// Fusion with the list's sort arrows as Explorer draws them, ▲ for ascending, on every system. A
// header view marks an ascending column "SortDown", and Fusion draws that as ▼ where it is built for
// Linux and as ▲ elsewhere; the arrow is drawn here from the order alone.
class ProgramStyle : public QProxyStyle {
public:
    ProgramStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != PE_IndicatorHeaderArrow || !header) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        if (header->sortIndicator == QStyleOptionHeader::None) return;
        QStyleOption arrow(*option);
        // Where Fusion puts its own header arrow: two pixels above the middle.
        arrow.rect = option->rect.translated(0, -2);
        QProxyStyle::drawPrimitive(header->sortIndicator == QStyleOptionHeader::SortDown
                                       ? PE_IndicatorArrowUp
                                       : PE_IndicatorArrowDown,
                                   &arrow, painter, widget);
    }
};

}  // namespace

void prepare_high_dpi() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void set_application_identity() {
    QCoreApplication::setApplicationName(QString::fromLatin1(APPLICATION_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    QGuiApplication::setApplicationDisplayName(QString());
}

bool install_toolkit_translations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void apply_look(QApplication& app, const QSize& available) {
    QApplication::setStyle(new ProgramStyle);
    // A style sheet sets a style, and every style set refills the fonts of the system's theme for
    // the lists, menus, message boxes and tooltips (on Windows "MS Shell Dlg 2" at 8 points): the
    // application font comes after it, so that it reaches every kind of widget.
    app.setStyleSheet(QString::fromUtf8(STYLE));
    QApplication::setFont(application_font(available));
}

QFont application_font(const QSize& available) {
#ifdef _WIN32
    // Windows 7 has "Microsoft YaHei" without its UI cut, and trimmed images may have neither: the
    // nearest Chinese font then draws every character, Latin letters and digits too, where the
    // toolkit would otherwise take a serif font for them.
    QFont::insertSubstitutions(
        QStringLiteral("Microsoft YaHei UI"),
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei"), QStringLiteral("SimSun")});
    QFont font(QStringLiteral("Microsoft YaHei UI"));
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    font.setPointSizeF(small_screen(available) ? 9.0 : 10.0);
    return font;
}

bool small_screen(const QSize& available) {
    return available.height() < 800 || available.width() < 1150;
}

bool compact_screen(const QSize& available) {
    return available.height() < 680 || available.width() < 900;
}

QSize available_screen_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}

QStringList resource_folders(const QString& unpacked_dir, const QString& program_dir,
                             const QString& first_argument) {
    QStringList folders;
    if (!unpacked_dir.isEmpty()) folders << unpacked_dir;
    folders << program_dir;
    // A package that keeps the program in bin/ or libexec/trellion/ and its data in share/trellion/.
    for (const char* data : {"../share/trellion", "../../share/trellion"})
        folders << QDir::cleanPath(QDir(program_dir).filePath(QString::fromLatin1(data)));
    if (first_argument.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        folders << QFileInfo(first_argument).absolutePath();
    return folders;
}

QString resource_path(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile()) return path;
    }
    return QDir(folders.value(0)).filePath(name);
}

QString resource_path(const QString& name) {
    // The program is not shipped as a self-unpacking package: there is no unpack folder.
    static const QStringList folders = resource_folders(QString(), QCoreApplication::applicationDirPath(),
                                                        QCoreApplication::arguments().value(0));
    return resource_path(name, folders);
}
