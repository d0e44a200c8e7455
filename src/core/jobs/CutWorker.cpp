#include "core/jobs/CutWorker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/EncoderPolicy.h"
#include "core/media/FFmpeg.h"
#include "core/store/FileReplace.h"
#include "core/media/FrameGeometry.h"
#include "core/media/Keyframes.h"
#include "core/media/commands/CutCommands.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/media/OutputContainer.h"
#include "core/media/ResultCheck.h"
#include "core/platform/Platform.h"
#include "core/store/Temporaries.h"

namespace {

double summed_length(const std::vector<Clip>& segments)
{
    return std::accumulate(segments.begin(), segments.end(), 0.0,
        [](double sum, const Clip& clip) { return sum + (clip.second - clip.first); });
}

// The share of `part` in `total` on a scale of `scale`, rounded down; a total of (nearly) 0
// counts as 0.001 so that the share stays defined.
int share_of(double part, double total, double scale)
{
    return static_cast<int>(std::floor(part / std::max(total, 0.001) * scale));
}

// The number of frames ffmpeg's last status line reports, if it wrote one. A clip range that
// lies past the end of the video still gives a small file with headers and no frame.
std::optional<qint64> encoded_frames(const QString& tool_output)
{
    const qsizetype at = tool_output.lastIndexOf(QLatin1String("frame="));
    if (at < 0)
        return std::nullopt;
    qsizetype begin = at + 6;
    while (begin < tool_output.size() && tool_output.at(begin) == QLatin1Char(' '))
        ++begin;
    qsizetype end = begin;
    while (end < tool_output.size() && tool_output.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 frames = QStringView(tool_output).sliced(begin, end - begin).toLongLong(&ok);
    return ok ? std::optional<qint64>(frames) : std::nullopt;
}

// The work folder beside `temp_path`, under a name that is never the input's own.
QString work_dir_for(const QString& input_path, const QString& temp_path)
{
    const QString folder = QFileInfo(temp_path).absolutePath();
    return temporaries::path_beside(QDir(folder).filePath(QFileInfo(input_path).fileName()),
        QString::fromLatin1(temporaries::cut_work_dir_base), false);
}

// Disposition arguments without those of subtitle streams (a container that holds none).
QStringList without_subtitle_flags(const QStringList& dispositions)
{
    QStringList kept;
    for (qsizetype i = 0; i + 1 < dispositions.size(); i += 2) {
        if (!dispositions[i].startsWith(QLatin1String("-disposition:s:")))
            kept << dispositions[i] << dispositions[i + 1];
    }
    return kept;
}

QString written_ranges(const std::vector<Clip>& segments)
{
    QStringList parts;
    for (const Clip& clip : segments)
        parts << QStringLiteral("(%1, %2)").arg(format_number(clip.first), format_number(clip.second));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

CutWorker::CutWorker(QString input_path, QString temp_path, const std::vector<Clip>& cut_segments, QObject* parent)
    : Job(parent), m_input_path(std::move(input_path)), m_temp_path(std::move(temp_path)),
      m_cut_segments(normalize_segments(cut_segments)), m_total_duration(summed_length(m_cut_segments)),
      m_work_dir(work_dir_for(m_input_path, m_temp_path)),
      m_result_path(output_container::result_path_for(m_input_path, m_temp_path))
{
}

CutWorker::CutWorker(
    QString input_path, QString temp_path, const std::vector<Clip>& cut_segments, Mode mode, QObject* parent)
    : Job(parent), m_input_path(std::move(input_path)), m_temp_path(std::move(temp_path)),
      m_cut_segments(normalize_segments(cut_segments)), m_total_duration(summed_length(m_cut_segments)),
      m_work_dir(work_dir_for(m_input_path, m_temp_path)),
      m_result_path(output_container::result_path_for(m_input_path, m_temp_path)), m_mode(mode)
{
}

CutWorker::CutWorker(QString input_path, QString temp_path, const QVariantList& cut_segments, QObject* parent)
    : Job(parent), m_input_path(std::move(input_path)), m_temp_path(std::move(temp_path)),
      m_cut_segments(normalize_segments(cut_segments)), m_total_duration(summed_length(m_cut_segments)),
      m_work_dir(work_dir_for(m_input_path, m_temp_path)),
      m_result_path(output_container::result_path_for(m_input_path, m_temp_path))
{
}

CutWorker::~CutWorker()
{
    end_before_destruction();
}

std::vector<Clip> CutWorker::normalize_segments(const std::vector<Clip>& segments)
{
    return normalized_clips(segments);
}

std::vector<Clip> CutWorker::normalize_segments(const QVariantList& segments)
{
    std::vector<Clip> pairs;
    for (const QVariant& entry : segments) {
        if (!entry.canConvert<QVariantList>() || entry.typeId() == QMetaType::QString)
            continue;
        const QVariantList items = entry.toList();
        if (items.size() != 2)
            continue;
        bool start_ok = false;
        bool end_ok = false;
        const double start = items[0].toDouble(&start_ok);
        const double end = items[1].toDouble(&end_ok);
        if (start_ok && end_ok)
            pairs.emplace_back(start, end);
    }
    return normalize_segments(pairs);
}

QString CutWorker::concat_list_line(const QString& clip_path)
{
    return cut_commands::concat_entry(clip_path);
}

void CutWorker::run()
{
    // The outcome is decided first and reported last, once the work folder is gone, so that
    // whoever receives the final signal finds the files as they will stay.
    std::optional<QString> failure;
    std::optional<std::pair<bool, QString>> result;
    std::unique_ptr<temporaries::JobLock> lock;
    // The paths passed the checks and the folder's lock was taken: `temp_path` is this run's own.
    bool owns_result = false;

    if (m_cut_segments.empty()) {
        failure = QStringLiteral("No hay clips válidos para aplicar.");
    } else {
        try {
            const QString ffmpeg = FFmpeg::get_ffmpeg_path();
            get_logger().info(QStringLiteral("=== INICIANDO MULTI-CUT DESTRUCTIVO ==="));
            get_logger().info(QStringLiteral("Segmentos a conservar: ") + written_ranges(m_cut_segments));
            temporaries::check_job_paths(m_input_path, m_temp_path);
            // Held until the work folder is gone: a start-up meanwhile leaves these files alone.
            lock = std::make_unique<temporaries::JobLock>(QFileInfo(m_temp_path).absolutePath());
            if (!lock->acquired())
                throw RuntimeError(QStringLiteral("Otro trabajo está modificando los archivos de ") + QFileInfo(m_temp_path).absolutePath());
            owns_result = true;
            _prepare();
            m_metadata = _probe_input();
            m_scan = _scan_input();
            if (m_mode == Mode::lossless) {
                _render_lossless(ffmpeg);
            } else if (const std::optional<SmartPlan> smart = _plan_smart_cut(); smart && _try_smart_cut(ffmpeg, *smart)) {
                // done: checked and in place under temp_path
            } else {
                const QStringList clips = _render_segments(ffmpeg);
                _join(ffmpeg, clips);
                _check_result(_planned_result());
            }

            if (!m_output_path.isEmpty()) {
                emit progress(99, QStringLiteral("Guardando ") + QFileInfo(m_output_path).fileName());
                QString reason;
                if (!publish_new_file(m_temp_path, m_output_path, &reason))
                    throw RuntimeError(QStringLiteral("No se pudo guardar %1: %2").arg(m_output_path, reason));
                get_logger().info(QStringLiteral("Clips guardados en ") + m_output_path);
                result = std::pair(true, QStringLiteral("Clips exportados correctamente"));
            } else {
                emit progress(99, QStringLiteral("Reemplazando archivo original..."));
                const bool replaced = replace_input_with_result(m_temp_path, m_input_path, m_result_path,
                    [](int, const QString& reason) -> QString {
                        return QStringLiteral("No se pudo eliminar el archivo original: ") + reason;
                    });
                if (replaced)
                    result = std::pair(true, QStringLiteral("Corte aplicado correctamente"));
                else
                    result = std::pair(false, QStringLiteral("Error al reemplazar el archivo original"));
            }
        } catch (const std::exception& e) {
            const QString reason = error_text(e);
            if (const auto* tool = dynamic_cast<const ToolError*>(&e)) {
                std::lock_guard lock(m_output_mutex);
                m_tool_output = tool->details();
            }
            get_logger().error(QStringLiteral("Error en worker de corte: ") + reason);
            failure = QStringLiteral("Error durante el corte: ") + reason;
        } catch (...) {
            get_logger().error(QStringLiteral("Error en worker de corte: error desconocido"));
            failure = QStringLiteral("Error durante el corte: error desconocido");
        }
    }

    // Without the lock the work folder may belong to a job of another process.
    if (!lock)
        lock = std::make_unique<temporaries::JobLock>(QFileInfo(m_temp_path).absolutePath());
    if (lock->acquired()) {
        _cleanup_work_dir();
        // A cancelled or failed run leaves no full-size result behind. One that took the input's
        // name is not there any more; a whole, checked one the replacement step could not move
        // waits under its own name (the next start removes it).
        if (owns_result && failure)
            _discard_result();
    }
    lock.reset();

    if (failure) {
        emit error(*failure);
    } else if (result) {
        if (result->first)
            emit progress(100, QStringLiteral("Corte completado"));
        emit finished(result->first, result->second);
    }
}

QString CutWorker::tool_output() const
{
    std::lock_guard lock(m_output_mutex);
    return m_tool_output;
}

std::optional<VideoMetadata> CutWorker::_probe_input() const
{
    try {
        const bool known = m_known_metadata && m_known_metadata->size > 0
            && QFileInfo(m_input_path).size() == m_known_metadata->size;
        VideoMetadata metadata = known ? *m_known_metadata : FFProbe::get_metadata(m_input_path);
        if (m_mode == Mode::exact && encoder_policy::interlace_is_lost(metadata))
            get_logger().warning(QStringLiteral("El video es entrelazado pero se gira o se escala al cortarlo: se escribe progresivo"));
        return metadata;
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se pudo leer la metadata del video: ") + error_text(e));
        return std::nullopt;
    }
}

QStringList CutWorker::_segment_command(const QString& ffmpeg, double start, double length, const QString& clip) const
{
    QStringList input_options;
    QStringList filters;
    QStringList subtitles;
    QStringList keeping;
    if (m_metadata) {
        input_options = frame_geometry::input_options(*m_metadata);
        filters << frame_geometry::to_display_filters(*m_metadata)
                << frame_geometry::even_frame_filters({m_metadata->width, m_metadata->height})
                << encoder_policy::range_filters(*m_metadata);
        subtitles = _text_subtitle_maps();
        keeping = encoder_policy::source_keeping_args(*m_metadata);
    }
    // The clip takes the pictures from `start` on, a picture that a container stored up to a
    // millisecond early included (see smart_cut::kTimeTolerance); its sound moves with it.
    const double from = std::max(start - smart_cut::kTimeTolerance, 0.0);
    return cut_commands::exact_clip({.ffmpeg = ffmpeg, .input = m_input_path, .start = from, .pre_seek = _pre_seek(from),
        .length = length, .input_options = input_options, .filters = filters, .subtitle_maps = subtitles, .output = clip,
        .source_keeping = keeping});
}

std::optional<double> CutWorker::_pre_seek(double start) const
{
    // A container without an index (MPEG-TS, MPEG-PS) seeks to a byte position by its time
    // stamps, which may lie past the key frame a clip needs: decoding would then begin at the
    // next key frame and lose the clip's first pictures. The seek goes a second before the key
    // frame at or before the start instead, and the rest is decoded.
    if (!m_metadata || !m_metadata->format_name.startsWith(QLatin1String("mpeg")))
        return std::nullopt;
    if (m_scan) {
        std::optional<double> key;
        for (const smart_cut::Packet& packet : m_scan->packets) {
            if (packet.key && packet.pts <= start + smart_cut::kTimeTolerance && (!key || packet.pts > *key))
                key = packet.pts;
        }
        if (key)
            return std::max(*key - 1.0, 0.0);
    }
    return 0.0;
}

QStringList CutWorker::_dispositions(bool every_subtitle) const
{
    QStringList args;
    int video = 0;
    int audio = 0;
    int subtitle = 0;
    if (!m_metadata)
        return args;
    for (const VideoMetadata::Stream& stream : m_metadata->streams) {
        QString specifier;
        if (stream.type == QLatin1String("video") && video == 0)
            specifier = QStringLiteral("v:%1").arg(video++);
        else if (stream.type == QLatin1String("audio"))
            specifier = QStringLiteral("a:%1").arg(audio++);
        else if (stream.type == QLatin1String("subtitle") && (every_subtitle || output_container::is_text_subtitle(stream.codec)))
            specifier = QStringLiteral("s:%1").arg(subtitle++);
        if (!specifier.isEmpty())
            args << QStringLiteral("-disposition:") + specifier << (stream.is_default ? QStringLiteral("default") : QStringLiteral("0"));
    }
    return args;
}

result_check::Expectation CutWorker::_planned_result() const
{
    // Only where every picture's time is known from the file (MP4, MOV, Matroska, MPEG-TS) and
    // every packet is a whole picture (not a field of an interlaced one).
    if (!m_scan || !m_metadata)
        return {};
    const QString& format = m_metadata->format_name;
    const bool timed = format.contains(QLatin1String("mp4")) || format.contains(QLatin1String("mov"))
        || format.contains(QLatin1String("matroska")) || format == QLatin1String("mpegts");
    const bool progressive = m_scan->field_order.isEmpty() || m_scan->field_order == QLatin1String("progressive");
    if (!timed || !progressive)
        return {};
    const std::vector<double> times = smart_cut::picture_times(m_scan->packets);
    result_check::Expectation planned{.fps = m_metadata->fps, .pictures = 0};
    double duration = 0.0;
    // Each clip lasts from where its sound starts (its start: the sound before its first
    // picture is kept) or, without sound, from its first picture, to where its last picture ends.
    const bool has_sound = !m_metadata->audio_codecs.isEmpty();
    for (const Clip& clip : m_cut_segments) {
        *planned.pictures += smart_cut::pictures_in(times, clip.first, clip.second);
        const double from = std::max(clip.first - smart_cut::kTimeTolerance, 0.0);
        const auto first = std::lower_bound(times.begin(), times.end(), from);
        if (first != times.end())
            duration += smart_cut::picture_end(clip, m_scan->packets) - (has_sound ? from : *first);
    }
    planned.duration = duration;
    return planned;
}

std::optional<smart_cut::Scan> CutWorker::_scan_input() const
{
    try {
        smart_cut::Scan scan = smart_cut::read_scan(m_input_path, m_cut_segments, 1.0,
            m_metadata ? std::optional(m_metadata->start_time) : std::nullopt);
        if (!scan.packets.empty())
            return scan;
        get_logger().warning(QStringLiteral("No se encontraron paquetes de video en ") + m_input_path);
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se pudieron leer los paquetes del video: ") + error_text(e));
    }
    return std::nullopt;
}

QStringList CutWorker::_text_subtitle_maps() const
{
    QStringList maps;
    if (!m_metadata)
        return maps;
    for (int i = 0; i < m_metadata->subtitle_codecs.size(); ++i) {
        if (output_container::is_text_subtitle(m_metadata->subtitle_codecs[i]))
            maps << QStringLiteral("-map") << QStringLiteral("0:s:%1").arg(i);
    }
    return maps;
}

void CutWorker::_prepare()
{
    QFile leftover(m_temp_path);
    if (leftover.exists() && !leftover.remove())
        throw RuntimeError(QStringLiteral("No se pudo eliminar %1: %2").arg(m_temp_path, leftover.errorString()));
    _cleanup_work_dir();
    // A new folder of its own: anything still in the way (a link, a file that would not go) is
    // never written through.
    if (!QDir().mkdir(m_work_dir))
        throw RuntimeError(QStringLiteral("No se pudo crear la carpeta %1").arg(m_work_dir));
}

QStringList CutWorker::_render_segments(const QString& ffmpeg)
{
    const QDir work(m_work_dir);
    const int count = static_cast<int>(m_cut_segments.size());
    const auto should_cancel = [this] { return isInterruptionRequested(); };
    QStringList clips;
    double done = 0.0;
    for (int i = 1; i <= count; ++i) {
        if (isInterruptionRequested())
            throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
        const auto [start, end] = m_cut_segments[static_cast<std::size_t>(i - 1)];
        const double length = end - start;
        const QString clip = work.filePath(QStringLiteral("segment_%1.mkv").arg(i, 3, 10, QLatin1Char('0')));
        const QString message = QStringLiteral("Generando clip %1/%2...").arg(i).arg(count);
        emit progress(share_of(done, m_total_duration, 85), message);

        // The tool may report a moment a little past the range's end (the last audio frame);
        // holding it at the end keeps the percentage from stepping back at the next clip.
        const auto on_progress = [&, done](double current, std::optional<double>, std::optional<int>) {
            const double within = std::clamp(current, 0.0, length);
            emit progress(std::min(share_of(done + within, m_total_duration, 85), 85), message);
        };
        const RunResult run =
            FFmpeg::execute_command(_segment_command(ffmpeg, start, length, clip), on_progress, true, length, should_cancel);

        const QFileInfo made(clip);
        if (!made.exists() || made.size() == 0 || encoded_frames(run.stderr_text) == 0)
            throw RuntimeError(QStringLiteral("No se pudo generar el clip temporal %1.").arg(i));
        clips << clip;
        done += length;
    }
    return clips;
}

void CutWorker::_join(const QString& ffmpeg, const QStringList& clips)
{
    if (isInterruptionRequested())
        throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));

    // The list names the clips relative to its own folder, and the tool runs in that folder and
    // is given the list by its name: no path text of the user's folders ends up in the list
    // (whose format is line-based: a line break in a folder name would split an entry) or goes
    // through the tool's resolution of relative names (which takes '?' and '#' for URL parts).
    const QDir work(m_work_dir);
    QStringList lines;
    for (const QString& clip : clips)
        lines << concat_list_line(work.relativeFilePath(clip));
    const QString list_name = QStringLiteral("concat_list.txt");
    _write_list(list_name, lines);

    const QString message = QStringLiteral("Uniendo clips seleccionados...");
    emit progress(88, message);
    // Every stream of the clips, not just one of each kind: a second audio track or the
    // subtitles would be lost otherwise. The pictures are copied; the sound of the clips is PCM,
    // cut to the sample, and is encoded here once: AAC clips would each end on a whole AAC
    // frame, and every join would push the sound of the next clip later than its pictures.
    // A copied HEVC keeps its sample entry ("hvc1"); re-encoded clips are H.264 and take the muxer's.
    const bool copied = m_mode == Mode::lossless && m_metadata;
    cut_commands::JoinOptions join{.ffmpeg = ffmpeg, .list = list_name, .lossless = m_mode == Mode::lossless,
        .dispositions = _dispositions(m_mode == Mode::lossless), .output = QFileInfo(m_temp_path).absoluteFilePath(),
        .video_tag = copied ? output_container::video_tag_to_keep(QFileInfo(m_temp_path).suffix(), *m_metadata) : QString()};
    if (m_mode == Mode::exact)
        _choose_subtitle_codec(join.subtitle_codec, join.drop_subtitles);
    if (join.drop_subtitles)
        join.dispositions = without_subtitle_flags(join.dispositions);
    _run_join(cut_commands::join(join));
}

void CutWorker::_write_list(const QString& name, const QStringList& lines) const
{
    const QString list_path = QDir(m_work_dir).filePath(name);
    QFile list(list_path);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || list.write(lines.join(QLatin1Char('\n')).toUtf8()) < 0 || !list.flush()) {
        throw RuntimeError(QStringLiteral("No se pudo escribir %1: %2").arg(list_path, list.errorString()));
    }
    list.close();
}

void CutWorker::_choose_subtitle_codec(QString& codec, bool& drop) const
{
    if (m_metadata && std::any_of(m_metadata->subtitle_codecs.begin(), m_metadata->subtitle_codecs.end(),
                          output_container::is_text_subtitle)) {
        codec = output_container::text_subtitle_encoder(QFileInfo(m_temp_path).suffix());
        drop = codec.isEmpty();
    }
}

void CutWorker::_run_join(const QStringList& cmd)
{
    const QString message = QStringLiteral("Uniendo clips seleccionados...");
    const double total = m_total_duration;
    const auto on_progress = [&](double current, std::optional<double>, std::optional<int>) {
        const double share = std::clamp(current / std::max(total, 0.001), 0.0, 1.0);
        emit progress(std::min(88 + static_cast<int>(std::floor(share * 10)), 98), message);
    };
    ProcessOptions in_work_folder;
    in_work_folder.working_directory = QDir(m_work_dir).absolutePath();
    FFmpeg::execute_command(cmd, on_progress, true, total, [this] { return isInterruptionRequested(); }, in_work_folder);
    // The disk starts on the result while it is checked; the sync before the rename then waits
    // for what is left.
    platform::start_writeback(QFileInfo(m_temp_path).absoluteFilePath());
}

std::optional<CutWorker::SmartPlan> CutWorker::_plan_smart_cut() const
{
    const auto refuse = [](const QString& reason) -> std::optional<SmartPlan> {
        get_logger().info(QStringLiteral("Corte inteligente no aplicable (%1): se recodifica cada clip completo").arg(reason));
        return std::nullopt;
    };
    if (!m_metadata)
        return refuse(QStringLiteral("no se pudo leer la metadata del video"));
    if (!m_scan)
        return refuse(QStringLiteral("no se pudieron leer los paquetes"));
    const smart_cut::Scan& scan = *m_scan;
    if (const std::optional<QString> reason = smart_cut::unsuitable_source(*m_metadata, scan.stream))
        return refuse(*reason);
    if (!scan.field_order.isEmpty() && scan.field_order != QLatin1String("progressive")
        && scan.field_order != QLatin1String("unknown"))
        return refuse(QStringLiteral("el video es entrelazado (%1)").arg(scan.field_order));
    if (smart_cut::has_open_gop(scan.packets))
        return refuse(QStringLiteral("el video tiene GOP abiertos"));

    SmartPlan plan{encoder_policy::matching_video_args(scan.stream), {}, {}};
    bool copies = false;
    for (std::size_t i = 0; i < m_cut_segments.size(); ++i) {
        std::vector<smart_cut::Piece> pieces = smart_cut::plan_clip(m_cut_segments[i], scan.packets);
        if (pieces.empty())
            return refuse(QStringLiteral("el clip %1 no tiene cuadros").arg(i + 1));
        if (pieces.size() == 1 && !pieces.front().copy)
            get_logger().info(QStringLiteral("Clip %1 más corto que dos intervalos entre fotogramas clave: se recodifica entero").arg(i + 1));
        copies = copies || std::any_of(pieces.begin(), pieces.end(), [](const smart_cut::Piece& p) { return p.copy; });
        plan.clips.push_back(std::move(pieces));
        plan.picture_ends.push_back(smart_cut::picture_end(m_cut_segments[i], scan.packets));
    }
    if (!copies)
        return refuse(QStringLiteral("ningún clip abarca dos fotogramas clave"));
    get_logger().info(QStringLiteral("Corte inteligente: se copian los cuadros entre fotogramas clave y se recodifican los bordes"));
    return plan;
}

bool CutWorker::_try_smart_cut(const QString& ffmpeg, const SmartPlan& plan)
{
    std::optional<QString> rejected;
    try {
        _render_smart_cut(ffmpeg, plan);
        QElapsedTimer checking;
        checking.start();
        rejected = _check_smart_result(ffmpeg, plan);
        m_check_seconds = static_cast<double>(checking.nsecsElapsed()) / 1e9;
        get_logger().info(QStringLiteral("Comprobación del corte inteligente: %1 s").arg(m_check_seconds, 0, 'f', 2));
    } catch (const std::exception& e) {
        if (isInterruptionRequested())
            throw;
        rejected = error_text(e);
    }
    if (!rejected)
        return true;
    // Thrown away whole: the clips are cut again from the source by the full re-encode.
    get_logger().warning(QStringLiteral("Corte inteligente descartado (%1): se recodifica cada clip completo").arg(*rejected));
    _prepare();
    return false;
}

double CutWorker::_copy_landing(const QString& part) const
{
    const QStringList cmd{FFProbe::get_ffprobe_path(), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
        QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), part};
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const RunResult result = FFmpeg::run_command(cmd, 60.0, true, options);
    bool ok = false;
    const double time = result.stdout_text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(','), 0, 0).trimmed().toDouble(&ok);
    return ok ? time - cut_commands::copy_time_offset : std::numeric_limits<double>::quiet_NaN();
}

void CutWorker::_copy_from_key(int clip, double key_time,
    const std::function<QStringList(double seek, const QString& landing)>& command,
    const std::function<void(const QStringList&)>& run, const QString& part) const
{
    // ffmpeg's seek lands on the key frame at or before its target, and aims early in some
    // containers (see smart_cut::copy_seek): the likelier target first, then the other. The
    // copy keeps the file's time stamps, so its first one says where it really began.
    const bool late_first = smart_cut::aims_late_first(m_metadata ? m_metadata->format_name : QString(),
        m_scan ? m_scan->stream.reorder_depth : 0);
    const double wanted = m_scan->absolute(key_time);
    const QString listing = part + QStringLiteral(".landing");
    for (const bool aim_late : {late_first, !late_first}) {
        QFile::remove(listing);
        run(command(smart_cut::copy_seek(*m_scan, key_time, aim_late), listing));
        const std::optional<double> listed = cut_commands::copy_landing(listing);
        const double landed = listed ? *listed : _copy_landing(part);
        if (std::abs(landed - wanted) <= smart_cut::kTimeTolerance + 1e-6)
            return;
        get_logger().info(QStringLiteral("La copia del clip %1 empezó en %2 s y no en %3 s: se repite con otro punto de búsqueda")
                              .arg(clip)
                              .arg(format_number(landed), format_number(wanted)));
    }
    throw RuntimeError(QStringLiteral("No se pudo copiar el clip %1 desde su fotograma clave.").arg(clip));
}

void CutWorker::_render_smart_cut(const QString& ffmpeg, const SmartPlan& plan)
{
    const QDir work(m_work_dir);
    const int count = static_cast<int>(m_cut_segments.size());
    const auto should_cancel = [this] { return isInterruptionRequested(); };
    const bool has_sound = m_metadata && (!m_metadata->audio_codecs.isEmpty() || !_text_subtitle_maps().isEmpty());
    QStringList video_lines;
    QStringList sound_lines;
    double done = 0.0;
    for (int i = 1; i <= count; ++i) {
        const auto [start, end] = m_cut_segments[static_cast<std::size_t>(i - 1)];
        const double length = end - start;
        const std::vector<smart_cut::Piece>& pieces = plan.clips[static_cast<std::size_t>(i - 1)];
        // The clip's sound starts with its first picture (which may lie a little after the
        // clip's start, between two pictures): both then begin at the same moment of the list.
        const double lead = pieces.front().at;
        const double span = plan.picture_ends[static_cast<std::size_t>(i - 1)] - start;
        const double kept = span - lead;
        const QString message = QStringLiteral("Generando clip %1/%2...").arg(i).arg(count);
        const auto run_step = [&](const QStringList& cmd, double from, double step_length, const QString& made) {
            if (isInterruptionRequested())
                throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
            emit progress(share_of(done + from, m_total_duration, 85), message);
            const auto on_progress = [&, from, step_length](double current, std::optional<double>, std::optional<int>) {
                const double within = from + std::clamp(current, 0.0, step_length);
                emit progress(std::min(share_of(done + within, m_total_duration, 85), 85), message);
            };
            FFmpeg::execute_command(cmd, on_progress, true, step_length, should_cancel);
            const QFileInfo file(made);
            if (!file.exists() || file.size() == 0)
                throw RuntimeError(QStringLiteral("No se pudo generar el clip temporal %1.").arg(i));
        };

        // The sound is taken out while the pictures are made.
        std::future<void> sound_run;
        const QString sound = work.filePath(QStringLiteral("sound_%1.mkv").arg(i, 3, 10, QLatin1Char('0')));
        if (has_sound) {
            sound_run = _run_beside(cut_commands::smart_sound({.ffmpeg = ffmpeg, .input = m_input_path,
                .start = start + lead, .length = kept, .subtitle_maps = _text_subtitle_maps(), .output = sound}),
                sound, i);
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const smart_cut::Piece& piece = pieces[k];
            // Where the next part begins on the joined timeline: that is this part's duration in
            // the list, so every picture keeps its place relative to the sound.
            const double next_at = k + 1 < pieces.size() ? pieces[k + 1].at : span;
            const QString part = work.filePath(QStringLiteral("part_%1_%2.ts").arg(i, 3, 10, QLatin1Char('0')).arg(k + 1));
            if (piece.copy) {
                _copy_from_key(i, piece.start,
                    [&](double seek, const QString& landing) {
                        return cut_commands::smart_middle({.ffmpeg = ffmpeg, .input = m_input_path, .seek = seek,
                            .frames = piece.frames, .output = part, .landing = landing});
                    },
                    [&](const QStringList& cmd) { run_step(cmd, piece.at, next_at - piece.at, part); }, part);
            } else {
                run_step(cut_commands::smart_edge({.ffmpeg = ffmpeg, .input = m_input_path, .start = piece.start,
                             .frames = piece.frames, .encoder = plan.encoder, .output = part}),
                    piece.at, next_at - piece.at, part);
            }
            video_lines << cut_commands::concat_entry(work.relativeFilePath(part), next_at - piece.at);
        }
        if (sound_run.valid()) {
            sound_run.get();
            sound_lines << cut_commands::concat_entry(work.relativeFilePath(sound), kept);
        }
        done += length;
    }

    if (isInterruptionRequested())
        throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
    const QString video_list = QStringLiteral("video_list.txt");
    const QString sound_list = QStringLiteral("sound_list.txt");
    _write_list(video_list, video_lines);
    if (has_sound)
        _write_list(sound_list, sound_lines);
    emit progress(88, QStringLiteral("Uniendo clips seleccionados..."));
    cut_commands::SmartJoinOptions join{.ffmpeg = ffmpeg, .video_list = video_list,
        .sound_list = has_sound ? sound_list : QString(), .dispositions = _dispositions(false),
        .output = QFileInfo(m_temp_path).absoluteFilePath(),
        .video_tag = m_metadata ? output_container::video_tag_to_keep(QFileInfo(m_temp_path).suffix(), *m_metadata) : QString()};
    _choose_subtitle_codec(join.subtitle_codec, join.drop_subtitles);
    if (join.drop_subtitles)
        join.dispositions = without_subtitle_flags(join.dispositions);
    _run_join(cut_commands::smart_join(join));
}

std::optional<QString> CutWorker::_check_smart_result(const QString& ffmpeg, const SmartPlan& plan) const
{
    if (const auto& hook = smart_check_hook())
        if (std::optional<QString> reason = hook(m_temp_path))
            return reason;
    const QString result = QFileInfo(m_temp_path).absoluteFilePath();

    // Where every part begins in the result, and where every copied run's first picture lies in
    // the source and in the result.
    std::vector<double> joins;
    std::vector<std::pair<double, double>> copied;  // (in the source, in the result)
    double offset = 0.0;
    long long pictures = 0;
    for (std::size_t i = 0; i < plan.clips.size(); ++i) {
        const std::vector<smart_cut::Piece>& pieces = plan.clips[i];
        const double lead = pieces.front().at;
        for (const smart_cut::Piece& piece : pieces) {
            const double at = offset + piece.at - lead;
            if (at > 0.0)
                joins.push_back(at);
            if (piece.copy)
                copied.emplace_back(piece.start, at);
            pictures += piece.frames;
        }
        offset += plan.picture_ends[i] - m_cut_segments[i].first - lead;
    }

    // Every join decodes without a complaint, and every copied run begins with the very picture
    // it was copied from: a copied key frame decodes to the same bytes as in the source. Every
    // part begins on a key frame, so a decoder started on it (a seek a third of a picture past
    // it) meets the seam as a player does, with the result's own parameter sets; what lies
    // before a seam is the source's own packets or a part the encoder wrote whole, and the
    // picture count says none is missing. In the source the key frame lies exactly at its
    // scanned time: a seek there decodes from it on (or from the one before, where the container
    // seeks early). In the result the seek aims a little before the picture, where a rounded
    // time stamp still lies after the picture before it; an MP4 or MOV, which seeks by
    // presentation time, is entered on the key frame itself instead (a third of a picture past
    // it, nothing dropped), which spares decoding the pictures before it. One run of the tool
    // does all of it.
    const std::vector<double> times = smart_cut::picture_times(m_scan->packets);
    double picture = 1.0;
    for (std::size_t k = 1; k < times.size(); ++k)
        picture = std::min(picture, times[k] - times[k - 1]);
    const double early = picture / 3.0;
    const QDir work(m_work_dir);
    const QString suffix = QFileInfo(m_temp_path).suffix().toLower();
    const bool seeks_by_pts = suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") || suffix == QLatin1String("m4v");
    std::vector<double> seams;
    for (const double join : joins)
        seams.push_back(join + early);
    cut_commands::PictureCheckOptions check{.ffmpeg = ffmpeg, .decoded = result, .joins = seams, .span = 0.5};
    for (std::size_t k = 0; k < copied.size(); ++k) {
        const auto [source_time, result_time] = copied[k];
        check.pictures.push_back({.path = m_input_path, .time = source_time, .window = 2 * picture,
            .output = work.filePath(QStringLiteral("wanted_%1.md5").arg(k))});
        const bool on_key = seeks_by_pts && result_time > 0.0;
        check.pictures.push_back({.path = result, .time = on_key ? result_time + early : result_time - early,
            .window = 2 * picture, .output = work.filePath(QStringLiteral("found_%1.md5").arg(k)),
            .key_frame_before = on_key});
    }
    for (const cut_commands::HashedPicture& hashed : check.pictures)
        QFile::remove(hashed.output);
    // The pictures are decoded while the file is probed: two runs side by side.
    std::atomic<bool> stop{false};
    ProcessOptions stoppable;
    stoppable.should_cancel = [&stop] { return stop.load(); };
    std::future<RunResult> decoding;
    if (!check.joins.empty() || !check.pictures.empty()) {
        decoding = std::async(std::launch::async, [&check, &stoppable] {
            return FFmpeg::run_command(cut_commands::picture_check(check), 600.0, false, stoppable);
        });
    }

    // It opens, holds every sound track, lasts as long as its pictures and counts them all.
    try {
        _check_result({.duration = offset, .fps = m_metadata ? m_metadata->fps : 0.0, .pictures = pictures});
    } catch (const std::exception& e) {
        stop = true;
        if (decoding.valid())
            decoding.wait();
        return error_text(e);
    }
    if (!decoding.valid())
        return std::nullopt;
    const RunResult checked = decoding.get();
    if (checked.returncode != 0 || !checked.stderr_text.trimmed().isEmpty())
        return QStringLiteral("las uniones no se decodifican limpiamente: ") + FFmpeg::error_summary(checked.stderr_text);
    const auto hash_in = [](const QString& path) {
        QFile file(path);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
        return text.startsWith(QLatin1String("MD5=")) ? text : QString();
    };
    for (std::size_t k = 0; k < copied.size(); ++k) {
        const auto [source_time, result_time] = copied[k];
        const QString wanted = hash_in(check.pictures[2 * k].output);
        const QString found = hash_in(check.pictures[2 * k + 1].output);
        if (wanted.isEmpty() || found.isEmpty())
            return QStringLiteral("no se pudo leer el cuadro en %1 s").arg(format_number(result_time));
        if (wanted != found)
            return QStringLiteral("el cuadro en %1 s no es el del original en %2 s")
                .arg(format_number(result_time), format_number(source_time));
    }
    return std::nullopt;
}

std::future<void> CutWorker::_run_beside(const QStringList& cmd, const QString& made, int clip)
{
    // A cancel ends it as it ends the run in front; whoever waits for it gets its failure.
    return std::async(std::launch::async, [this, cmd, made, clip] {
        FFmpeg::execute_command(cmd, {}, true, std::nullopt, [this] { return isInterruptionRequested(); });
        if (isInterruptionRequested())
            throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
        const QFileInfo file(made);
        if (!file.exists() || file.size() == 0)
            throw RuntimeError(QStringLiteral("No se pudo generar el clip temporal %1.").arg(clip));
    });
}

void CutWorker::_render_lossless(const QString& ffmpeg)
{
    if (!m_scan)
        throw RuntimeError(QStringLiteral("No se pudieron leer los fotogramas clave del video."));
    const smart_cut::Scan& scan = *m_scan;
    const std::vector<double> times = smart_cut::picture_times(scan.packets);
    const std::vector<double> keys = smart_cut::clean_keys(scan.packets);
    if (times.empty() || keys.empty())
        throw RuntimeError(QStringLiteral("No se pudieron leer los fotogramas clave del video."));
    // One picture's length, the smallest seen: where a picture ends past the last one, and how
    // far before each edge the sound is cut, so that a sound packet goes to the clip that shows
    // most of it.
    double picture = 1.0;
    for (std::size_t k = 1; k < times.size(); ++k)
        picture = std::min(picture, times[k] - times[k - 1]);
    const double sound_margin = std::min(picture, 1024.0 / 48000.0) / 2.0;
    const bool has_other_streams
        = m_metadata && (!m_metadata->audio_codecs.isEmpty() || !m_metadata->subtitle_codecs.isEmpty());
    const double duration = m_metadata ? m_metadata->duration : times.back() + picture;

    const QDir work(m_work_dir);
    const int count = static_cast<int>(m_cut_segments.size());
    const auto should_cancel = [this] { return isInterruptionRequested(); };
    QStringList video_lines;
    QStringList sound_lines;
    long long pictures = 0;
    double kept_length = 0.0;
    double done = 0.0;
    for (int i = 1; i <= count; ++i) {
        const auto [start, end] = m_cut_segments[static_cast<std::size_t>(i - 1)];
        // The copy begins on the clean key frame at or before the start (the confirmation
        // already moved the start there).
        auto after = std::upper_bound(keys.begin(), keys.end(), start + smart_cut::kTimeTolerance);
        const double key = after == keys.begin() ? keys.front() : *std::prev(after);
        const bool to_the_end = end >= duration - smart_cut::kTimeTolerance;
        const long long frames = smart_cut::pictures_in(times, key, to_the_end ? times.back() + picture : end);
        if (frames <= 0)
            throw RuntimeError(QStringLiteral("No se pudo generar el clip temporal %1.").arg(i));
        const auto next = std::lower_bound(times.begin(), times.end(), (to_the_end ? times.back() + picture : end) - smart_cut::kTimeTolerance);
        const double stop = next == times.end() ? times.back() + picture : *next;
        const double length = stop - key;

        const QString message = QStringLiteral("Generando clip %1/%2...").arg(i).arg(count);
        const auto run_step = [&](const QStringList& cmd) {
            if (isInterruptionRequested())
                throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
            emit progress(share_of(done, m_total_duration, 85), message);
            const auto on_progress = [&](double current, std::optional<double>, std::optional<int>) {
                emit progress(std::min(share_of(done + std::clamp(current, 0.0, length), m_total_duration, 85), 85), message);
            };
            FFmpeg::execute_command(cmd, on_progress, true, length, should_cancel);
        };

        // Everything but the pictures is copied while the pictures are.
        std::future<void> sound_run;
        const QString sound = work.filePath(QStringLiteral("sound_%1.mkv").arg(i, 3, 10, QLatin1Char('0')));
        if (has_other_streams) {
            // From the file's first picture too: sound before it (an encoder's priming frame,
            // which a copy would no longer mark to be skipped) is not the clip's.
            cut_commands::LosslessSoundOptions options{.ffmpeg = ffmpeg, .input = m_input_path, .output = sound};
            options.from = std::max(scan.absolute(key - sound_margin), 0.0);
            if (!to_the_end)
                options.to = scan.absolute(stop - sound_margin);
            if (isInterruptionRequested())
                throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
            sound_run = _run_beside(cut_commands::lossless_sound(options), sound, i);
        }
        const QString video = work.filePath(QStringLiteral("video_%1.mkv").arg(i, 3, 10, QLatin1Char('0')));
        _copy_from_key(i, key,
            [&](double seek, const QString& landing) {
                return cut_commands::lossless_video({.ffmpeg = ffmpeg, .input = m_input_path, .seek = seek,
                    .frames = frames, .output = video, .landing = landing});
            },
            run_step, video);
        video_lines << cut_commands::concat_entry(work.relativeFilePath(video), length);
        if (sound_run.valid()) {
            sound_run.get();
            sound_lines << cut_commands::concat_entry(work.relativeFilePath(sound), length);
        }
        pictures += frames;
        kept_length += length;
        done += end - start;
    }

    if (isInterruptionRequested())
        throw RuntimeError(QStringLiteral("Corte cancelado por el usuario"));
    const QString video_list = QStringLiteral("video_list.txt");
    const QString sound_list = QStringLiteral("sound_list.txt");
    _write_list(video_list, video_lines);
    if (has_other_streams)
        _write_list(sound_list, sound_lines);
    emit progress(88, QStringLiteral("Uniendo clips seleccionados..."));
    _run_join(cut_commands::lossless_join({.ffmpeg = ffmpeg, .video_list = video_list,
        .sound_list = has_other_streams ? sound_list : QString(),
        .video_tag = m_metadata ? output_container::video_tag_to_keep(QFileInfo(m_temp_path).suffix(), *m_metadata) : QString(),
        .dispositions = _dispositions(true), .output = QFileInfo(m_temp_path).absoluteFilePath()}));
    _check_result({.duration = kept_length, .fps = m_metadata ? m_metadata->fps : 0.0, .pictures = pictures});
}

CutWorker::SmartCheckHook& CutWorker::smart_check_hook()
{
    static SmartCheckHook hook;
    return hook;
}

void CutWorker::set_smart_check_hook(SmartCheckHook hook)
{
    smart_check_hook() = std::move(hook);
}

void CutWorker::_check_result(const result_check::Expectation& planned) const
{
    const QFileInfo joined(m_temp_path);
    if (!joined.exists())
        throw RuntimeError(QStringLiteral("El archivo final no se creó: ") + m_temp_path);
    if (joined.size() == 0)
        throw RuntimeError(QStringLiteral("El archivo final quedó vacío: ") + m_temp_path);
    // Every mode keeps the pictures and every sound track of the input.
    result_check::Expectation expected = planned;
    if (m_metadata)
        expected.audio_streams = static_cast<int>(m_metadata->audio_codecs.size());
    if (const std::optional<QString> wrong = result_check::failure(m_temp_path, expected))
        throw RuntimeError(QStringLiteral("El archivo final no es válido (%1); el video no se modificó").arg(*wrong));
}

void CutWorker::_discard_result() const
{
    remove_temporary_result(m_temp_path);
}

void CutWorker::_cleanup_work_dir() const
{
    namespace fs = std::filesystem;
    const fs::path work = platform::to_fs_path(m_work_dir);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(work, ec);
    if (ec || !fs::exists(status))
        return;
    if (!fs::is_directory(status)) {
        // A link (or a file) under the folder's name is removed itself; what a link points to
        // is never looked into.
        std::error_code removal;
        if (!fs::remove(work, removal) || removal)
            get_logger().debug(QStringLiteral("No se pudo eliminar directorio temporal %1: %2")
                                   .arg(m_work_dir, QString::fromLocal8Bit(removal.message())));
        return;
    }
    for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
        // remove_all never follows a link, at the top or inside a sub-folder.
        std::error_code removal;
        fs::remove_all(it->path(), removal);
        if (removal)
            get_logger().debug(QStringLiteral("No se pudo eliminar temporal %1: %2")
                                   .arg(platform::from_fs_path(it->path()), QString::fromLocal8Bit(removal.message())));
    }
    std::error_code removal;
    if (!fs::remove(work, removal) || removal)
        get_logger().debug(QStringLiteral("No se pudo eliminar directorio temporal %1: %2")
                               .arg(m_work_dir, QString::fromLocal8Bit(removal.message())));
}
