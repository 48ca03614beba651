// Grabs the pictures of the README to PNG files:
//   QT_QPA_PLATFORM=offscreen screenshots <docs dir>
// main_window.png (the idle window once the database has loaded), database_dialog.png,
// help_dialog.png, main_window_finished.png (the window after a job on a small generated input),
// main_window_1366x728.png (the window as it places itself on a laptop's 1366 × 728 screen area, in the
// font and layout the program picks there, after the same job) and main_window_summary.png (that
// window's summary in place of the list), main_window_1024x700.png (the same on a 1024 × 700 screen area).
// The program's resources are taken from resources/; the window's data and settings live in a
// temporary folder so that a local database cache does not show up in the picture, and every dialog
// the window might ask is answered at once (any message fails the run). The window is laid out for a
// desktop screen, whatever the size of the offscreen one.
#include "app/arrow_widgets.h"
#include "app/database_dialog.h"
#include "app/dialogs.h"
#include "app/export_dialog.h"
#include "app/import_preview_dialog.h"
#include "app/main_window.h"
#include "app/path_edit.h"
#include "app/results_model.h"
#include "app/startup.h"
#include "app/usage_dialog.h"
#include "base/constants.h"
#include "control/database_controller.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "input/paths.h"
#include "lookup/number_rules.h"
#include "lookup/phone_database.h"
#include "prefixes/import_source.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// The window's control named `name` (its object name).
template <typename T>
T* part(const QObject& window, const char* name) {
    return window.findChild<T*>(QLatin1String(name));
}

// The screen the pictures are drawn for, and the window's size on it; and a laptop's screen area.
const QSize DESKTOP(1920, 1040);
const QSize WINDOW(1280, 800);
const QSize LAPTOP(1366, 728);
const QSize SMALL_LAPTOP(1024, 700);

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds; false after `ms` without.
bool wait_until(const std::function<bool()>& done, int ms) {
    for (QTime start = QTime::currentTime(); !done();) {
        if (start.msecsTo(QTime::currentTime()) > ms) return false;
        settle(50);
    }
    return true;
}

bool grab(QWidget& widget, const QString& path) {
    widget.show();
    settle(300);
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "failed to write", qPrintable(path));
    return saved;
}

bool fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// One generated number: the prefix's seven digits and four more taken from `serial`.
QString number(int prefix, int serial) {
    return QString::number(prefix) + QStringLiteral("%1").arg(serial * 7919 % 10000, 4, 10, QLatin1Char('0'));
}

// The sample inputs: a text file of 300 lines and a CSV file of 150 rows, mixing valid numbers of
// twelve provinces in several notations, numbers whose prefix the database lacks and malformed
// numbers. Deterministic, so the pictures only change when the program does.
QStringList write_samples(const QDir& folder) {
    const auto database = PhoneDatabase::builtin();
    QMap<QString, int> by_province;
    QList<int> provinces, unknown, brands;
    // The prefixes 1300000–1999999 in a scattered order, so that the picks spread over the carriers.
    for (int k = 0; k < 700000 && (by_province.size() < 12 || unknown.size() < 4 || brands.size() < 2); ++k) {
        const int prefix = 1300000 + int(qint64(k) * 104729 % 700000);
        const QString probe = number(prefix, 0);
        if (!is_mobile(probe)) continue;
        const LookupResult* found = database->lookup(probe);
        if (!found && unknown.size() < 4) {
            unknown << prefix;
        } else if (found && !found->brand.isEmpty() && brands.size() < 2) {
            brands << prefix;
        } else if (found && !by_province.contains(found->province) && by_province.size() < 12) {
            by_province.insert(found->province, prefix);
            provinces << prefix;
        }
    }
    if (provinces.isEmpty() || unknown.isEmpty() || brands.isEmpty()) return {};

    // In every ten lines: the fourth has an unknown prefix, the seventh a number one digit short, the
    // second a virtual operator's prefix.
    const auto pick = [&](int i) {
        const int prefix = i % 10 == 3   ? unknown[i / 10 % unknown.size()]
                           : i % 10 == 1 ? brands[i / 10 % brands.size()]
                                         : provinces[i * 7 % provinces.size()];
        QString n = number(prefix, i + 1);
        if (i % 10 == 6) n.chop(1);
        return n;
    };
    QString text;
    for (int i = 0; i < 300; ++i) {
        const QString n = pick(i);
        switch (i % 4) {
            case 0:
                text += n;
                break;
            case 1:
                text += QStringLiteral("客户回访 %1 %2 %3 已联系").arg(n.left(3), n.mid(3, 4), n.mid(7));
                break;
            case 2:
                text += QStringLiteral("+86 ") + n;
                break;
            default:
                text += QStringLiteral("联系电话：%1，周末勿扰").arg(n);
                break;
        }
        text += QLatin1Char('\n');
    }
    static const char* const names[] = {"王芳", "李强", "张伟", "刘洋", "陈静", "杨磊", "赵敏", "黄涛"};
    QString csv = QStringLiteral("姓名,手机,备注\n");
    for (int i = 0; i < 150; ++i)
        csv += QStringLiteral("%1,%2,%3\n")
                   .arg(QString::fromUtf8(names[i % 8]), pick(i + 300),
                        i % 3 ? QStringLiteral("老客户") : QStringLiteral("新签约"));

    const QStringList paths = {folder.filePath(QStringLiteral("客户名单.txt")),
                               folder.filePath(QStringLiteral("订单联系人.csv"))};
    for (const auto& [path, content] : {std::pair{paths[0], text}, std::pair{paths[1], csv}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0) return {};
    }
    return paths;
}

// The window after a job on the sample inputs, with the first page of its results on show.
bool run_sample_job(MainWindow& window, const QDir& inputs, const QDir& outputs) {
    const QStringList paths = write_samples(inputs);
    if (paths.isEmpty()) return fail("could not write the sample inputs");
    part<PathEdit>(window, "input_edit")->setText(format_paths(paths));
    part<PathEdit>(window, "output_edit")->setText(outputs.path());
    std::optional<JobOutcome> outcome;
    QObject::connect(&window.job(), &JobController::scan_completed, &window,
                     [&outcome](const ScanCompletion& completion) { outcome = completion.outcome; });
    window.start_job();
    if (!window.job().scan()) return fail("the job did not start");
    if (!wait_until([&] { return !window.job().scan(); }, 120000)) return fail("the job did not end");
    if (!wait_until(
            [&] { return !window.list().page_busy() && part<ResultsModel>(window, "model")->rowCount() > 0; },
            30000))
        return fail("the result list stayed empty");
    if (outcome != JobOutcome::Completed || part<QProgressBar>(window, "progress_bar")->value() != 100)
        return fail("the job did not complete");
    // The keyboard's focus went on from the controls the job locked to a button that a picture
    // would seem to single out; the pictures show the window without it.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    prepare_high_dpi();
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: screenshots <docs dir>\n");
        return 2;
    }
    const QDir docs(app.arguments()[1]);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home.filePath(QStringLiteral("config")));
    set_application_identity();
    apply_look(app, DESKTOP);

    // No dialog may wait for a click; a message means the picture would not show the normal run.
    int messages = 0;
    dialogs::set_message_answerer([&](const dialogs::Message& m) {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(m.title), qPrintable(m.text));
        ++messages;
        return m.default_button != QMessageBox::NoButton ? m.default_button : QMessageBox::Ok;
    });
    dialogs::set_file_answerer([](const dialogs::FileQuestion&) { return dialogs::FileAnswer{}; });
    dialogs::set_dialog_answerer([](QDialog&) { return int(QDialog::Rejected); });

    MainWindow window(DESKTOP);
    window.show();
    window.resize(WINDOW);
    bool ok =
        wait_until([&] { return !window.db().operation(); }, 60000) || fail("the database did not load");
    ok = ok && grab(window, docs.filePath(QStringLiteral("main_window.png")));
    {
        DatabaseDialog database_dialog(window.db().database().get(), window.db().url(), &window);
        UsageDialog help_dialog(&window, QStringLiteral(TRELLION_RESOURCES_DIR));
        ok = ok && grab(database_dialog, docs.filePath(QStringLiteral("database_dialog.png"))) &&
             grab(help_dialog, docs.filePath(QStringLiteral("help_dialog.png")));
    }
    {
        // The preview of a small prefix table, as 导入数据库 shows it.
        QTemporaryDir tables;
        const QString table = QDir(tables.path()).filePath(QStringLiteral("号段2026.csv"));
        QFile file(table);
        file.open(QIODevice::WriteOnly);
        file.write(
            QStringLiteral("号段,省份,城市,运营商\n1990000,广东省,广州市,电信\n1990001,广东省,深圳市,电信\n"
                           "1660001,湖北省,武汉市,联通\n1300000,上海市,上海市,联通\n12345,广东,广州,\n")
                .toUtf8());
        file.close();
        const ImportSource source = read_import_source(table);
        auto preview = std::make_shared<ImportPreview>();
        preview->source_name = source.name;
        preview->table = true;
        for (const ImportMode mode : {ImportMode::Supplement, ImportMode::Replace}) {
            const ImportResult result = import_result(source, *PhoneDatabase::builtin(), mode);
            ImportChoice& choice = mode == ImportMode::Supplement ? preview->supplement : preview->replace;
            choice.database = imported_database(result, QStringLiteral("导入：") + source.name);
            choice.report = result.report;
        }
        ImportPreviewDialog preview_dialog(preview, &window);
        ok = ok && grab(preview_dialog, docs.filePath(QStringLiteral("import_preview.png")));
    }
    QTemporaryDir inputs(QDir::temp().filePath(QStringLiteral("号码样例-XXXXXX")));
    QTemporaryDir outputs(QDir::temp().filePath(QStringLiteral("查询结果-XXXXXX")));
    ok = ok && run_sample_job(window, QDir(inputs.path()), QDir(outputs.path())) &&
         grab(window, docs.filePath(QStringLiteral("main_window_finished.png")));
    if (ok) {
        // The export's Save As, split by province.
        ExportDialog export_dialog(outputs.path(), window.list().count(), &window);
        export_dialog.split_combo->setCurrentIndex(
            export_dialog.split_combo->findData(stored_name(SPLIT_MODES, SplitBy::Province)));
        ok = grab(export_dialog, docs.filePath(QStringLiteral("export_split.png")));
    }
    window.close();
    settle(300);
    // The window as it starts on a small screen's area, placed by itself, after the same job (and, when
    // `summary` names a file, the same rows as a summary).
    const auto small_screen_shots = [&](const QSize& area, const char* picture, const char* summary) {
        apply_look(app, area);
        QSettings(QString::fromLatin1(ORGANIZATION_NAME), QString::fromLatin1(SETTINGS_NAME)).clear();
        MainWindow small(area);
        small.show();
        small.resize(window_placement(QRect(QPoint(0, 0), area), small.minimumSize()).size());
        QTemporaryDir small_inputs(QDir::temp().filePath(QStringLiteral("号码样例-XXXXXX")));
        QTemporaryDir small_outputs(QDir::temp().filePath(QStringLiteral("查询结果-XXXXXX")));
        bool shot = (wait_until([&] { return !small.db().operation(); }, 60000) ||
                     fail("the database did not load")) &&
                    run_sample_job(small, QDir(small_inputs.path()), QDir(small_outputs.path())) &&
                    grab(small, docs.filePath(QString::fromLatin1(picture)));
        if (shot && summary) {
            part<QPushButton>(small, "summary_toggle")->click();
            shot = (wait_until([&] { return !small.list().summary_busy(); }, 30000) ||
                    fail("no summary came")) &&
                   grab(small, docs.filePath(QString::fromLatin1(summary)));
        }
        small.close();
        settle(300);
        return shot;
    };
    ok = ok && small_screen_shots(LAPTOP, "main_window_1366x728.png", "main_window_summary.png") &&
         small_screen_shots(SMALL_LAPTOP, "main_window_1024x700.png", nullptr);
    ok = ok && (messages == 0 || fail("the window showed a message"));
    return ok ? 0 : 1;
}
