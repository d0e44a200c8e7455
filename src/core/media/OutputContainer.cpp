/*
 * Sorts a container, named by its extension in any case, into a family, and answers per family
 * which video, audio and subtitle codecs a stream copy may write into it. can_hold combines the
 * video and audio lists. destructive_extension and result_path_for use that answer to choose where
 * a cut or crop writes and which path its result finally takes. The subtitle and tag helpers pick,
 * by the same family, the text subtitle encoder and whether an "hvc1" sample entry is kept.
 * Extensions are lowercased first; codec names are compared exactly as given.
 */
#include "core/media/OutputContainer.h"

#include <QDir>
#include <QFileInfo>

namespace output_container {

namespace {

// Any name with the "pcm_" prefix counts, such as "pcm_s16le"; only MOV's audio rule uses it.
bool is_pcm(const QString& codec)
{
    return codec.startsWith(QLatin1String("pcm_"));
}

enum class Family { mp4, mov, matroska, webm, mpegts, other };

// Lowercasing makes "MKV" and "mkv" alike. "m4v" and "3gp" follow MP4's rules, and "m2ts" and
// "mts" follow MPEG-TS's. Anything unlisted, including an empty suffix, is `other`, which holds no
// stream at all.
Family family_of(const QString& container)
{
    const QString name = container.toLower();
    if (name == QLatin1String("mp4") || name == QLatin1String("m4v") || name == QLatin1String("3gp"))
        return Family::mp4;
    if (name == QLatin1String("mov"))
        return Family::mov;
    if (name == QLatin1String("mkv"))
        return Family::matroska;
    if (name == QLatin1String("webm"))
        return Family::webm;
    if (name == QLatin1String("ts") || name == QLatin1String("m2ts") || name == QLatin1String("mts"))
        return Family::mpegts;
    return Family::other;
}

bool holds_video(Family family, const QString& codec)
{
    // What players commonly take from an MP4 or MOV, not all the muxer accepts: a copied VP9 or
    // Opus would make an export that many players refuse, so those are encoded instead.
    static const QStringList mp4_video{QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("mpeg4")};
    switch (family) {
    case Family::mp4:
    case Family::mov:
        return mp4_video.contains(codec);
    case Family::matroska:
        // Matroska takes any video codec ffprobe could name, refusing only an empty name or
        // "unknown".
        return !codec.isEmpty() && codec != QLatin1String("unknown");
    case Family::webm:
        return codec == QLatin1String("vp8") || codec == QLatin1String("vp9") || codec == QLatin1String("av1");
    case Family::mpegts:
        return codec == QLatin1String("h264") || codec == QLatin1String("hevc")
            || codec == QLatin1String("mpeg2video") || codec == QLatin1String("mpeg1video");
    case Family::other:
        return false;
    }
    // Reached only when the enum holds a value outside its enumerators.
    return false;
}

// Same shape as holds_video. MOV adds every PCM codec to MP4's list, while Matroska takes any
// non-empty name, "unknown" included.
bool holds_audio(Family family, const QString& codec)
{
    static const QStringList mp4_audio{QStringLiteral("aac"), QStringLiteral("mp3"), QStringLiteral("ac3"),
        QStringLiteral("eac3"), QStringLiteral("alac")};
    switch (family) {
    case Family::mp4:
        return mp4_audio.contains(codec);
    case Family::mov:
        return mp4_audio.contains(codec) || is_pcm(codec);
    case Family::matroska:
        return !codec.isEmpty();
    case Family::webm:
        return codec == QLatin1String("opus") || codec == QLatin1String("vorbis");
    case Family::mpegts:
        return codec == QLatin1String("aac") || codec == QLatin1String("mp3") || codec == QLatin1String("ac3")
            || codec == QLatin1String("mp2");
    case Family::other:
        return false;
    }
    return false;
}

} // namespace

bool can_hold(const QString& container, const QString& video_codec, const QStringList& audio_codecs)
{
    const Family family = family_of(container);
    if (!holds_video(family, video_codec))
        return false;
    // An empty `audio_codecs` passes, so a file without audio is judged on its video alone.
    for (const QString& codec : audio_codecs) {
        if (!holds_audio(family, codec))
            return false;
    }
    return true;
}

QString destructive_extension(const QString& input_path)
{
    const QString suffix = QFileInfo(input_path).suffix();
    // Example: "clip.webm" holds no H.264, so it gives ".mp4"; "clip.MKV" gives ".MKV", keeping
    // the input's case; a path without a suffix falls in `other` and gives ".mp4".
    if (can_hold(suffix, QStringLiteral("h264"), {QStringLiteral("aac")}))
        return QLatin1Char('.') + suffix;
    return QStringLiteral(".mp4");
}

QString result_path_for(const QString& input_path, const QString& temp_path)
{
    const QFileInfo input(input_path);
    const QString temp_suffix = QFileInfo(temp_path).suffix();
    // The comparison is case-sensitive, so input "a.MP4" with temporary "t.mp4" yields "a.mp4" in
    // the input's folder.
    if (temp_suffix == input.suffix())
        return input_path;
    // completeBaseName keeps everything before the last dot, so "trip.part1.avi" with a ".mp4"
    // temporary file becomes "trip.part1.mp4".
    const QString stem = input.completeBaseName();
    return QDir(input.path()).filePath(stem + QLatin1Char('.') + temp_suffix);
}

bool is_text_subtitle(const QString& codec)
{
    static const QStringList text{QStringLiteral("subrip"), QStringLiteral("srt"), QStringLiteral("ass"),
        QStringLiteral("ssa"), QStringLiteral("mov_text"), QStringLiteral("webvtt"), QStringLiteral("text")};
    return text.contains(codec);
}

QString text_subtitle_encoder(const QString& container)
{
    switch (family_of(container)) {
    case Family::mp4:
    case Family::mov:
        return QStringLiteral("mov_text");
    case Family::matroska:
        return QStringLiteral("srt");
    case Family::webm:
        return QStringLiteral("webvtt");
    case Family::mpegts:
    case Family::other:
        // An empty name tells the caller that MPEG-TS and unknown containers get no text
        // subtitles.
        return {};
    }
    return {};
}

QString video_tag_to_keep(const QString& container, const VideoMetadata& source)
{
    const Family family = family_of(container);
    // Both conditions are needed: an HEVC source tagged "hev1", or an MKV target, gives an empty
    // tag.
    if ((family == Family::mp4 || family == Family::mov) && source.codec_video == QLatin1String("hevc")
        && source.codec_tag_string == QLatin1String("hvc1"))
        return QStringLiteral("hvc1");
    return QString();
}

} // namespace output_container
