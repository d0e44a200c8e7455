#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace jobstest {

// A project's input folder inside a temporary tree, holding a copy of a generated clip as its
// input video. `folder` may hold spaces, quotes, accents.
class ProjectFolder {
public:
    explicit ProjectFolder(const QString& source_clip, const QString& folder = QStringLiteral("project/input"),
        const QString& file_name = QStringLiteral("video.mp4"));
    bool ok() const { return m_ok; }
    QString root() const { return m_dir.path(); }
    QString input_dir() const { return m_input_dir; }
    QString input() const { return QDir(m_input_dir).filePath(m_file_name); }
    // The temporary result beside the input, as the edit controller names it.
    QString temp(const QString& stem) const { return QDir(m_input_dir).filePath(stem + QStringLiteral(".mp4")); }

private:
    QTemporaryDir m_dir;
    QString m_input_dir;
    QString m_file_name;
    bool m_ok = false;
};

// A 320x240 source that tells the time in both streams, made once and kept with the test media:
// testsrc2 draws a new picture every frame, and a 0.2-s tone starts at every whole second (a
// second audio track, when asked for, holds a lower tone). Empty when it cannot be made.
struct TimedSource {
    QString name{};
    QStringList encoder_options{};   // after "-c:v"'s codec
    double seconds = 12.0;
    QString codec = QStringLiteral("libx264");
    QString extension = QStringLiteral("mp4");
    int rate = 25;
    int sample_rate = 48000;
    int audio_tracks = 1;
    QStringList output_options{};    // before the output (filters)
    QStringList remux_options{};     // when given, a stream copy with these makes the file (metadata)
    QString rate_text{};             // a rate ffmpeg reads ("30000/1001"); overrides `rate`
    QString size = QStringLiteral("320x240");
    QString pixel_format = QStringLiteral("yuv420p");
};
QString timed_source(const TimedSource& wanted);

// Where the tone starts in a run of samples: a loud sample after 10 ms of quiet, in seconds.
std::vector<double> tone_onsets(const std::vector<qint16>& samples, int sample_rate);

// SHA-256 of a file's bytes; empty when unreadable.
QByteArray file_hash(const QString& path);

// True when ffmpeg decodes every stream of the file to the end without a single error.
bool decodes_cleanly(const QString& path);

// One decoded picture at `seconds` (exact, not the nearest key frame), grey, scaled to 80x60,
// after the optional filter. Empty when it cannot be decoded.
QByteArray grey_frame(const QString& path, double seconds, const QString& filter = QString());

// The peak signal-to-noise ratio of two equal-sized 8-bit pictures, in dB: 100 for identical
// ones, 0 when they cannot be compared.
double psnr(const QByteArray& a, const QByteArray& b);

// Every picture of the first video stream, in order, grey and scaled to 80x60.
QList<QByteArray> grey_frames(const QString& path);

// The first audio stream decoded to mono 16-bit samples at `rate`, from the stream's start.
std::vector<qint16> mono_samples(const QString& path, int rate);

// ffmpeg's standard output for these arguments (the system's ffmpeg); nullopt on a non-zero
// exit. `errors` receives its error output.
std::optional<QByteArray> ffmpeg_bytes(const QStringList& args, QString* errors = nullptr);

// Mean absolute difference of two equal-sized grey pictures (0 ... 255); 255 when they differ in size.
double mean_difference(const QByteArray& a, const QByteArray& b);

// MD5 of the audio packets as stored (no decoding): equal for a stream copied unchanged.
QString audio_packets_md5(const QString& path);

// True while some process has `token` in its command line (Linux /proc).
bool process_running_with(const QString& token);

// Sets or clears the immutable attribute of a file (Linux, FS_IMMUTABLE_FL). While it is set
// even root cannot rename another file over it. False when the file system or the process's
// capabilities do not allow it.
bool set_immutable(const QString& path, bool immutable);

// Keeps a file immutable for the object's lifetime (or until release()); never leaves the
// attribute behind, even when a test fails.
class ImmutableGuard {
public:
    explicit ImmutableGuard(QString path) : m_path(std::move(path)), m_set(set_immutable(m_path, true)) {}
    ~ImmutableGuard() { release(); }
    ImmutableGuard(const ImmutableGuard&) = delete;
    ImmutableGuard& operator=(const ImmutableGuard&) = delete;
    bool active() const { return m_set; }
    void release()
    {
        if (m_set)
            set_immutable(m_path, false);
        m_set = false;
    }

private:
    QString m_path;
    bool m_set;
};

// A fake ffmpeg/ffprobe pair in a base folder of their own (tools/ffmpeg/bin), each a shell
// script; the runtime's base folder points there while the object lives.
class FakeTools {
public:
    // An empty body leaves that tool out; "real" links the system's tool.
    FakeTools(const QByteArray& ffmpeg_body, const QByteArray& ffprobe_body);
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;
    QString base() const { return m_dir.path(); }

    static QByteArray real() { return QByteArrayLiteral("real"); }

private:
    QTemporaryDir m_dir;
};

} // namespace jobstest
