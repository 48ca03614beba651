#include "input/collect.h"

#include "base/file_error.h"
#include "base/file_names.h"
#include "base/platform.h"
#include "base/result_file.h"
#include "input/cell_reader.h"
#include "input/input_formats.h"
#include "input/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

namespace {

const QString SEP = QStringLiteral(" · ");
const QString NOT_REGULAR = QStringLiteral("不是普通文件（管道、设备等无法读取）");

// The first worksheet's first row is the header row of a result workbook.
bool result_workbook(const QString& path) {
    try {
        const std::unique_ptr<CellReader> reader = iter_cells(path, Encoding::Auto, 0, std::nullopt, nullptr);
        const QStringList headers = result_headers();
        CellRecord record;
        for (int column = 1; column <= headers.size(); ++column) {
            if (!reader->next(record) || record.sheet != RESULT_SHEET || record.row_no != 1 ||
                record.col_no != column || record.value.as_text() != headers[column - 1])
                return false;
        }
        // Nothing after the twelfth caption in the header row.
        return !reader->next(record) || record.row_no != 1;
    } catch (...) {
        return false;
    }
}

// The first row of an annotated result ("原表加列": the user's table with the seven columns added)
// ends with the added columns (ends_with_annotation): the first record of a CSV file, the first row
// of a workbook's sheet. A workbook's sheets are looked at in turn, since a sheet without a phone
// column (a sheet of notes before the list) is copied without them; a file of our name that is no
// result is read to its end at most, as it will be as an input.
bool annotated_result(const QString& path) {
    try {
        const std::unique_ptr<CellReader> reader = iter_cells(path, Encoding::Auto, 0, std::nullopt, nullptr);
        QStringList first_row;
        QString sheet;
        bool started = false;
        bool collecting = false;  // the records of the sheet's first row
        CellRecord record;
        while (reader->next(record)) {
            const bool new_sheet = !started || record.sheet != sheet;
            if (collecting && (new_sheet || record.row_no != 1)) {
                if (ends_with_annotation(first_row)) return true;
                // A CSV file has one table.
                if (sheet.isEmpty()) return false;
                collecting = false;
            }
            if (new_sheet) {
                started = true;
                sheet = record.sheet;
                first_row.clear();
                collecting = record.row_no == 1;
            }
            if (collecting && record.col_no <= MAX_COLUMNS) {
                // A workbook leaves out the cells it does not hold: they stand as empty texts.
                while (first_row.size() < record.col_no - 1)
                    first_row << QString();
                first_row << record.value.text_form();
            }
        }
        return collecting && ends_with_annotation(first_row);
    } catch (...) {
        return false;
    }
}

// The file begins with the byte-order mark and the header record of a result CSV file.
bool result_csv(const QString& path) {
    const QByteArray expected = result_csv_head();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(expected.size()) == expected;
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
        output_key_ = options_.output.isEmpty() ? QString() : path_key(options_.output);
        for (const Root& root : roots_)
            walk(root);
        if (results_passed_ > 0)
            sink_.log(QStringLiteral("已跳过保存目录中本程序写出的 %1 个结果文件；明确选择的文件仍会处理。")
                          .arg(results_passed_));

        if (!options_.pasted_file.isEmpty()) {
            // A stream's content is not known before it is read: it is an input however it turns
            // out. Its size weighs it in the progress when it is a file.
            platform::EntryInfo info;
            const bool sized = options_.pasted_file != QLatin1String("-") &&
                               platform::entry_info(options_.pasted_file, true, info) &&
                               info.type == platform::EntryType::File;
            const InputRow pasted{PASTED_PATH, PASTED_KEY, QString(), qMax<qint64>(1, sized ? info.size : 1)};
            if (sink_.insert_input(pasted)) add(pasted.size);
        } else if (!options_.pasted.trimmed().isEmpty()) {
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

    // A folder to list, with its key. Below a root no link is entered, so each key is its folder's
    // key and its name (child_key): nothing is resolved again on the way down, and a walk costs
    // the same at every depth.
    struct Folder {
        QString path;
        QString key;
    };

    void walk(const Root& root) {
        const QString root_key = path_key(root.path);
        const bool exclude_output = !output_key_.isEmpty() && inside_key(output_key_, root_key, true);
        QVector<Folder> stack{{root.path, root_key}};
        while (!stack.isEmpty()) {
            sink_.check();
            const Folder folder = stack.takeLast();
            if (visited_.contains(folder.key)) continue;
            visited_.insert(folder.key);
            const bool output = !output_key_.isEmpty() && inside_key(folder.key, output_key_);
            if (exclude_output && folder.key != root_key && output) continue;
            in_output_ = output;
            list(root, folder, stack);
            sink_.commit();
            sink_.scanning();
        }
    }

    void list(const Root& root, const Folder& folder_entry, QVector<Folder>& stack) {
        const QString& folder = folder_entry.path;
        platform::FolderListing listing(folder);
        if (!listing.is_open()) {
            fail(QStringLiteral("无法扫描目录：") + shown_path(folder) + SEP + errno_text(errno));
            return;
        }
        // The entries' paths in the system's separators throughout, as the user gave the roots.
        const QString native = QDir::toNativeSeparators(folder);
        const QString base = native.endsWith(QDir::separator()) ? native : native + QDir::separator();
        QString name;
        while (true) {
            if (!listing.next(name)) {
                if (errno != 0)
                    fail(QStringLiteral("无法扫描目录：") + shown_path(folder) + SEP + errno_text(errno));
                return;
            }
            sink_.check();
            const QString path = base + name;
            platform::EntryInfo entry;
            if (!platform::entry_info(path, false, entry)) {
                fail(QStringLiteral("无法访问：") + shown_path(path) + SEP + errno_text(errno));
                continue;
            }
            if (entry.type == platform::EntryType::File) {
                // A result of an earlier job into this output folder is no input of a later one.
                if (in_output_ && is_result_file(path)) {
                    ++results_passed_;
                    continue;
                }
                record(path, &root, child_key(folder_entry.key, name));
            } else if (entry.type == platform::EntryType::Folder) {
                if (options_.recursive) stack.append({path, child_key(folder_entry.key, name)});
            } else {
                pass_over(path, entry.type == platform::EntryType::Link);
            }
        }
    }

    // Links and special files (pipes, sockets, devices) in a folder are never read; the user hears
    // of those that would have been inputs, and of linked folders in a recursive walk.
    void pass_over(const QString& path, bool link) {
        const QString name = QFileInfo(path).fileName();
        const bool input = is_input_name(name) && !name.startsWith(QLatin1String("~$"));
        if (link) {
            platform::EntryInfo target;
            const bool folder =
                platform::entry_info(path, true, target) && target.type == platform::EntryType::Folder;
            if (folder && options_.recursive) {
                sink_.log(QStringLiteral("已跳过链接文件夹：") + shown_path(path) +
                          QStringLiteral("（文件夹中的链接不会被跟随）"));
            } else if (!folder && input) {
                sink_.log(QStringLiteral("已跳过链接文件：") + shown_path(path) +
                          QStringLiteral("（文件夹中的链接不会被跟随）"));
            }
        } else if (input) {
            sink_.log(QStringLiteral("已跳过非普通文件：") + shown_path(path) +
                      QStringLiteral("（管道、设备等无法读取）"));
        }
    }

    // `key`: the file's key when the walk knows it, else (an explicit file) it is worked out.
    void record(const QString& path, const Root* owner, const QString& key = QString()) {
        sink_.check();
        const QString name = QFileInfo(path).fileName();
        if (!is_input_name(name) || name.startsWith(QLatin1String("~$"))) return;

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
            fail(QStringLiteral("无法读取文件：") + shown_path(path) + SEP + errno_text(errno));
            return;
        }
        // A pipe would block the job on its first read: never recorded.
        if (info.type != platform::EntryType::File) {
            fail(QStringLiteral("无法读取文件：") + shown_path(path) + SEP + NOT_REGULAR);
            return;
        }
        const InputRow row{path, key.isEmpty() ? path_key(path) : key, relative, qMax<qint64>(1, info.size)};
        if (!sink_.insert_input(row)) return;
        add(row.size);
        // The file as found: a file in a folder is opened only as itself, never through a link
        // swapped in later; one named explicitly may be a link.
        CollectedFile found;
        found.known = platform::file_stamp(path, found.identity);
        found.follow_link = key.isEmpty();
        sink_.found_file(row, found);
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
    QString output_key_;
    CollectResult result_;
    bool in_output_ = false;  // the folder being listed lies in the output folder
    int results_passed_ = 0;
};

}  // namespace

bool is_result_file(const QString& path) {
    const QString file_name = QFileInfo(path).fileName();
    if (!has_result_name(file_name)) return false;
    const bool csv = file_name.endsWith(extension_of(OutputFormat::Csv));
    return (csv ? result_csv(path) : result_workbook(path)) || annotated_result(path);
}

CollectResult collect_inputs(const CollectOptions& options, CollectSink& sink) {
    return Collector(options, sink).run();
}
