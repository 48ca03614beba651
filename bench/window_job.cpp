// The window's job on one input file, started as a user starts it: the main window under the
// platform of the environment (offscreen by default), the file and an output folder set in its path
// boxes, the start button clicked, then the event loop runs until the job's thread has ended (its
// rows all in the store and the list's column table complete). Prints the wall and CPU seconds of the job,
// the CPU seconds of the GUI thread and its share of the process's, and the peak memory; time the
// batch command on the same file beside it (bench/compare_batch.sh) for the ratio.
// Usage: window_job <input file> [output folder, default a temporary one]
#include "app/application.h"
#include "app/main_window.h"
#include "app/path_edit.h"
#include "app/startup.h"
#include "control/database_controller.h"
#include "control/job_controller.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds of the whole process, the threads that have ended included.
double process_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the main (GUI) thread, from its /proc/self/task/<id>/stat: utime and stime are
// the 14th and 15th fields, in clock ticks.
double gui_thread_cpu() {
    std::ifstream stat("/proc/self/task/" + std::to_string(getpid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name (field 2) may hold spaces: count from the closing parenthesis.
    std::size_t at = line.rfind(')');
    if (at == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(line.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_job <input file> [output folder]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private home: the bench never reads or changes the user's settings.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    prepare_high_dpi();
    Application app(argc, argv);
    set_application_identity();
    apply_look(app, available_screen_size());
    const QString input = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir out_dir;
    const QString output = argc > 2 ? QString::fromLocal8Bit(argv[2]) : out_dir.path();

    MainWindow window;
    window.show();
    double wall_start = 0, cpu_start = 0, gui_start = 0;
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!started) {
            if (window.db().operation()) return;  // the built-in database is still loading
            window.findChild<PathEdit*>(QStringLiteral("input_edit"))->setText(input);
            window.findChild<PathEdit*>(QStringLiteral("output_edit"))->setText(output);
            wall_start = now();
            cpu_start = process_cpu();
            gui_start = gui_thread_cpu();
            window.findChild<QPushButton*>(QStringLiteral("start_button"))->click();
            started = true;
            if (!window.job().running()) {
                std::fprintf(stderr, "the job did not start\n");
                app.exit(1);
            }
            return;
        }
        if (window.job().running()) return;
        const double wall = now() - wall_start;
        const double cpu = process_cpu() - cpu_start;
        const double gui = gui_thread_cpu() - gui_start;
        std::printf(
            "window job: %.2f s wall, %.2f s cpu, GUI thread %.2f s cpu (%.1f %% of the process), %.0f MiB "
            "peak\n",
            wall, cpu, gui, cpu > 0 ? 100.0 * gui / cpu : 0.0, peak_mib());
        app.exit(0);
    });
    poll.start(100);
    return app.exec();
}
