#include "app/application.h"
#include "app/console.h"
#include "app/exception_handler.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "base/file_names.h"
#include "base/sqlite_setup.h"
#include "base/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(version_text(QStringLiteral("trellion")).toUtf8().constData(), stdout);
        return 0;
    }
    set_up_sqlite();
    // Every file name the system lists opens again, also one that is not UTF-8.
    install_file_name_codec();
    hide_owned_console();
    // The CSV reader's 8 MiB field-size limit is a constant of our own reader: nothing to set here.
    prepare_high_dpi();
    Application app(argc, argv);
    set_application_identity();
    install_toolkit_translations(app);
    app.set_error_handler(exception_handler);
    apply_look(app, available_screen_size());

    MainWindow window;
    window.show();
    const int status = app.exec();
    // The close gave up on a database operation stuck in the system: its thread can be neither
    // waited for nor destroyed, so the process ends here, its settings and files already in order.
    if (window.left_work_running()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
