/*
 * Turns a project (source metadata plus edit graph) and export settings into one ffmpeg run.
 * export_video picks the folder and a time-stamped file name. export_to builds TranscodeOptions
 * through transcode_options and has ffmpeg write to a partial path held under a JobLock. The file
 * is renamed to its final name only after a clean, uncancelled run. A failure that happens while
 * cancellation was requested is reported as ExportCancelledError, and the partial file is then
 * removed. The static helpers for upscale size, copy eligibility and file names are also used by
 * export_plan, which keeps the dialog's plan and the actual export in agreement.
 */
#include "core/jobs/Exporter.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/base/Errors.h"
#include "core/jobs/ExportCancelledError.h"
#include "core/jobs/ExportPlan.h"
#include "core/media/FrameGeometry.h"
#include "core/base/Logger.h"
#include "core/media/OutputContainer.h"
#include "core/media/commands/ExportCommands.h"
#include "core/media/commands/FrameCommands.h"
#include "core/store/Temporaries.h"

namespace {

QString rule()
{
    return QString(60, QLatin1Char('='));
}

void log_block(void (Log::*write)(const QString&), const QString& line)
{
    // Frames the line between two rules, using whichever Log member is passed in (info or error).
    Log& log = get_logger();
    (log.*write)(rule());
    (log.*write)(line);
    (log.*write)(rule());
}

// Python-style floor division: the even cut of a size rounds towards minus infinity.
int floor_even(long long value)
{
    // Rounds toward minus infinity: 7 becomes 6 and -7 becomes -8, while 6 and -6 stay as they
    // are.
    const long long half = value >= 0 ? value / 2 : -((-value + 1) / 2);
    return static_cast<int>(half * 2);
}

bool is_dots_only(const QString& part)
{
    // An empty part is not treated as dots-only.
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) { return c == QLatin1Char('.'); });
}

QString without_separators(const QString& text)
{
    QString result = text;
    // The container goes into the file name, so any separator in it becomes '_' and cannot add a
    // folder.
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return result;
}

} // namespace

Exporter::Exporter(VideoMetadata metadata, EditGraph edit_graph)
    : m_metadata(std::move(metadata)), m_edit_graph(std::move(edit_graph))
{
}

std::optional<std::pair<int, int>> Exporter::get_output_resolution(
    const ExportSettings& settings, int source_width, int source_height)
{
    if (!settings.upscale)
        return std::nullopt;
    if (settings.upscale_target) {
        // A target size takes precedence over a factor; the frame is fitted inside the target box.
        const frame_geometry::Size fitted = frame_geometry::fit_inside(
            {source_width, source_height}, {settings.upscale_target->first, settings.upscale_target->second});
        return std::pair{fitted.width, fitted.height};
    }
    // A factor of 0 is skipped, so no scale is applied.
    if (settings.upscale_factor && *settings.upscale_factor != 0) {
        const long long factor = *settings.upscale_factor;
        // The product is computed as long long so a large side times the factor does not overflow
        // int; 641 × 3 = 1923 becomes 1922.
        return std::pair{floor_even(source_width * factor), floor_even(source_height * factor)};
    }
    return std::nullopt;
}

bool Exporter::can_copy_streams(const VideoMetadata& metadata, const QString& container)
{
    // Non-square pixels or an odd side rule out a copy straight away.
    if (!metadata.square_pixels() || metadata.width % 2 != 0 || metadata.height % 2 != 0)
        return false;
    static const QStringList plain_formats{QStringLiteral("yuv420p"), QStringLiteral("yuvj420p")};
    // An empty pixel format passes this check; a named one must be one of the two plain formats.
    if (!metadata.pix_fmt.isEmpty() && !plain_formats.contains(metadata.pix_fmt))
        return false;
    // A record made without a probe names no codec: nothing to check it against.
    if (metadata.codec_video == QLatin1String("unknown"))
        return true;
    QStringList audio = metadata.audio_codecs;
    // The single codec is used only when the codec list is empty.
    if (audio.isEmpty() && metadata.codec_audio)
        audio << *metadata.codec_audio;
    return output_container::can_hold(container, metadata.codec_video, audio);
}

QString Exporter::safe_base_name(const QString& output_name, const QString& container)
{
    // "clip.mp4" with container "mp4" becomes "clip"; only the container's own suffix is removed.
    QString base = output_name;
    const QString suffix = QLatin1Char('.') + container;
    if (base.endsWith(suffix))
        base.chop(suffix.size());

    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    QStringList parts = base.split(separator);
    // A name made only of dots and separators, such as "../..", falls back to the default name.
    // The '.' check keeps a name with no dots from taking that path.
    const bool only_dots = base.contains(QLatin1Char('.'))
        && std::all_of(parts.begin(), parts.end(), [](const QString& part) { return part.isEmpty() || is_dots_only(part); });
    if (only_dots)
        return default_output_name();
    for (QString& part : parts) {
        if (is_dots_only(part))
            part.clear();
    }
    // "a/../b" splits into "a", "..", "b". The dot part is emptied and the join gives "a__b", so
    // every separator becomes '_'.
    return parts.join(QLatin1Char('_'));
}

QString Exporter::output_file_name(const ExportSettings& settings, qint64 stamp_ms)
{
    // A base "clip", stamp 12345 and container "mp4" give "clip_12345.mp4".
    return QStringLiteral("%1_%2.%3")
        .arg(safe_base_name(settings.output_name, settings.container), QString::number(stamp_ms),
            without_separators(settings.container));
}

void Exporter::_log_filtergraph(const QString& filtergraph) const
{
    Log& log = get_logger();
    log_block(&Log::info, QStringLiteral("FILTERGRAPH DE EFECTOS"));
    if (!filtergraph.isEmpty()) {
        log.info(QStringLiteral("Filtergraph: ") + filtergraph);
        QStringList names;
        // Only enabled effects are listed, even though the chain was logged in full above.
        for (const EffectSettings& effect : m_edit_graph.effects) {
            if (effect.enabled)
                names << effect.name;
        }
        if (names.isEmpty())
            log.info(QStringLiteral("No hay efectos activos"));
        else
            log.info(QStringLiteral("Efectos activos: ") + names.join(QStringLiteral(", ")));
    } else {
        log.info(QStringLiteral("Filtergraph: (vacío - sin efectos)"));
    }
    log.info(rule());
}

QString Exporter::partial_path(const QString& output_path)
{
    return temporaries::partial_export_path(output_path);
}

bool Exporter::is_partial_name(const QString& file_name)
{
    return temporaries::is_partial_export_name(file_name);
}

void Exporter::_remove_partial_output(const QString& partial)
{
    get_logger().warning(QStringLiteral("Exportación cancelada: ") + partial);
    QFile file(partial);
    // A failed removal is only logged; the cancellation still goes on.
    if (file.exists() && !file.remove()) {
        get_logger().warning(
            QStringLiteral("No se pudo limpiar archivo parcial %1: %2").arg(partial, file.errorString()));
    }
}

void Exporter::_publish(const QString& partial, const QString& output_path)
{
    // rename() never replaces an existing file: a name that is taken fails instead.
    QFile file(partial);
    // If the name is already taken, this throws instead of overwriting the existing file.
    if (!file.rename(output_path)) {
        throw RuntimeError(QStringLiteral("No se pudo renombrar la exportación %1 a %2: %3")
                               .arg(partial, output_path, file.errorString()));
    }
}

void Exporter::_write_still_preview(const FFmpeg::CancelCheck& should_cancel) const
{
    // Written under a name the preview ignores, then renamed: a reader never sees half a picture.
    const QDir folder(m_preview_folder);
    // "still.jpg" is the name the preview ignores while the picture is being written.
    const QString writing = folder.filePath(QStringLiteral("still.jpg"));
    try {
        ProcessOptions options;
        options.should_cancel = should_cancel;
        const RunResult run = FFmpeg::run_command(FrameCommands::still_frame({.input_path = m_edit_graph.input_path,
                                                      .output_path = writing,
                                                      .time = m_edit_graph.in_time,
                                                      .filtergraph = frame_geometry::to_display_filters(m_metadata).join(
                                                          QLatin1Char(',')),
                                                      .max_size = PreviewPictures{}.max_size,
                                                      .jpeg_quality = PreviewPictures{}.jpeg_quality,
                                                      .light = true}),
            preview_still_timeout_seconds, false, options);
        // Only a successful run is renamed to the first preview picture. The remove below then
        // clears any leftover from a failed or cancelled run.
        if (run.returncode == 0)
            QFile::rename(writing, folder.filePath(ExportCommands::preview_picture_name(1)));
    } catch (const std::exception& e) {
        // The preview is a courtesy: the export goes on without it.
        get_logger().debug(QStringLiteral("Error extrayendo frame: ") + error_text(e));
    }
    QFile::remove(writing);
}

TranscodeOptions Exporter::transcode_options(const ExportSettings& settings, const QString& tool_output) const
{
    // Every size here is in display pixels (upright, square): the crop and the upscale apply to
    // the frame as the user saw it, and the upscale to the frame being exported, after the crop.
    const QString filtergraph = m_edit_graph.build_ffmpeg_filtergraph(m_metadata.width, m_metadata.height);
    const auto [frame_width, frame_height] = m_edit_graph.output_frame_size(m_metadata.width, m_metadata.height);
    const auto resolution = get_output_resolution(settings, frame_width, frame_height);

    // The display correction comes first, so the crop and effects after it work on the upright,
    // square frame.
    QStringList filters = frame_geometry::to_display_filters(m_metadata);
    if (!filtergraph.isEmpty())
        filters << filtergraph.split(QLatin1Char(','));

    // A copy only when the user chose it, and only of an untouched whole file into a container
    // that holds its streams; a quality preset always encodes.
    const bool copy_streams = export_plan::copies(m_metadata, m_edit_graph, settings);
    // An encoded frame needs even sides.
    if (!copy_streams && !resolution)
        filters << frame_geometry::even_frame_filters({frame_width, frame_height});

    std::optional<PreviewPictures> preview;
    // Periodic preview pictures are requested only when a folder was set.
    if (!m_preview_folder.isEmpty()) {
        preview = PreviewPictures{
            .pattern = ExportCommands::preview_pattern(m_preview_folder), .interval_seconds = preview_interval_seconds};
    }
    return TranscodeOptions{.input_path = m_edit_graph.input_path,
        .output_path = tool_output,
        .in_time = m_edit_graph.in_time,
        .out_time = m_edit_graph.out_time,
        .filters = filters,
        .crf = settings.get_crf(),
        .preset = settings.get_preset(),
        .scale = resolution,
        .copy_streams = copy_streams,
        .input_options = frame_geometry::input_options(m_metadata),
        .preview = preview,
        .seek_on_input = m_seek_on_input};
}

QString Exporter::export_video(const ExportSettings& settings, const QString& output_dir,
    const FFmpeg::ProgressCallback& progress_callback, const FFmpeg::CancelCheck& should_cancel) const
{
    // An empty folder means the current directory.
    const QString folder = output_dir.isEmpty() ? QStringLiteral(".") : output_dir;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw RuntimeError(QStringLiteral("No se pudo crear la carpeta de exportación: ") + folder);

    // The name never holds a separator, so the file always lies directly in the folder.
    const QString output_path = QDir(folder).filePath(output_file_name(settings, QDateTime::currentMSecsSinceEpoch()));
    return export_to(settings, output_path, progress_callback, should_cancel);
}

QString Exporter::export_to(const ExportSettings& settings, const QString& output_path,
    const FFmpeg::ProgressCallback& progress_callback, const FFmpeg::CancelCheck& should_cancel) const
{
    // Building the chain here means an impossible crop throws before anything is logged as a
    // command or written.
    const QString filtergraph = m_edit_graph.build_ffmpeg_filtergraph(m_metadata.width, m_metadata.height);
    _log_filtergraph(filtergraph);

    const TranscodeOptions options = transcode_options(settings, partial_path(output_path));
    // The user asked for a copy that cannot be done, so they are told the file will be encoded
    // instead.
    if (settings.stream_copy && !options.copy_streams) {
        get_logger().warning(QStringLiteral("No se puede copiar el video sin recodificar; se codifica con el preset ")
            + export_preset_value(settings.preset));
    }
    const QString& partial = options.output_path;
    const std::optional<PreviewPictures>& preview = options.preview;
    // The kept length is what execute_command measures progress against.
    const double total = export_plan::kept_duration(m_metadata, m_edit_graph);
    const QStringList cmd = ExportCommands::build_command(options);

    Log& log = get_logger();
    log_block(&Log::info, QStringLiteral("COMANDO FFMPEG COMPLETO"));
    log.info(QStringLiteral("Comando: ") + cmd.join(QLatin1Char(' ')));
    log.info(rule());
    log.info(QStringLiteral("Exportando a ") + output_path);
    log.info(QStringLiteral("Iniciando ejecución de FFmpeg..."));

    // Held while the partial file is written: the clean-up at a later start leaves it alone while
    // this export runs, and removes it once a killed run has left it behind.
    const temporaries::JobLock partial_lock = temporaries::JobLock::on_file(partial);
    // A missing check counts as "no cancellation requested".
    const auto cancel_requested = [&should_cancel] { return should_cancel && should_cancel(); };
    // For a stream copy a single still from the in point is written before the run. Otherwise the
    // preview pictures come from the command's own preview option.
    if (preview && ExportCommands::copies_streams(options))
        _write_still_preview(should_cancel);
    try {
        FFmpeg::execute_command(cmd, progress_callback, true, total, should_cancel);
        // A request that arrives just as the tool finishes still discards the output.
        if (cancel_requested())
            throw ExportCancelledError();
        // Publishing last means the final name only ever appears with a complete file.
        _publish(partial, output_path);
        log_block(&Log::info, QStringLiteral("Exportación completada exitosamente: ") + output_path);
        return output_path;
    } catch (const ExportCancelledError&) {
        // The partial file is removed and the same cancellation is passed on.
        _remove_partial_output(partial);
        throw;
    } catch (const RuntimeError& e) {
        // A terminated run fails like any other; the cancel request tells the two apart.
        if (cancel_requested()) {
            _remove_partial_output(partial);
            throw ExportCancelledError();
        }
        log_block(&Log::error, QStringLiteral("ERROR en exportación: ") + e.message());
        // On a real failure the partial file is left in place; per the lock's note above, a later
        // clean-up removes it once the lock is released.
        throw;
    } catch (const std::exception& e) {
        log_block(&Log::error, QStringLiteral("ERROR en exportación: ") + error_text(e));
        throw;
    }
}
