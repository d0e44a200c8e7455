#pragma once

#include <QProcessEnvironment>
#include <QString>

#include "core/media/VideoMetadata.h"

// Asks ffprobe what a video file holds. Stateless; blocks the caller for as long as the tool
// runs (at most 30 s).
class FFProbe final {
public:
    FFProbe() = delete;

    // Absolute path of ffprobe with every link resolved; the lookup's FileNotFoundError passes on.
    static QString get_ffprobe_path();

    // The same child environment as FFmpeg's: the tools folder first on PATH unless already in it.
    static QProcessEnvironment _get_env_with_ffmpeg_path();

    // The whole record, or an error: FileNotFoundError "El archivo no existe: {path}" (no tool
    // runs), RuntimeError "No se pudo leer el video: {detail}" or "Respuesta inválida de ffprobe",
    // ValueError "No se encontró stream de video en el archivo", or what the run itself raised
    // (time-out, tool missing, a field that is not a number).
    static VideoMetadata get_metadata(const QString& path);

    // How long one probe may take.
    static constexpr double timeout_seconds = 30.0;
};
