#include "UiExportSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include "core/platform/Runtime.h"

namespace uiexport {

Translator spanish_translator()
{
    static const QMap<QString, QString> texts{
        {QStringLiteral("export_video"), QStringLiteral("Exportar Video")},
        {QStringLiteral("export_preset_lossless"), QStringLiteral("Sin pérdida visual (CRF bajo)")},
        {QStringLiteral("export_preset_high_quality"), QStringLiteral("Alta calidad")},
        {QStringLiteral("export_preset_light"), QStringLiteral("Ligero")},
        {QStringLiteral("export_current_resolution"), QStringLiteral("Resolución actual: {width}x{height}")},
        {QStringLiteral("export_start"), QStringLiteral("Exportar")},
        {QStringLiteral("timeline_cancel"), QStringLiteral("Cancelar")},
        {QStringLiteral("export_no_folder_title"), QStringLiteral("Sin carpeta")},
        {QStringLiteral("export_no_folder_message"), QStringLiteral("No se ha especificado una carpeta de exportación.")},
        {QStringLiteral("dialog_error"), QStringLiteral("Error")},
        {QStringLiteral("export_open_folder_error"), QStringLiteral("No se pudo abrir la carpeta de exportación:\n{error}")},
        {QStringLiteral("export_preview_title"), QStringLiteral("Exportando video...")},
        {QStringLiteral("export_preview_starting"), QStringLiteral("Iniciando exportación...")},
        {QStringLiteral("export_preview_loading"), QStringLiteral("Cargando preview...")},
        {QStringLiteral("export_preview_loading_message"), QStringLiteral("Exportando video...\n\nCargando preview...")},
        {QStringLiteral("export_preview_progress_percent"), QStringLiteral("Exportando... {percent}%")},
        {QStringLiteral("export_preview_progress_time"), QStringLiteral("Exportando... {time}")},
        {QStringLiteral("export_preview_completed"), QStringLiteral("Exportación completada: {name}")},
        {QStringLiteral("export_preview_close"), QStringLiteral("Cerrar")},
    };
    return [](const QString& key, const QVariantMap& values) {
        QString text = texts.value(key, key);
        for (auto it = values.begin(); it != values.end(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
        return text;
    };
}

RecordingPrompter::RecordingPrompter()
{
    set_prompter(this);
}

RecordingPrompter::~RecordingPrompter()
{
    set_prompter(nullptr);
}

QMessageBox::StandardButton RecordingPrompter::warning(QWidget*, const QString& title, const QString& text)
{
    warnings.append({title, text});
    return QMessageBox::Ok;
}

ForcedBaseDir::ForcedBaseDir(const QString& base)
{
    runtime::Override forced;
    forced.base_dir = base;
    runtime::set_override(forced);
}

ForcedBaseDir::~ForcedBaseDir()
{
    runtime::clear_override();
}

HangingTool::HangingTool()
{
    const QString bin = QDir(m_dir.path()).filePath(QStringLiteral("tools/ffmpeg/bin"));
    QDir().mkpath(bin);
    QFile tool(QDir(bin).filePath(QStringLiteral("ffmpeg")));
    if (tool.open(QIODevice::WriteOnly)) {
        // One process that waits without forking, its arguments (the frame path) in its command line.
        tool.write("#!/bin/sh\nexec perl -e 'sleep 600' -- \"$@\"\n");
        tool.close();
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
}

namespace {

// Process ids (Linux /proc) whose command line contains `token`.
QStringList pids_with(const QString& token)
{
    QStringList pids;
    const QByteArray needle = token.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            pids << entry;
    }
    return pids;
}

} // namespace

int processes_with(const QString& token)
{
    return int(pids_with(token).size());
}

std::optional<int> niceness_of(const QString& token)
{
    const QStringList pids = pids_with(token);
    if (pids.isEmpty())
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/") + pids.first() + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command name in parentheses; niceness is field 19 of the whole line.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? std::optional<int>(fields[16].toInt()) : std::nullopt;
}

} // namespace uiexport
