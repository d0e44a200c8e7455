#pragma once

#include <cstdint>
#include <optional>

#include <QString>

// The check a job's result passes before it may take the place of the project's video. The
// tool's exit status alone never tells that a file is whole (ffmpeg 5.1 exits with 0 when the
// disk fills while it writes an MP4's index), so the result is probed: it opens, it carries
// every kind of stream the job meant to keep, and, where the caller knows them, its length and
// its number of pictures are those expected.
namespace result_check {

struct Expectation {
    // Audio streams the result must carry; not checked when unset. A video stream is always
    // required.
    std::optional<int> audio_streams{};
    // The length the result must have (as the probe reads a video's length, see
    // VideoMetadata::duration), within one frame (see duration_tolerance); not checked when unset.
    std::optional<double> duration{};
    // The frame rate that frame is taken from; the result's own when unset.
    std::optional<double> fps{};
    // The pictures of the first video stream, counted from its packets (nothing is decoded); not
    // checked when unset.
    std::optional<std::int64_t> pictures{};
};

// How far a length may be from the expected one: one frame at `fps`, at least 0.05 s (also when
// the rate is unknown).
double duration_tolerance(double fps);

// Why the file at `path` must not replace the video, in Spanish ("el archivo no se puede leer:
// ...", "tiene 1 pista de audio en lugar de 2", "dura 3.20 s en lugar de 4.00 s", "tiene 80
// imágenes en lugar de 100"), or nothing when it holds what was expected. Runs ffprobe once, and
// once more to count the pictures when they are expected. Without an ffprobe to run (the tools
// folder lacks it) nothing can be checked: that is logged as a warning and counts as passed.
// Never throws; logs what it finds.
std::optional<QString> failure(const QString& path, const Expectation& expected);

}  // namespace result_check
