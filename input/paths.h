#pragma once

#include <QString>
#include <QStringList>

// Expands environment variables ($NAME, ${NAME}; %NAME% on Windows; undefined ones stay as written)
// and a leading "~".
QString expand_path(const QString& path);

// The absolute form: expanded, absolute against the current folder and normalised; links are not
// resolved and the case stays as written.
QString absolute_path(const QString& path);

// The canonical comparison form of a path: the absolute form with symbolic links resolved as far as
// the path exists; on Windows lower-cased with backslashes.
QString path_key(const QString& path);

// The key of the entry `name` of the folder whose key is `folder_key`, when the entry is no link:
// the two joined as path_key would give them, with nothing resolved, so that a walk down a deep tree
// costs the same at every level.
QString child_key(const QString& folder_key, const QString& name);

// True when `path` is `root` (unless `strict`) or lies below it, by whole path components.
bool inside(const QString& path, const QString& root, bool strict = false);
// The same for two keys (path_key, child_key).
bool inside_key(const QString& key, const QString& root_key, bool strict = false);

// Test seam: how many paths path_key has resolved in this process (each resolution looks at every
// component of its path).
int path_resolutions();

// The paths that the input box's text names, in absolute form, without duplicates by key.
QStringList parse_paths(const QString& text);

// `paths` in absolute form, in their order, each key once (its first path kept).
QStringList distinct_paths(const QStringList& paths);

// The input box's text for a list of paths: each in double quotes, joined by "; ".
QString format_paths(const QStringList& paths);

// Namespace names of roots (folders): each root's last path component, "根目录" for a file-system
// root, made unique without regard to case by "_1", "_2", … on the root's own name.
QStringList namespace_names(const QStringList& roots);

// The extension of a file name as the input formats see it: from the last "." of the name, in lower
// case; empty when there is none (a leading dot does not start an extension).
QString lower_extension(const QString& path);
