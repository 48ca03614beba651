/*
 * Turns exceptions that escape event delivery into a report of what was thrown, where, and the
 * calls on the stack. `notify` wraps each dispatch and passes what it catches to `handle`, which
 * calls the installed handler or declines, and then the exception travels on.
 */
#include "app/application.h"

#include "base/error_text.h"
#include "base/errors.h"

#include <QMetaEnum>
#include <QThread>

#include <typeinfo>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif
#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace {

// `__cxa_demangle` allocates its result with malloc, hence `std::free`. A name it cannot read
// comes back unchanged. Example: "St13runtime_error" becomes "std::runtime_error".
QString demangle(const char* name) {
#if defined(__GNUG__)
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && plain) {
        QString result = QString::fromLatin1(plain);
        std::free(plain);
        return result;
    }
#endif
    return QString::fromLatin1(name);
}

// The calls that led to the handler, innermost first.
QString call_trace() {
#if defined(__GLIBC__)
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols) return QString();
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        // "binary(mangled+0x1f) [0x…]": show the function's readable name where there is one.
        QString line = QString::fromLocal8Bit(symbols[i]);
        // In "app(_Z3foov+0x1f)", `open` is 3 and `plus` 11, so the 7 characters between them
        // become "foo()". "app(+0x1f)" has no name there and stays as it is.
        const int open = line.indexOf(QLatin1Char('(')), plus = line.indexOf(QLatin1Char('+'), open);
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            line.replace(open + 1, plus - open - 1, demangle(mangled.constData()));
        }
        lines << QStringLiteral("  #%1 %2").arg(i).arg(line);
    }
    // `backtrace_symbols` returns one block that holds the strings too, so a single free releases
    // everything.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return QString();
#endif
}

QString event_name(QEvent::Type type) {
    // Values without an enum key, such as an application's own event 1001, are shown as the
    // number.
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(type);
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Taken before the dispatch: the receiver may be gone when an exception comes back.
    const char* receiver_class = receiver->metaObject()->className();
    const QEvent::Type event_type = event->type();
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // `typeid` of the reference gives the thrown object's dynamic type, not `std::exception`.
        if (!handle(receiver_class, event_type, demangle(typeid(e).name()), error_text(e))) throw;
    } catch (...) {
        if (!handle(receiver_class, event_type, QStringLiteral("未知异常"), QStringLiteral("未知错误")))
            throw;
    }
    return false;
}

bool Application::handle(const char* receiver_class, QEvent::Type event_type, const QString& kind,
                         const QString& message) {
    // Only the GUI thread may show the error; other threads keep the exception.
    if (!handler_ || QThread::currentThread() != thread()) return false;
    const QString where = QStringLiteral("在 %1 处理事件 %2 时抛出")
                              .arg(QString::fromLatin1(receiver_class), event_name(event_type));
    // The stack has already unwound to `notify` here, so the trace shows its callers, not the
    // throwing function.
    handler_(kind, message, where + QStringLiteral("\n调用栈（捕获处，最近的调用在前）：\n") + call_trace());
    return true;
}
