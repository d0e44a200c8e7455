#pragma once

#include <QString>
#include <QStringList>

#include "core/media/VideoMetadata.h"

// Which streams a container can hold, for choosing where a job's result goes and whether a
// stream may be copied into it. Containers are named by their file extension, without the dot
// and in any case ("mp4", "MKV", "webm").
namespace output_container {

// Whether a file of this container can hold a video stream of `video_codec` and audio streams
// of every codec in `audio_codecs` (ffprobe's codec names).
bool can_hold(const QString& container, const QString& video_codec, const QStringList& audio_codecs);

// The extension, with its dot, of the file that a cut or crop of `input_path` writes: the
// input's own when its container holds H.264 and AAC, else ".mp4". A WebM or an AVI thus
// becomes an MP4 beside it.
QString destructive_extension(const QString& input_path);

// The path a destructive job's result ends up under: the input's own path when the temporary
// file has the input's extension, else the input's name with the temporary file's extension.
QString result_path_for(const QString& input_path, const QString& temp_path);

// Subtitle codecs that are text and can be turned into another container's text format.
bool is_text_subtitle(const QString& codec);
// The subtitle encoder for text subtitles in a container, or empty when it holds none.
QString text_subtitle_encoder(const QString& container);

// The sample entry a copy of the source's video keeps in a file of `container`: "hvc1" for an
// HEVC source written so (what Apple's players require) when the container is MP4 or MOV, which
// would otherwise get ffmpeg's "hev1"; empty otherwise, leaving the muxer's choice.
QString video_tag_to_keep(const QString& container, const VideoMetadata& source);

} // namespace output_container
