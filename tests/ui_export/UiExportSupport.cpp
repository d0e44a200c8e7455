/*
 * Supplies fakes that the export dialog tests install in place of the program's translation table
 * and its message boxes. spanish_translator returns a callable that looks keys up in a fixed
 * Spanish table and fills {name} placeholders from a value map. RecordingPrompter registers itself
 * as the process-wide prompter for as long as it exists. It records each warning instead of
 * showing it, so tests can compare titles and texts as whole strings.
 */
#include "UiExportSupport.h"

#include <QMap>

namespace uiexport {

Translator spanish_translator()
{
    // Built once, on the first call, and shared by every translator returned; the lambda reaches
    // it without a capture because it is a static local.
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
        {QStringLiteral("export_preset_original"), QStringLiteral("Original, sin recodificar")},
        {QStringLiteral("export_output_size"), QStringLiteral("Resolución de salida: {width}x{height}")},
        {QStringLiteral("export_size_estimate"), QStringLiteral("Tamaño estimado: ~{size}")},
        {QStringLiteral("export_size_unknown"), QStringLiteral("Tamaño estimado: desconocido")},
        {QStringLiteral("timeline_progress_elapsed"), QStringLiteral("Tiempo transcurrido: {time}")},
        {QStringLiteral("timeline_progress_time_left"), QStringLiteral("Tiempo restante: {time}")},
    };
    return [](const QString& key, const QVariantMap& values) {
        // An unknown key comes back unchanged as the text.
        QString text = texts.value(key, key);
        // Each value replaces every {key} occurrence, in the map's sorted key order. For example,
        // export_current_resolution with width 1280 and height 720 gives Resolución actual:
        // 1280x720. A placeholder with no value stays in the text as written.
        for (auto it = values.begin(); it != values.end(); ++it)
            text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value().toString());
        return text;
    };
}

RecordingPrompter::RecordingPrompter()
{
    // Installed on construction, so a test only has to declare the object before the dialog can
    // prompt.
    set_prompter(this);
}

RecordingPrompter::~RecordingPrompter()
{
    // Uninstalled on destruction, so nothing prompts through a destroyed object afterwards.
    set_prompter(nullptr);
}

QMessageBox::StandardButton RecordingPrompter::warning(QWidget*, const QString& title, const QString& text)
{
    // Records title and text in call order and answers Ok at once, without showing a box or using
    // the parent.
    warnings.append({title, text});
    return QMessageBox::Ok;
}

} // namespace uiexport
