/*
 * Implements the per-system calls declared in Platform.h, checking a replaceable folder opener
 * before any system call.
 */
#include "core/Platform.h"

#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#endif

namespace platform {
namespace {
FolderOpener& folder_opener()
{
    // Held as a function-local static so it exists on first use. An empty function is falsy, which
    // sends open_folder down the real path.
    static FolderOpener opener;
    return opener;
}
} // namespace

bool open_folder(const QString& folder, QString* error)
{
    if (folder_opener())
        return folder_opener()(folder, error);
#ifdef Q_OS_WIN
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open",
        reinterpret_cast<LPCWSTR>(folder.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; smaller values are error codes and are
    // copied into the message.
    if (result <= 32) {
        if (error)
            *error = QStringLiteral("ShellExecute falló con el código %1").arg(result);
        return false;
    }
    return true;
#else
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // Success here means only that the helper program started, not that the folder actually
    // opened.
    if (!QProcess::startDetached(program, {folder})) {
        if (error)
            *error = QStringLiteral("No se pudo iniciar %1").arg(program);
        return false;
    }
    return true;
#endif
}

void set_folder_opener(FolderOpener opener)
{
    folder_opener() = std::move(opener);
}

void set_app_user_model_id(const QString& id)
{
#ifdef Q_OS_WIN
    // The returned HRESULT is dropped, so a failure leaves the default task-bar grouping.
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>(id.utf16()));
#else
    Q_UNUSED(id);
#endif
}

QString executable_name(const QString& tool)
{
#ifdef Q_OS_WIN
    return tool + QStringLiteral(".exe");
#else
    return tool;
#endif
}

QChar path_list_separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char(';');
#else
    return QLatin1Char(':');
#endif
}

} // namespace platform
