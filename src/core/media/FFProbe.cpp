/*
 * Runs ffprobe on one file and turns its JSON answer into a VideoMetadata record. get_metadata
 * checks that the file exists; read_metadata then runs the probe command with the shared tool
 * environment and parses stdout through json_file::parse. It picks the first video and the first
 * audio stream, lists every typed stream, and fills duration, frame rate, sizes, rotation, pixel
 * aspect, colour and field tags, bit rate and start time. The small readers at the top accept
 * ffprobe's numbers as JSON numbers or as text and throw ValueError for anything else.
 * read_metadata sets a flag for errors it has already logged, and get_metadata logs any other
 * failure once as unexpected before rethrowing it.
 */
#include "core/media/FFProbe.h"

#include <cmath>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QStringList>

#include "core/base/Errors.h"
#include "core/media/FFmpeg.h"
#include "core/media/FrameGeometry.h"
#include "core/media/ToolDiscovery.h"
#include "core/base/JsonFile.h"
#include "core/base/Logger.h"
#include "core/media/commands/ProbeCommands.h"

namespace {

// ffprobe's answer is read through the depth-limited reader every JSON input goes through.
using json = nlohmann::ordered_json;

// Strings give their content; any other JSON value gives its serialized text, so 12 gives "12" and
// null gives "null".
QString text_of(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

ValueError not_a_number(const json& value)
{
    // Every reader below uses this, so an unparsable field surfaces as a ValueError that quotes
    // the offending value.
    return ValueError(QStringLiteral("No se pudo convertir a número: '%1'").arg(text_of(value)));
}

// A member of an object, or null when the object is not one or lacks it.
const json& member(const json& object, const char* key)
{
    // One static null, returned by reference, stands for every missing member, so callers can
    // chain member() calls through absent objects without copies.
    static const json absent;
    if (!object.is_object())
        return absent;
    const auto it = object.find(key);
    return it == object.end() ? absent : *it;
}

// ffprobe writes most numbers as text ("12.345000"); both forms are read.
double decimal_of(const json& value, double fallback)
{
    if (value.is_null())
        return fallback;
    // Booleans are read as numbers, so true gives 1.0.
    if (value.is_number() || value.is_boolean())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        // Surrounding spaces are trimmed before conversion; text that still fails, such as "N/A",
        // falls through to the throw.
        const double number = text_of(value).trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    throw not_a_number(value);
}

std::int64_t integer_of(const json& value, std::int64_t fallback)
{
    if (value.is_null())
        return fallback;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A finite float is truncated toward zero, so 12.9 gives 12; an infinite or NaN float throws,
    // as unparsable text does.
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return static_cast<std::int64_t>(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qlonglong number = text_of(value).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    throw not_a_number(value);
}

// "30000/1001" -> 29.97; a denominator of 0 or less gives 0; a plain number reads as itself.
double frame_rate_of(const json& value)
{
    // A missing rate reads as "0/1" and so as 0. Text without a slash goes through decimal_of, so
    // "25" gives 25 and "abc" throws. Text with more than one slash throws. "30000/1001" gives
    // about 29.97, and "25/0" gives 0.
    const QString text = value.is_null() ? QStringLiteral("0/1") : text_of(value);
    if (!text.contains(QLatin1Char('/')))
        return decimal_of(json(text.toStdString()), 0.0);
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        throw not_a_number(value);
    const double numerator = decimal_of(json(parts[0].toStdString()), 0.0);
    const double denominator = decimal_of(json(parts[1].toStdString()), 0.0);
    return denominator > 0 ? numerator / denominator : 0.0;
}

// The video stream's own length: its `duration`, or the "DURATION" tag that Matroska and WebM
// write instead ("00:00:03.000000000"); nothing when neither reads as a time.
std::optional<double> stream_duration_of(const json& stream)
{
    const json& duration = member(stream, "duration");
    // A numeric duration is taken as it is; a textual one must convert in full, otherwise the tags
    // are tried.
    if (duration.is_string() || duration.is_number()) {
        bool ok = false;
        const double value = duration.is_number() ? duration.get<double>() : text_of(duration).toDouble(&ok);
        if (duration.is_number() || ok)
            return value;
    }
    const json& tags = member(stream, "tags");
    // The upper-case key is tried first. A tag is split at its colons into hours, minutes and
    // seconds, so "00:01:03.500000000" gives 0*3600 + 1*60 + 3.5 = 63.5; any other shape moves on
    // to the next key.
    for (const char* key : {"DURATION", "duration"}) {
        const json& tag = member(tags, key);
        if (!tag.is_string())
            continue;
        const QStringList fields = text_of(tag).split(QLatin1Char(':'));
        if (fields.size() != 3)
            continue;
        bool ok_h = false;
        bool ok_m = false;
        bool ok_s = false;
        const double seconds = fields[0].toDouble(&ok_h) * 3600.0 + fields[1].toDouble(&ok_m) * 60.0
            + fields[2].toDouble(&ok_s);
        if (ok_h && ok_m && ok_s)
            return seconds;
    }
    return std::nullopt;
}

// Clockwise display rotation in whole quarter turns (0, 90, 180, 270), from the stream's display
// matrix or, in older files, its "rotate" tag. ffprobe gives the matrix's angle counter-clockwise.
int rotation_of(const json& stream)
{
    double degrees = 0.0;
    bool found = false;
    const json& side_data = member(stream, "side_data_list");
    if (side_data.is_array()) {
        for (const json& entry : side_data) {
            const json& rotation = member(entry, "rotation");
            if (rotation.is_number()) {
                // The first side-data entry with a numeric rotation wins, and its sign is flipped
                // to clockwise, so -90 from the matrix gives 90.
                degrees = -rotation.get<double>();
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // The tag is read only when no matrix angle was found; it is taken as clockwise degrees
        // with no sign change, and non-numeric text leaves 0.
        const json& tag = member(member(stream, "tags"), "rotate");
        bool ok = false;
        const double value = tag.is_string() ? text_of(tag).toDouble(&ok) : 0.0;
        if (ok)
            degrees = value;
    }
    // Rounding to the nearest quarter and then folding into 0..3 handles negative angles and full
    // turns. -90 gives quarter -1 and ((-1 % 4) + 4) % 4 = 3, so 270; 450 gives 5, then 1, so 90;
    // 44 degrees rounds to 0.
    const long quarter = std::lround(degrees / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

// "4:3" -> (4, 3); nothing for "0:1", "N/A" or anything else that is not a positive ratio.
std::optional<std::pair<int, int>> ratio_of(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QStringList parts = text_of(value).split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok_num = false;
    bool ok_den = false;
    // toInt rejects fractional or overflowing parts, so "1.5:1" gives none.
    const int num = parts[0].toInt(&ok_num);
    const int den = parts[1].toInt(&ok_den);
    if (!ok_num || !ok_den || num <= 0 || den <= 0)
        return std::nullopt;
    return std::pair{num, den};
}

// `reported` is set for the failures that have logged their own line already; every other
// failure is logged as unexpected on the way out.
VideoMetadata read_metadata(const QString& path, bool& reported)
{
    ProcessOptions options;
    options.environment = FFProbe::_get_env_with_ffmpeg_path();
    const QStringList cmd = ProbeCommands::metadata(path);
    // check is false, so a non-zero exit comes back as a RunResult rather than a throw and is
    // logged below with stderr; a time-out or failed start still throws from run_command with
    // reported left false.
    const RunResult run = FFmpeg::run_command(cmd, FFProbe::timeout_seconds, false, options);
    if (run.returncode != 0) {
        QString detail = run.stderr_text.trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("Sin detalles del error");
        get_logger().error(QStringLiteral("Error ejecutando ffprobe: ") + detail);
        reported = true;
        throw RuntimeError(QStringLiteral("No se pudo leer el video: ") + detail);
    }

    json data;
    try {
        // The parser's own message goes only to the log; the caller gets a generic RuntimeError.
        data = json_file::parse(run.stdout_text.toUtf8(), QStringLiteral("ffprobe"));
    } catch (const ValueError& e) {
        get_logger().error(QStringLiteral("Error parseando JSON de ffprobe: ") + e.message());
        reported = true;
        throw RuntimeError(QStringLiteral("Respuesta inválida de ffprobe"));
    }
    if (!data.is_object()) {
        get_logger().error(QStringLiteral("Error parseando JSON de ffprobe: la respuesta no es un objeto JSON"));
        reported = true;
        throw RuntimeError(QStringLiteral("Respuesta inválida de ffprobe"));
    }

    // The first stream of each kind describes the file; every audio and subtitle stream is
    // listed so that the jobs can keep them all.
    const json* video = nullptr;
    const json* audio = nullptr;
    QStringList audio_codecs;
    QStringList subtitle_codecs;
    std::vector<VideoMetadata::Stream> stream_list;
    const json& streams = member(data, "streams");
    if (streams.is_array()) {
        // The pointers kept below point into data, which lives until this function returns, so
        // they stay valid while the record is filled.
        for (const json& stream : streams) {
            const json& type = member(stream, "codec_type");
            // A stream without a textual codec_type is skipped entirely: it appears neither in
            // stream_list nor in the codec lists.
            if (!type.is_string())
                continue;
            const std::string kind = type.get<std::string>();
            const json& codec = member(stream, "codec_name");
            // Each typed stream is recorded in file order. A missing codec name gives an empty
            // codec, and is_default is true only when disposition.default reads as 1.
            stream_list.push_back({.type = QString::fromStdString(kind),
                .codec = codec.is_string() ? text_of(codec) : QString(),
                .is_default = integer_of(member(member(stream, "disposition"), "default"), 0) == 1});
            // Audio and subtitle codecs are also collected by name, and a null name is written
            // "unknown" rather than left empty.
            if (kind == "audio" || kind == "subtitle") {
                const json& name = member(stream, "codec_name");
                (kind == "audio" ? audio_codecs : subtitle_codecs)
                    << (name.is_null() ? QStringLiteral("unknown") : text_of(name));
            }
            if (!video && kind == "video")
                video = &stream;
            else if (!audio && kind == "audio")
                audio = &stream;
        }
    }
    // This error is not logged here, so get_metadata logs it as unexpected.
    if (!video)
        throw ValueError(QStringLiteral("No se encontró stream de video en el archivo"));

    const json& format = member(data, "format");
    VideoMetadata metadata;
    metadata.path = path;
    // The container's duration comes first, then the video stream's if the container gave 0, and
    // finally any shorter positive stream length. A format duration of 10.5 s with a video stream
    // of 10.0 s gives 10.0.
    metadata.duration = decimal_of(member(format, "duration"), 0.0);
    if (metadata.duration == 0.0)
        metadata.duration = decimal_of(member(*video, "duration"), 0.0);
    // Sound that runs on past the picture must not let clips reach beyond the last frame.
    if (const std::optional<double> video_length = stream_duration_of(*video);
        video_length && *video_length > 0.0 && (metadata.duration <= 0.0 || *video_length < metadata.duration))
        metadata.duration = *video_length;
    metadata.fps = frame_rate_of(member(*video, "r_frame_rate"));
    metadata.coded_width = static_cast<int>(integer_of(member(*video, "width"), 0));
    metadata.coded_height = static_cast<int>(integer_of(member(*video, "height"), 0));
    metadata.rotation = rotation_of(*video);
    // The SAR fields keep the record's defaults when ffprobe gives no positive ratio; the display
    // size is then derived from coded size, SAR and rotation.
    if (const auto sar = ratio_of(member(*video, "sample_aspect_ratio"))) {
        metadata.sar_num = sar->first;
        metadata.sar_den = sar->second;
    }
    const frame_geometry::Size shown = frame_geometry::display_size(
        metadata.coded_width, metadata.coded_height, metadata.sar_num, metadata.sar_den, metadata.rotation);
    metadata.width = shown.width;
    metadata.height = shown.height;
    const json& pix_fmt = member(*video, "pix_fmt");
    if (pix_fmt.is_string())
        metadata.pix_fmt = text_of(pix_fmt);
    const json& frames = member(*video, "nb_frames");
    // Only a present nb_frames is read, and a non-numeric one leaves frame_count at the record's
    // default instead of failing the probe.
    if (!frames.is_null()) {
        try {
            metadata.frame_count = integer_of(frames, 0);
        } catch (const ValueError&) {
            // "N/A" and the like: the container does not count its frames.
        }
    }
    // ffprobe writes "unknown" for a field the file leaves open, and "[0][0][0][0]" for a
    // container without sample entries.
    const auto described = [&](const char* key) {
        const json& value = member(*video, key);
        const QString text = value.is_string() ? text_of(value) : QString();
        // Non-string values and both placeholders become an empty QString, so callers see one form
        // for an unset field.
        return text == QLatin1String("unknown") || text.startsWith(QLatin1Char('[')) ? QString() : text;
    };
    metadata.color_primaries = described("color_primaries");
    metadata.color_transfer = described("color_transfer");
    metadata.color_space = described("color_space");
    metadata.color_range = described("color_range");
    metadata.field_order = described("field_order");
    metadata.codec_tag_string = described("codec_tag_string");
    metadata.audio_codecs = audio_codecs;
    metadata.streams = std::move(stream_list);
    metadata.subtitle_codecs = subtitle_codecs;
    const json& codec_video = member(*video, "codec_name");
    // A missing video codec name reads "unknown", while a missing audio codec leaves codec_audio
    // untouched.
    metadata.codec_video = codec_video.is_null() ? QStringLiteral("unknown") : text_of(codec_video);
    if (audio) {
        const json& codec_audio = member(*audio, "codec_name");
        if (!codec_audio.is_null())
            metadata.codec_audio = text_of(codec_audio);
    }
    const json& bit_rate = member(format, "bit_rate");
    // An absent or empty bit_rate leaves bitrate at its default; any other non-numeric text throws
    // ValueError, which this function does not catch, so the probe fails.
    if (!bit_rate.is_null() && !(bit_rate.is_string() && bit_rate.get<std::string>().empty()))
        metadata.bitrate = integer_of(bit_rate, 0);
    // size is read without a guard: a missing size gives 0, but text such as "N/A" throws.
    metadata.size = integer_of(member(format, "size"), 0);
    const json& format_name = member(format, "format_name");
    metadata.format_name = format_name.is_null() ? QStringLiteral("unknown") : text_of(format_name);
    try {
        // A non-finite start time is replaced by 0.
        const double start = decimal_of(member(format, "start_time"), 0.0);
        metadata.start_time = std::isfinite(start) ? start : 0.0;
    } catch (const ValueError&) {
        // "N/A": the file does not say; its clock starts at 0.
    }

    get_logger().info(QStringLiteral("Metadata extraída: %1x%2 @ %3fps, %4s")
                          .arg(QString::number(metadata.width), QString::number(metadata.height),
                              QString::number(metadata.fps, 'f', 2), QString::number(metadata.duration, 'f', 2)));
    return metadata;
}

} // namespace

QString FFProbe::get_ffprobe_path()
{
    return tool_discovery::ffprobe_path();
}

QProcessEnvironment FFProbe::_get_env_with_ffmpeg_path()
{
    // Delegates, so probe and ffmpeg children share one environment rule.
    return FFmpeg::_get_env_with_ffmpeg_path();
}

VideoMetadata FFProbe::get_metadata(const QString& path)
{
    // A missing file is rejected before any tool runs and without a log line.
    if (!QFileInfo::exists(path))
        throw FileNotFoundError(QStringLiteral("El archivo no existe: ") + path);
    bool reported = false;
    try {
        return read_metadata(path, reported);
    } catch (const std::exception& e) {
        if (!reported)
            get_logger().error(QStringLiteral("Error inesperado: ") + error_text(e));
        throw;
    }
}
