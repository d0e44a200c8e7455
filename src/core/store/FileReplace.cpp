#include "core/store/FileReplace.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/platform/Platform.h"

void sync_folder_after_change(const QString& folder)
{
    if (QString reason; !platform::sync_folder(folder, &reason))
        get_logger().warning(QStringLiteral("No se pudo escribir en el disco la carpeta %1: %2").arg(folder, reason));
}

namespace {

// The same for the folder that holds `path`.
void sync_folder_of(const QString& path)
{
    sync_folder_after_change(QFileInfo(path).absolutePath());
}

} // namespace

ReplaceStatus replace_file_atomically(const QString& from, const QString& to, QString* error)
{
    bool locked = false;
    if (platform::rename_over(from, to, error, &locked))
        return ReplaceStatus::replaced;
    return locked ? ReplaceStatus::locked : ReplaceStatus::failed;
}

bool replace_input_with_result(const QString& result_path, const QString& input_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line)
{
    Log& log = get_logger();
    log.info(QStringLiteral("Reemplazando archivo original..."));
    // The result's bytes reach the disk before its name does: after a power cut the name holds
    // the old video or the whole new one, never a new name over data still in the cache.
    if (QString reason; !platform::sync_file(result_path, &reason)) {
        log.error(QStringLiteral("Error reemplazando archivo: no se pudo escribir en el disco %1: %2")
                      .arg(result_path, reason));
        return false;
    }
    const bool had_original = QFileInfo::exists(input_path) || QFileInfo(input_path).isSymLink();
    for (int attempt = 1; attempt <= replace_tries; ++attempt) {
        QString reason;
        switch (replace_file_atomically(result_path, input_path, &reason)) {
        case ReplaceStatus::replaced:
            sync_folder_of(input_path);
            if (had_original)
                log.info(QStringLiteral("Archivo original eliminado: ") + input_path);
            log.info(QStringLiteral("Archivo reemplazado: ") + input_path);
            return true;
        case ReplaceStatus::failed:
            log.error(QStringLiteral("Error reemplazando archivo: ") + reason);
            return false;
        case ReplaceStatus::locked:
            if (attempt == replace_tries) {
                log.error(gave_up_line(replace_tries, reason));
                return false;
            }
            log.warning(QStringLiteral("Archivo bloqueado, reintentando en %1s (intento %2/%3)...")
                            .arg(format_number(replace_retry_delay_ms / 1000.0))
                            .arg(attempt)
                            .arg(replace_tries));
            std::this_thread::sleep_for(std::chrono::milliseconds(replace_retry_delay_ms));
            break;
        }
    }
    return false;
}

bool publish_new_file(const QString& result_path, const QString& final_path, QString* error)
{
    if (QString reason; !platform::sync_file(result_path, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    QFile file(result_path);
    if (!file.rename(final_path)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    sync_folder_of(final_path);
    sync_folder_of(result_path);
    return true;
}

bool replace_input_with_result(const QString& result_path, const QString& input_path, const QString& final_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line)
{
    if (QFileInfo(final_path).absoluteFilePath() == QFileInfo(input_path).absoluteFilePath())
        return replace_input_with_result(result_path, input_path, gave_up_line);
    // Another container, another name: the result takes its name in one step, and only then
    // does the old file go, so a video is there at every moment.
    if (!replace_input_with_result(result_path, final_path, gave_up_line))
        return false;
    QFile previous(input_path);
    if (previous.exists() && !previous.remove()) {
        get_logger().warning(
            QStringLiteral("No se pudo eliminar el archivo anterior %1: %2").arg(input_path, previous.errorString()));
    } else {
        sync_folder_of(input_path);
        get_logger().info(QStringLiteral("Archivo original eliminado: ") + input_path);
    }
    return true;
}

namespace {

WriteLimitHook& write_limit_hook()
{
    static WriteLimitHook hook;
    return hook;
}

// Bits a new file gets: what a file saved by any editor gets, before the umask.
constexpr QFileDevice::Permissions new_file_permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The number of tries to find a free temporary name before giving up.
constexpr int temporary_name_tries = 32;

} // namespace

void set_write_limit_hook(WriteLimitHook hook)
{
    write_limit_hook() = std::move(hook);
}

bool write_file_atomically(const QString& path, const QByteArray& data, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("error desconocido") : reason;
        return false;
    };
    const QFileInfo target(path);
    if (target.isDir() && !target.isSymLink())
        return fail(QStringLiteral("ya existe una carpeta con ese nombre"));
    // The folder that holds the name itself: for a link, the link's folder, never its target's.
    const QDir folder = target.absoluteDir();
    const QFileDevice::Permissions permissions =
        target.isFile() && !target.isSymLink() ? target.permissions() : new_file_permissions;

    // A fresh name, created exclusively: an existing entry (a file, a planted link) is never
    // opened, so the write cannot land anywhere but in the new file.
    QFile file;
    QString temporary;
    for (int attempt = 1;; ++attempt) {
        temporary =
            folder.filePath(replacement_temporary_name(target.fileName(), QRandomGenerator::global()->generate()));
        file.setFileName(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
            break;
        const QFileInfo taken(temporary);
        if (attempt >= temporary_name_tries || (!taken.exists() && !taken.isSymLink()))
            return fail(file.errorString());
    }

    QString reason;
    qint64 room = -1;
    if (write_limit_hook())
        room = write_limit_hook()(temporary);
    const QByteArray written = room >= 0 && room < data.size() ? data.left(room) : data;
    // Every step is checked: a buffered write only fails at the flush, and a file system may
    // report a lack of room only at the sync.
    bool complete = file.write(written) == written.size() && file.flush();
    if (complete && written.size() != data.size()) {
        complete = false;
        reason = platform::error_text(ENOSPC);
    }
    if (complete)
        complete = platform::sync_file(file, &reason);
    file.close();
    if (complete && file.error() != QFileDevice::NoError)
        complete = false;
    if (!complete) {
        if (reason.isEmpty())
            reason = file.errorString();
        QFile::remove(temporary);
        return fail(reason);
    }

    QString refusal;
    if (replace_file_atomically(temporary, path, &refusal) != ReplaceStatus::replaced) {
        QFile::remove(temporary);
        return fail(refusal);
    }
    sync_folder_of(path);
    return true;
}

QString replacement_temporary_name(const QString& file_name, quint32 tag)
{
    return QStringLiteral(".%1.%2.tmp").arg(file_name).arg(tag, 8, 16, QLatin1Char('0'));
}

bool is_replacement_temporary_of(const QString& name, const QString& file_name)
{
    static const QRegularExpression tag(QStringLiteral("^[0-9a-f]{8}$"));
    const QString head = QLatin1Char('.') + file_name + QLatin1Char('.');
    const QString tail = QStringLiteral(".tmp");
    if (name.size() != head.size() + 8 + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return false;
    return tag.match(name.mid(head.size(), 8)).hasMatch();
}

bool remove_without_following_links(const QString& path, QString* error)
{
    // remove_all looks at every entry without following it: a link, at the top or inside, is
    // removed as a link.
    std::error_code failure;
    std::filesystem::remove_all(platform::to_fs_path(path), failure);
    if (failure) {
        if (error)
            *error = QString::fromLocal8Bit(failure.message());
        return false;
    }
    return true;
}

void remove_temporary_result(const QString& path)
{
    const QFileInfo result(path);
    if (!result.exists() && !result.isSymLink())
        return;
    QFile file(path);
    if (file.remove())
        get_logger().info(QStringLiteral("Archivo temporal eliminado: ") + path);
    else
        get_logger().warning(QStringLiteral("No se pudo eliminar el archivo temporal %1: %2").arg(path, file.errorString()));
}
