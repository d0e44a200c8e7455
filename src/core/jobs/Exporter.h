#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "core/model/EditGraph.h"
#include "core/model/ExportSettings.h"
#include "core/media/FFmpeg.h"
#include "core/media/VideoMetadata.h"
#include "core/media/commands/ExportCommands.h"

// Writes one exported video from a project's input file and its edit graph: the crop and the
// enabled effects as the filter chain, the graph's time range, the quality preset and an optional
// upscale, in one ffmpeg run into the output folder. Never touches the input file.
//
// The object keeps its own copies of the metadata and the edit graph, so a running export does
// not depend on the project's live objects.
class Exporter final {
public:
    Exporter(VideoMetadata metadata, EditGraph edit_graph);

    // The export itself (`export` is a reserved word in C++, hence the name). Returns the path of
    // the written file. `progress_callback` gets (current time, total, percent) as the runner
    // reports them; `should_cancel` is asked while the tool runs.
    //
    // The tool writes under `partial_path` of the final name, in the same folder; only a run that
    // succeeded is renamed to the final name, so a file under that name is always a finished
    // export.
    //
    // Throws ExportCancelledError when `should_cancel` answers true during or right after the run
    // (the partial file is then deleted); any other failure of the run passes on and leaves the
    // partial file in place under its partial name (which the export list never shows).
    // Failures before the run (tool lookup, filter chain, output folder) pass on as they are.
    QString export_video(const ExportSettings& settings, const QString& output_dir,
        const FFmpeg::ProgressCallback& progress_callback = {}, const FFmpeg::CancelCheck& should_cancel = {}) const;
    // The range is sought on the input side (see TranscodeOptions::seek_on_input): for a short
    // piece of a long video. Set before export_to/export_video.
    void set_seek_on_input(bool on) { m_seek_on_input = on; }
    // The same under a name the caller chose, `output_path` (its folder must exist; a file
    // already there makes the final rename fail).
    QString export_to(const ExportSettings& settings, const QString& output_path,
        const FFmpeg::ProgressCallback& progress_callback = {}, const FFmpeg::CancelCheck& should_cancel = {}) const;

    // What the export's ffmpeg run does, writing to `tool_output`: the filter chain (display
    // correction, crop, effects, even sides or the upscale), the edit graph's range, and either
    // the settings' preset or, when the user chose it and it is possible
    // (export_plan::copies), a stream copy. ExportCommands::build_command turns it into the
    // command line. Throws like the edit graph's filter chain.
    TranscodeOptions transcode_options(const ExportSettings& settings, const QString& tool_output) const;

    // The frame size the output is scaled to, or none. The size given is the frame being
    // exported (after the crop). With a target: the largest even size of the frame's shape that
    // fits inside it; with a non-zero factor: the frame times the factor, each side cut down to
    // an even number; otherwise no scaling.
    static std::optional<std::pair<int, int>> get_output_resolution(
        const ExportSettings& settings, int source_width, int source_height);

    // Whether the source's streams may be copied as they are into `container`: it must hold
    // them, and the picture must already be what an encoded export would be (square pixels,
    // even sides, 8-bit 4:2:0 when the format is known).
    static bool can_copy_streams(const VideoMetadata& metadata, const QString& container);

    // "{base}_{stamp}.{container}". The base is the typed name without a trailing
    // ".{container}" (compared case-sensitively); see `safe_base_name` for what keeps the file
    // inside the output folder.
    static QString output_file_name(const ExportSettings& settings, qint64 stamp_ms);

    // The typed name turned into one plain file-name part: every path separator ("/" and "\")
    // becomes "_" and every ".." (or "." ...) part between separators is dropped, so the name can
    // never leave the output folder. A name of dots (and separators) only becomes
    // `default_output_name`. Anything else stays as typed.
    static QString safe_base_name(const QString& output_name, const QString& container);

    static QString default_output_name() { return QStringLiteral("exported_video"); }

    // Where the run writes before it has succeeded: "{base}_{stamp}.partial.{container}" beside
    // the final "{base}_{stamp}.{container}". The container stays the last extension, which is
    // how the tool picks the format.
    static QString partial_path(const QString& output_path);
    // True for a file name of that shape. A finished export never has one: its name ends in
    // "_{stamp}.{container}".
    static bool is_partial_name(const QString& file_name);

    // While the export runs, small pictures of its frames go into `folder` (see
    // ExportCommands::preview_pattern), taken from the export's own decoding about every
    // `preview_interval_seconds` of video. A stream copy decodes nothing: it leaves one still of
    // the start there instead. Empty (the default): no pictures.
    void set_preview_folder(QString folder) { m_preview_folder = std::move(folder); }
    const QString& preview_folder() const { return m_preview_folder; }

    static constexpr double preview_interval_seconds = 0.5;
    // The copy's still may take this long before the copy starts without it.
    static constexpr double preview_still_timeout_seconds = 15.0;

    const VideoMetadata& metadata() const { return m_metadata; }
    const EditGraph& edit_graph() const { return m_edit_graph; }

private:
    void _log_filtergraph(const QString& filtergraph) const;
    static void _remove_partial_output(const QString& partial);
    static void _publish(const QString& partial, const QString& output_path);
    void _write_still_preview(const FFmpeg::CancelCheck& should_cancel) const;

    const VideoMetadata m_metadata;
    const EditGraph m_edit_graph;
    QString m_preview_folder;
    bool m_seek_on_input = false;
};
