#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler or a slot on the GUI thread
// is caught in `notify` and handed to the installed error handler; the event loop then goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    // `kind` is the exception's type, `trace` where it was caught and the calls that led there.
    using ErrorHandler = void (*)(const QString& kind, const QString& message, const QString& trace);

    Application(int& argc, char** argv);

    void set_error_handler(ErrorHandler handler) { handler_ = handler; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool handle(const char* receiver_class, QEvent::Type event_type, const QString& kind,
                const QString& message);

    ErrorHandler handler_ = nullptr;
};
