/*
 * Turns path text into absolute paths and into keys for comparison. absolute_path expands
 * variables and "~", then normalises by text alone; path_key starts from that form and resolves
 * links through resolve_existing, so its result depends on what the file system holds at the time
 * of the call. inside and distinct_paths compare such keys, while parse_paths splits the input
 * text and hands the pieces to distinct_paths. Paths are taken apart with "/" as separator and
 * leave absolute_path and path_key with the native one.
 */
#include "input/paths.h"

#include "base/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>

namespace {

// Letters and digits count only in ASCII, so a name ends where Chinese text begins: in "$HOME名单"
// the variable is HOME.
bool is_name_char(QChar c) {
    return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber());
}

QString expand_variables(const QString& text) {
    if (!text.contains(QLatin1Char('$')) && !text.contains(QLatin1Char('%'))) return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('$') && i + 1 < n) {
            int start;
            int end;
            int next;
            if (text[i + 1] == QLatin1Char('{')) {
                start = i + 2;
                // Without a closing brace indexOf gives -1, the test end > start fails, and the
                // "$" is copied as it stands.
                end = text.indexOf(QLatin1Char('}'), start);
                next = end + 1;
            } else {
                start = end = i + 1;
                while (end < n && is_name_char(text[end]))
                    ++end;
                next = end;
            }
            if (end > start) {
                const QByteArray name = text.mid(start, end - start).toLocal8Bit();
                if (qEnvironmentVariableIsSet(name.constData())) {
                    // The value goes straight to the output and i jumps past the name, so a "$"
                    // inside a value is not expanded again in this pass.
                    out += qEnvironmentVariable(name.constData());
                    i = next;
                    continue;
                }
            }
        }
#ifdef Q_OS_WIN
        if (c == QLatin1Char('%')) {
            const int end = text.indexOf(QLatin1Char('%'), i + 1);
            // Turns away both a missing partner (-1) and an empty name ("%%"). The "%" is then
            // copied, and the next one can still open a name.
            if (end > i + 1) {
                const QByteArray name = text.mid(i + 1, end - i - 1).toLocal8Bit();
                if (qEnvironmentVariableIsSet(name.constData())) {
                    out += qEnvironmentVariable(name.constData());
                    i = end + 1;
                    continue;
                }
            }
        }
#endif
        out += c;
        ++i;
    }
    return out;
}

// Longest existing ancestor resolved to its real path, with the rest appended.
QString resolve_existing(const QString& absolute) {
    // Goes up one component a round until the head resolves. If "/data" exists as a link to
    // "/mnt/d" but holds no "new", "/data/new/a.txt" puts a.txt and then new in the tail and
    // returns "/mnt/d/new/a.txt".
    QString head = absolute;
    QStringList tail;
    while (true) {
        const QString real = QDir::fromNativeSeparators(platform::real_path(head));
        if (!real.isEmpty()) {
            if (tail.isEmpty()) return real;
            QString out = real;
            // The tail was gathered from the last component upward, so it is joined in reverse. A
            // real path that is a root already ends in "/" and gets no second one.
            for (auto it = tail.crbegin(); it != tail.crend(); ++it) {
                if (!out.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
                out += *it;
            }
            return out;
        }
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        // A root that does not resolve ("/", or the "Q:/" of a drive Windows does not have): nothing
        // of the path exists, and its parent would be itself again.
        if (slash < 0 || slash == head.size() - 1) return absolute;
        tail.append(head.mid(slash + 1));
        // With the slash in front, the text left of it would be empty, so the root is named
        // outright.
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
        // A Windows drive ("C:" of "C:/名单") is its root; a name that merely ends in a colon (the
        // "https:" of a web address) is not, or the walk would never leave it.
        if (head.size() == 2 && head[1] == QLatin1Char(':')) head += QLatin1Char('/');
    }
}

// Removes every double quote at both ends.
QString strip_quotes(const QString& s) {
    int begin = 0;
    int end = s.size();
    while (begin < end && s[begin] == QLatin1Char('"'))
        ++begin;
    while (end > begin && s[end - 1] == QLatin1Char('"'))
        --end;
    return s.mid(begin, end - begin);
}

bool is_separator(QChar c) {
    return c == QLatin1Char(';') || c == QChar(0xFF1B) || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Slash-separated internal form of a key, for the component comparison of `inside`.
QString comparable(const QString& key) {
    return QDir::fromNativeSeparators(key);
}

}  // namespace

QString expand_path(const QString& path) {
    // Variables go first, so a value that begins with "~/" gets the home folder too. "~name" stays
    // as written.
    QString out = expand_variables(path);
    if (out == QLatin1String("~") || out.startsWith(QLatin1String("~/")) ||
        out.startsWith(QLatin1String("~\\")))
        out = QDir::homePath() + out.mid(1);
    return out;
}

QString absolute_path(const QString& path) {
    const QString expanded = expand_path(path);
    return QDir::toNativeSeparators(
        QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(expanded))));
}

namespace {
std::atomic<int> resolutions{0};
}  // namespace

int path_resolutions() {
    return resolutions.load();
}

QString path_key(const QString& path) {
    ++resolutions;
    // Back to "/", the character at which resolve_existing splits.
    const QString absolute = QDir::fromNativeSeparators(absolute_path(path));
    QString key = resolve_existing(absolute);
#ifdef Q_OS_WIN
    // Lower-cased after resolving, since the real path may bring in capitals of its own.
    key = QDir::toNativeSeparators(key).toLower();
#endif
    return key;
}

QString child_key(const QString& folder_key, const QString& name) {
#ifdef Q_OS_WIN
    const QChar separator = QLatin1Char('\\');
    const QString part = name.toLower();
#else
    const QChar separator = QLatin1Char('/');
    const QString& part = name;
#endif
    // The key of a root already ends in the separator; adding another would give a key that
    // path_key does not produce.
    return folder_key.endsWith(separator) ? folder_key + part : folder_key + separator + part;
}

bool inside(const QString& path, const QString& root, bool strict) {
    return inside_key(path_key(path), path_key(root), strict);
}

bool inside_key(const QString& key, const QString& root_key, bool strict) {
    const QString p = comparable(key);
    const QString r = comparable(root_key);
    if (p.compare(r, Qt::CaseSensitive) == 0) return !strict;
    // The closing slash ends the prefix at a whole component: "/a/b" holds "/a/b/c" but not
    // "/a/bc". The root "/" keeps its single slash.
    const QString base = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    return p.startsWith(base);
}

QStringList parse_paths(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};

    // The whole text is tried as one existing path before it is split, so the name of an existing
    // file "a;b.txt" can be given without quotes.
    const QString whole = strip_quotes(trimmed);
    if (!whole.isEmpty() && QFileInfo::exists(expand_path(whole))) return {absolute_path(whole)};

    QStringList items;
    const int n = trimmed.size();
    int i = 0;
    while (i < n) {
        // A quoted item: optional white space, a quote, one or more non-quotes, a quote, white space.
        int j = i;
        while (j < n && trimmed[j].isSpace())
            ++j;
        if (j < n && trimmed[j] == QLatin1Char('"')) {
            const int close = trimmed.indexOf(QLatin1Char('"'), j + 1);
            // An unclosed quote gives -1 and an empty pair gives j + 1. Neither makes an item
            // here; the steps below move past the quote.
            if (close > j + 1) {
                int end = close + 1;
                while (end < n && trimmed[end].isSpace())
                    ++end;
                items.append(trimmed.mid(i, end - i));
                i = end;
                continue;
            }
        }
        // An unquoted run.
        j = i;
        // White space does not end the run: "my file.txt; b.txt" gives "my file.txt", skips the
        // semicolon, then gives " b.txt", which is trimmed later.
        while (j < n && !is_separator(trimmed[j]) && trimmed[j] != QLatin1Char('"'))
            ++j;
        if (j > i) {
            items.append(trimmed.mid(i, j - i));
            i = j;
            continue;
        }
        ++i;  // a separator, or a quote that is not closed
    }

    QStringList named;
    for (const QString& item : items) {
        const QString cleaned = strip_quotes(item.trimmed());
        // Drops items that were nothing but white space, such as a blank between two separators.
        if (!cleaned.isEmpty()) named.append(cleaned);
    }
    return distinct_paths(named);
}

QStringList distinct_paths(const QStringList& paths) {
    QStringList distinct;
    QSet<QString> keys;
    for (const QString& path : paths) {
        const QString absolute = absolute_path(path);
        const QString key = path_key(absolute);
        if (keys.contains(key)) continue;
        keys.insert(key);
        distinct.append(absolute);
    }
    return distinct;
}

QString format_paths(const QStringList& paths) {
    QStringList quoted;
    quoted.reserve(paths.size());
    for (const QString& p : paths)
        quoted.append(QLatin1Char('"') + p + QLatin1Char('"'));
    return quoted.join(QStringLiteral("; "));
}

QStringList namespace_names(const QStringList& roots) {
    QStringList names;
    QSet<QString> taken;
    for (const QString& root : roots) {
        // cleanPath takes off a trailing slash, after which fileName would be empty: "/x/data/"
        // gives "data".
        QString base = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(root))).fileName();
        if (base.isEmpty()) base = QStringLiteral("根目录");
        QString name = base;
        // Suffixes are tried until one is free, also against names that carry one by nature:
        // folders a_1, a and a become a_1, a and a_2.
        for (int k = 1; taken.contains(name.toCaseFolded()); ++k)
            name = base + QStringLiteral("_%1").arg(k);
        taken.insert(name.toCaseFolded());
        names.append(name);
    }
    return names;
}

QString lower_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    int dot = name.lastIndexOf(QLatin1Char('.'));
    int lead = 0;
    while (lead < name.size() && name[lead] == QLatin1Char('.'))
        ++lead;
    // lead counts the dots that open the name. A last dot among them, or none at all (-1), means
    // no extension: ".bashrc" gives empty text, ".a.TXT" gives ".txt".
    if (dot < lead) return QString();
    return name.mid(dot).toLower();
}
