#pragma once

#include <optional>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "core/platform/Runtime.h"

namespace mediatest {

// Forces the run mode and folders for the lifetime of the object.
class ForcedRuntime {
public:
    explicit ForcedRuntime(const runtime::Override& forced) { runtime::set_override(forced); }
    ~ForcedRuntime() { runtime::clear_override(); }
    ForcedRuntime(const ForcedRuntime&) = delete;
    ForcedRuntime& operator=(const ForcedRuntime&) = delete;
};

// A temporary folder tree in which tests place fake tools and files.
class FakeTree {
public:
    // Absolute, links-resolved root.
    QString root() const;
    QString path(const QString& relative) const { return QDir(root()).filePath(relative); }
    // Writes a file (parents created); `executable` makes it runnable. Returns its path.
    QString write(const QString& relative, const QByteArray& content = {}, bool executable = false) const;
    // An executable shell script with the given body.
    QString script(const QString& relative, const QByteArray& body) const
    {
        return write(relative, "#!/bin/sh\n" + body, true);
    }

private:
    QTemporaryDir m_dir;
};

// Writes bytes to a file, creating its folder.
void write_file(const QString& path, const QByteArray& content);
QByteArray read_file(const QString& path);

// True while some process has `token` in its command line (Linux /proc).
bool process_running_with(const QString& token);

// A token unique within this test run, to find a child in the process table.
QString unique_token();

} // namespace mediatest
