#include "input/collect.h"

#include "base/platform.h"
#include "input/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>

namespace {

const QString SEP = QStringLiteral(" · ");
const QString NOT_REGULAR = QStringLiteral("不是普通文件（管道、设备等无法读取）");

QString system_error(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

struct Root {
    QString path;
    QString name;  // namespace name
};

class Collector {
public:
    Collector(const CollectOptions& options, CollectSink& sink) : options_(options), sink_(sink) {}

    CollectResult run() {
        QStringList root_paths;
        for (const QString& p : options_.paths)
            if (QFileInfo(p).isDir()) root_paths.append(p);
        const QStringList names = namespace_names(root_paths);
        for (int i = 0; i < root_paths.size(); ++i)
            roots_.append({root_paths[i], names[i]});

        // A path that vanished since the window checked it reaches the recorder too, which reports it.
        for (const QString& p : options_.paths) {
            if (!QFileInfo(p).isDir()) record(p, owner_of(p));
        }
        const QString output_key = options_.output.isEmpty() ? QString() : path_key(options_.output);
        for (const Root& root : roots_)
            walk(root, output_key);

        if (!options_.pasted.trimmed().isEmpty()) {
            const InputRow pasted{PASTED_PATH, PASTED_KEY, QString(),
                                  qMax<qint64>(1, options_.pasted.toUtf8().size())};
            if (sink_.insert_input(pasted)) add(pasted.size);
        }
        sink_.commit();
        return result_;
    }

private:
    const Root* owner_of(const QString& file) const {
        const Root* best = nullptr;
        for (const Root& root : roots_) {
            if (inside(file, root.path) && (!best || root.path.size() > best->path.size())) best = &root;
        }
        return best;
    }

    void walk(const Root& root, const QString& output_key) {
        const bool exclude_output = !output_key.isEmpty() && inside(options_.output, root.path, true);
        QStringList stack{root.path};
        while (!stack.isEmpty()) {
            sink_.check();
            const QString folder = stack.takeLast();
            const QString key = path_key(folder);
            if (visited_.contains(key)) continue;
            visited_.insert(key);
            if (exclude_output && folder != root.path && inside(folder, options_.output)) continue;
            list(root, folder, stack);
            sink_.commit();
            sink_.scanning();
        }
    }

    void list(const Root& root, const QString& folder, QStringList& stack) {
        platform::FolderListing listing(folder);
        if (!listing.is_open()) {
            fail(QStringLiteral("无法扫描目录：") + folder + SEP + system_error(errno));
            return;
        }
        const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        QString name;
        while (true) {
            if (!listing.next(name)) {
                if (errno != 0) fail(QStringLiteral("无法扫描目录：") + folder + SEP + system_error(errno));
                return;
            }
            sink_.check();
            const QString path = base + name;
            platform::EntryInfo entry;
            if (!platform::entry_info(path, false, entry)) {
                fail(QStringLiteral("无法访问：") + path + SEP + system_error(errno));
                continue;
            }
            if (entry.type == platform::EntryType::File) {
                record(path, &root);
            } else if (entry.type == platform::EntryType::Folder) {
                if (options_.recursive) stack.append(path);
            } else {
                pass_over(path, entry.type == platform::EntryType::Link);
            }
        }
    }

    // Links and special files (pipes, sockets, devices) in a folder are never read; the user hears
    // of those that would have been inputs, and of linked folders in a recursive walk.
    void pass_over(const QString& path, bool link) {
        const QString name = QFileInfo(path).fileName();
        const bool input = SUPPORTED.contains(lower_extension(name)) && !name.startsWith(QLatin1String("~$"));
        if (link) {
            platform::EntryInfo target;
            const bool folder =
                platform::entry_info(path, true, target) && target.type == platform::EntryType::Folder;
            if (folder && options_.recursive) {
                sink_.log(QStringLiteral("已跳过链接文件夹：") + path +
                          QStringLiteral("（文件夹中的链接不会被跟随）"));
            } else if (!folder && input) {
                sink_.log(QStringLiteral("已跳过链接文件：") + path +
                          QStringLiteral("（文件夹中的链接不会被跟随）"));
            }
        } else if (input) {
            sink_.log(QStringLiteral("已跳过非普通文件：") + path +
                      QStringLiteral("（管道、设备等无法读取）"));
        }
    }

    void record(const QString& path, const Root* owner) {
        sink_.check();
        const QString name = QFileInfo(path).fileName();
        if (!SUPPORTED.contains(lower_extension(name)) || name.startsWith(QLatin1String("~$"))) return;

        QString relative;
        if (owner && options_.recursive && options_.preserve) {
            relative = QDir(owner->path).relativeFilePath(QFileInfo(path).path());
            if (relative == QLatin1String(".")) relative.clear();
            if (roots_.size() > 1)
                relative = relative.isEmpty() ? owner->name : owner->name + QLatin1Char('/') + relative;
            relative = QDir::toNativeSeparators(relative);
        }

        platform::EntryInfo info;
        if (!platform::entry_info(path, true, info)) {
            fail(QStringLiteral("无法读取文件：") + path + SEP + system_error(errno));
            return;
        }
        // A pipe would block the job on its first read: never recorded.
        if (info.type != platform::EntryType::File) {
            fail(QStringLiteral("无法读取文件：") + path + SEP + NOT_REGULAR);
            return;
        }
        const InputRow row{path, path_key(path), relative, qMax<qint64>(1, info.size)};
        if (sink_.insert_input(row)) add(row.size);
    }

    void fail(const QString& message) {
        sink_.count_error();
        sink_.log(message);
    }

    void add(qint64 size) {
        ++result_.files;
        result_.total_size += size;
    }

    const CollectOptions& options_;
    CollectSink& sink_;
    QVector<Root> roots_;
    QSet<QString> visited_;
    CollectResult result_;
};

}  // namespace

CollectResult collect_inputs(const CollectOptions& options, CollectSink& sink) {
    return Collector(options, sink).run();
}
