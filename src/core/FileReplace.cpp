/*
 * Moves a finished result onto the file it replaces with one rename, so the target path always
 * names either the old file or the new one. While another process holds the target, it retries.
 * replace_file_atomically makes the single system call and sorts any failure into locked or
 * failed. replace_input_with_result calls it in a loop with logging and a fixed delay. Its second
 * form first gives the result a different final name and only then deletes the input.
 */
#include "core/FileReplace.h"

#include <cerrno>
#include <thread>
#include <chrono>

#include <QFile>
#include <QFileInfo>

#include "core/Logger.h"
#include "core/NumberFormat.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <cstring>
#endif

ReplaceStatus replace_file_atomically(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_WIN
    // MoveFileExW gets absolute paths with backslashes. WRITE_THROUGH makes the call return only
    // after the move has been flushed to disk.
    const std::wstring source = QFileInfo(from).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    const std::wstring target = QFileInfo(to).absoluteFilePath().replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ReplaceStatus::replaced;
    const DWORD code = GetLastError();
    if (error)
        *error = QStringLiteral("[WinError %1] %2: '%3' -> '%4'").arg(code).arg(qt_error_string(static_cast<int>(code)), from, to);
    // A file another process holds open (a media player that has not let go yet) is refused
    // with one of these; it may well be free a moment later.
    const bool locked = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    return locked ? ReplaceStatus::locked : ReplaceStatus::failed;
#else
    // On POSIX, rename replaces an existing target in one step on the same file system; moving
    // across file systems fails with EXDEV, which lands in failed.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return ReplaceStatus::replaced;
    const int code = errno;
    if (error)
        *error = QStringLiteral("[Errno %1] %2: '%3' -> '%4'").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)), from, to);
    // Only these codes are worth retrying; any other errno, such as ENOENT for a missing result,
    // ends the replacement at once.
    const bool locked = code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY;
    return locked ? ReplaceStatus::locked : ReplaceStatus::failed;
#endif
}

bool replace_input_with_result(const QString& result_path, const QString& input_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line)
{
    Log& log = get_logger();
    log.info(QStringLiteral("Reemplazando archivo original..."));
    // Checked before the move, because afterwards the input path names the result. isSymLink also
    // catches a dangling link, for which exists() is false.
    const bool had_original = QFileInfo::exists(input_path) || QFileInfo(input_path).isSymLink();
    // A failed status returns at once. A locked status sleeps and tries again, blocking the
    // calling thread, so with N tries there are at most N-1 sleeps.
    for (int attempt = 1; attempt <= replace_tries; ++attempt) {
        QString reason;
        switch (replace_file_atomically(result_path, input_path, &reason)) {
        case ReplaceStatus::replaced:
            if (had_original)
                log.info(QStringLiteral("Archivo original eliminado: ") + input_path);
            log.info(QStringLiteral("Archivo reemplazado: ") + input_path);
            return true;
        case ReplaceStatus::failed:
            log.error(QStringLiteral("Error reemplazando archivo: ") + reason);
            return false;
        case ReplaceStatus::locked:
            // The last locked attempt logs the caller's own give-up line, built from the try count
            // and the system's message.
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
    // Reached only when replace_tries is below 1, since every other path returns inside the loop.
    return false;
}

bool replace_input_with_result(const QString& result_path, const QString& input_path, const QString& final_path,
    const std::function<QString(int tries, const QString& error)>& gave_up_line)
{
    // Paths are compared in absolute form, so a relative and an absolute spelling of the same file
    // take the plain in-place replacement.
    if (QFileInfo(final_path).absoluteFilePath() == QFileInfo(input_path).absoluteFilePath())
        return replace_input_with_result(result_path, input_path, gave_up_line);
    // Another container, another name: the result takes its name in one step, and only then
    // does the old file go, so a video is there at every moment.
    if (!replace_input_with_result(result_path, final_path, gave_up_line))
        return false;
    QFile previous(input_path);
    // Failing to delete the old file only logs a warning. The call still returns true, because the
    // result already sits at final_path.
    if (previous.exists() && !previous.remove()) {
        get_logger().warning(
            QStringLiteral("No se pudo eliminar el archivo anterior %1: %2").arg(input_path, previous.errorString()));
    } else {
        get_logger().info(QStringLiteral("Archivo original eliminado: ") + input_path);
    }
    return true;
}
