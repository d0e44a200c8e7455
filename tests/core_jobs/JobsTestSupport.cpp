/*
 * Helpers for job tests that create input media and inspect output by running the system ffmpeg as
 * a child process. They make a generated test clip that is cached on disk, and read decoded 80x60
 * grey pictures, mono 16-bit samples and audio packet checksums. Plain functions compare what
 * comes back: mean byte difference, PSNR and tone start times. ProjectFolder copies a clip into a
 * temporary folder. FakeTools puts scripts or links named ffmpeg and ffprobe under a temporary
 * base and points the runtime override there until it is destroyed.
 */
#include "JobsTestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/base/Logger.h"
#include "core/platform/Runtime.h"
#include "TestSupport.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace jobstest {

ProjectFolder::ProjectFolder(const QString& source_clip, const QString& folder, const QString& file_name)
    : m_input_dir(QDir(m_dir.path()).filePath(folder)), m_file_name(file_name)
{
    // The && chain stops at the first failure, so no copy is tried after an empty source or a
    // failed mkpath. m_ok records whether the input file is in place.
    m_ok = !source_clip.isEmpty() && QDir().mkpath(m_input_dir) && QFile::copy(source_clip, input());
}

// Returns the lowercase hex SHA-256 of the whole file, or an empty array when the file cannot be
// opened.
QByteArray file_hash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

namespace {

QString system_tool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    // When the tool is not found, the bare name is returned, and QProcess then resolves it against
    // PATH itself.
    return found.isEmpty() ? name : found;
}

// Runs ffmpeg and returns its standard output as bytes; nullopt on a non-zero exit.
std::optional<QByteArray> ffmpeg_output(const QStringList& args, QString* errors = nullptr)
{
    QProcess process;
    process.start(system_tool(QStringLiteral("ffmpeg")), args);
    // After the two-minute time-out, the child is killed and waited for before returning nullopt,
    // so it does not outlive the QProcess.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // Standard error is handed over before the exit check, so the caller gets the messages of a
    // failed run too.
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace

QString timed_source(const TimedSource& wanted)
{
    const QString dir = QStringLiteral(TAVELLO_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    // The cache key is only the name and extension, so an existing file is reused even when other
    // TimedSource fields have changed.
    const QString path = dir + QStringLiteral("/timed_") + wanted.name + QLatin1Char('.') + wanted.extension;
    if (QFileInfo::exists(path))
        return path;
    // Each process writes to its own partial file, named with its process id, that still ends in
    // the real extension. The extension lets ffmpeg pick the container, and the id keeps parallel
    // test runs apart.
    const QString partial = path + QStringLiteral(".part%1.").arg(QCoreApplication::applicationPid()) + wanted.extension;
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=%1:rate=%2")
            .arg(wanted.size, wanted.rate_text.isEmpty() ? QString::number(wanted.rate) : wanted.rate_text)};
    // Track k plays a tone of 440/(k+1) Hz with integer division (440, 220, 146, ...).
    // lt(mod(t,1),0.2) keeps the tone only for the first 0.2 s of each second, so every second
    // starts with a beep.
    for (int track = 0; track < wanted.audio_tracks; ++track) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("aevalsrc=exprs='0.8*sin(2*PI*%1*t)*lt(mod(t\\,1)\\,0.2)':sample_rate=%2")
                    .arg(440 / (track + 1))
                    .arg(wanted.sample_rate);
    }
    // Video comes from input 0 and audio track k from input k+1, so the output's audio order
    // matches the track loop.
    args << QStringLiteral("-map") << QStringLiteral("0:v");
    for (int track = 0; track < wanted.audio_tracks; ++track)
        args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(track + 1);
    // -t cuts the endless lavfi inputs down to the wanted length. The output options come last,
    // just before the output file they apply to.
    args << QStringLiteral("-t") << QString::number(wanted.seconds) << QStringLiteral("-c:v") << wanted.codec
         << wanted.encoder_options << QStringLiteral("-pix_fmt") << wanted.pixel_format << QStringLiteral("-c:a")
         << QStringLiteral("aac") << wanted.output_options << partial;
    if (testsupport::run_tool(QStringLiteral("ffmpeg"), args) != 0)
        return QString();
    if (!wanted.remux_options.isEmpty()) {
        // An encode drops a display rotation given as metadata; a stream copy keeps it.
        const QString copied = partial + QStringLiteral(".copy.") + wanted.extension;
        QStringList remux{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
            partial, QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy")};
        remux << wanted.remux_options << copied;
        const bool made = testsupport::run_tool(QStringLiteral("ffmpeg"), remux) == 0;
        QFile::remove(partial);
        if (!made || !QFile::rename(copied, partial))
            return QString();
    }
    // QFile::rename does not replace an existing file. If another process published the clip
    // first, the rename fails and the remove discards this copy, while path still exists.
    QFile::rename(partial, path);
    QFile::remove(partial);
    return path;
}

// An onset is the time of a sample louder than 3000 that follows at least sample_rate/100 quiet
// samples (10 ms). At 48000 Hz a beep starting at sample 48000 after silence gives 1.0 s. Short
// dips inside a beep, such as the sine's zero crossings, stay under 480 samples and add no onset.
std::vector<double> tone_onsets(const std::vector<qint16>& samples, int sample_rate)
{
    constexpr int loud = 3000;
    const int quiet_run = sample_rate / 100;
    std::vector<double> onsets;
    int quiet = quiet_run;  // the start of the stream counts as quiet before it
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > loud) {
            if (quiet >= quiet_run)
                onsets.push_back(static_cast<double>(i) / sample_rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The result is true only when ffmpeg exits with 0 and prints nothing at error level. -xerror
// stops decoding at the first error.
bool decodes_cleanly(const QString& path)
{
    QString errors;
    // The pictures keep the file's own times on their way to the null output: counted in
    // 1/frame-rate steps, the times of a variable-rate file would collide and make the tool
    // complain about its own time stamps rather than about the file.
    const auto out = ffmpeg_output({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-xerror"),
                                       QStringLiteral("-i"), path, QStringLiteral("-fps_mode"), QStringLiteral("passthrough"),
                                       QStringLiteral("-enc_time_base:v"), QStringLiteral("-1"), QStringLiteral("-f"),
                                       QStringLiteral("null"), QStringLiteral("-")},
        &errors);
    return out && errors.trimmed().isEmpty();
}

QByteArray grey_frame(const QString& path, double seconds, const QString& filter)
{
    // A caller's filter runs before the downscale, so it acts on the full-size picture.
    QString chain = filter.isEmpty() ? QString() : filter + QLatin1Char(',');
    chain += QStringLiteral("scale=80:60,format=gray");
    // -ss placed before -i seeks the input to the time, given with three decimals.
    const auto out = ffmpeg_output({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
        QString::number(seconds, 'f', 3), QStringLiteral("-i"), path, QStringLiteral("-frames:v"), QStringLiteral("1"),
        QStringLiteral("-vf"), chain, QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    // Anything other than exactly one 4800-byte picture yields an empty array.
    return out && out->size() == 80 * 60 ? *out : QByteArray();
}

// Exposes the file-local ffmpeg_output to other test files.
std::optional<QByteArray> ffmpeg_bytes(const QStringList& args, QString* errors)
{
    return ffmpeg_output(args, errors);
}

// Raw output is cut into 4800-byte pictures, and a trailing partial picture is dropped.
// Passthrough keeps one picture per decoded frame, with none duplicated or dropped.
QList<QByteArray> grey_frames(const QString& path)
{
    constexpr qsizetype picture = 80 * 60;
    const auto out = ffmpeg_output({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
        QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"), QStringLiteral("scale=80:60,format=gray"),
        QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
        QStringLiteral("-")});
    QList<QByteArray> frames;
    if (!out)
        return frames;
    for (qsizetype at = 0; at + picture <= out->size(); at += picture)
        frames << out->mid(at, picture);
    return frames;
}

std::vector<qint16> mono_samples(const QString& path, int rate)
{
    const auto out = ffmpeg_output({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
        QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
        QString::number(rate), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    std::vector<qint16> samples;
    if (!out)
        return samples;
    // The size is halved with integer division, so an odd trailing byte is ignored.
    samples.resize(static_cast<std::size_t>(out->size() / 2));
    std::memcpy(samples.data(), out->constData(), samples.size() * 2);
    return samples;
}

// Mean absolute byte difference, from 0 to 255. Mismatched sizes or empty input return 255, the
// largest possible value.
double mean_difference(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 255.0;
    double sum = 0.0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<int>(static_cast<unsigned char>(b[i])));
    return sum / static_cast<double>(a.size());
}

// The md5 muxer hashes the copied, still-compressed packets of the first audio stream, so equal
// sums mean equal audio packets without decoding. An empty string is returned on failure.
QString audio_packets_md5(const QString& path)
{
    const auto out = ffmpeg_output({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
        QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-c"), QStringLiteral("copy"),
        QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    return out ? QString::fromUtf8(*out).trimmed() : QString();
}

// Reads /proc/<pid>/cmdline for each numeric entry and checks the token as a byte substring of the
// NUL-separated arguments. Without /proc the loop finds nothing and the result is false.
bool process_running_with(const QString& token)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numeric = false;
        it.fileName().toInt(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(it.filePath() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(token.toUtf8()))
            return true;
    }
    return false;
}

// Reads the inode flags, changes only FS_IMMUTABLE_FL and writes them back, so other flags are
// kept. Changing this flag normally needs elevated privileges. Off Linux, and on any failing call,
// the result is false.
bool set_immutable(const QString& path, bool immutable)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    Q_UNUSED(immutable);
    return false;
#endif
}

FakeTools::FakeTools(const QByteArray& ffmpeg_body, const QByteArray& ffprobe_body)
{
    const QString bin = QDir(m_dir.path()).filePath(QStringLiteral("tools/ffmpeg/bin"));
    QDir().mkpath(bin);
    const auto place = [&](const QString& tool, const QByteArray& body) {
        const QString path = QDir(bin).filePath(tool);
        // An empty body leaves that tool absent from the folder.
        if (body.isEmpty())
            return;
        // A body equal to real() links the system tool in place of writing a script.
        if (body == real()) {
            QFile::link(system_tool(tool), path);
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\n" + body);
            file.close();
            // The script starts with a /bin/sh line and gets owner execute permission so it can be
            // run directly.
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        }
    };
    place(QStringLiteral("ffmpeg"), ffmpeg_body);
    place(QStringLiteral("ffprobe"), ffprobe_body);
    runtime::Override forced;
    forced.base_dir = m_dir.path();
    // The override's base_dir is the temporary folder whose tools/ffmpeg/bin holds the placed
    // tools.
    runtime::set_override(forced);
}

FakeTools::~FakeTools()
{
    // Clears the override outright rather than restoring any earlier one.
    runtime::clear_override();
}

namespace {

// Every test of this executable logs at debug level and works in a temporary folder.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::DebugWorkDirEnvironment);

} // namespace

double psnr(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0.0;
    double squared = 0.0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.size());
    // 10·log10(255²/MSE) in dB. An MSE of 65.025 gives 10·log10(1000) = 30 dB. Identical data
    // returns 100 in place of infinity, and mismatched or empty data returns 0.
    return mse == 0.0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace jobstest
