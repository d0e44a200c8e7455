/*
 * Checks result_check, which decides whether a finished export matches what was planned.
 * duration_tolerance turns a frame rate into an allowed gap in duration, and failure reads a file
 * and returns either nothing or a Spanish reason that it also logs. The inputs are real media made
 * with ffmpeg through testsupport helpers: a 2 s clip, a silent clip, a sound-only file and a
 * cut-short copy. Each case gives only the leading part of the reason it expects.
 */
#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QTemporaryDir>

#include "core/media/ResultCheck.h"
#include "TestSupport.h"

namespace {

// Makes a file with the real ffmpeg; empty path on failure.
QString generate(const QTemporaryDir& dir, const QString& name, const QStringList& args)
{
    // -y lets ffmpeg overwrite an earlier file of the same name, and -v error limits its chatter
    // to errors; the output path goes last, after the caller's arguments.
    const QString path = dir.filePath(name);
    QStringList all{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
    all << args << path;
    return testsupport::run_tool(QStringLiteral("ffmpeg"), all) == 0 ? path : QString();
}

// The first `bytes` of a file, as a disk that filled up leaves an MP4 whose index was never written.
QString truncated_copy(const QTemporaryDir& dir, const QString& source, qint64 bytes)
{
    QFile in(source);
    QFile out(dir.filePath(QStringLiteral("truncated.mp4")));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return QString();
    out.write(in.read(bytes));
    return out.fileName();
}

} // namespace

TEST(ResultCheck, ToleranceIsOneFrameAndAtLeastAFifthOfATenthOfASecond)
{
    // Each pair is a rate and its expected tolerance: one frame (1/fps), but never under 0.05 s.
    // At 25 fps a frame is 0.04 s, so 0.05 wins; at 12.5 fps it is 0.08 s; a rate of zero or below
    // falls back to 0.05 s.
    const std::pair<double, double> cases[] = {
        {25.0, 0.05}, {10.0, 0.1}, {1.0, 1.0}, {60.0, 0.05}, {0.0, 0.05}, {-5.0, 0.05}, {24000.0 / 1001.0, 0.05}, {12.5, 0.08}};
    for (const auto& [fps, tolerance] : cases)
        EXPECT_DOUBLE_EQ(result_check::duration_tolerance(fps), tolerance) << fps;
}

TEST(ResultCheck, NamesWhatTheResultLacks)
{
    // A 2-s clip at 25 pictures a second with one sound track.
    const QString clip = testsupport::clip({160, 120, 2.0, 25, true, QStringLiteral("check")});
    ASSERT_FALSE(clip.isEmpty());
    QTemporaryDir dir;
    const QString silent = testsupport::clip({160, 120, 2.0, 25, false, QStringLiteral("check")});
    const QString sound_only = generate(dir, QStringLiteral("tone.m4a"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"),
            QStringLiteral("-c:a"), QStringLiteral("aac")});
    // Two thirds of the clip's bytes: the file begins as an MP4 but ends early.
    const QString truncated = truncated_copy(dir, clip, QFile(clip).size() * 2 / 3);
    ASSERT_FALSE(silent.isEmpty());
    ASSERT_FALSE(sound_only.isEmpty());
    ASSERT_FALSE(truncated.isEmpty());

    struct Case {
        const char* name;
        QString path;
        // Fields left out of the Expectation are not checked, as the first case with {} shows.
        result_check::Expectation expected;
        std::optional<QString> failure;  // the start of the reason; nullopt: it passes
    };
    // With the 2.0 s, 25 fps clip the tolerance is 0.05 s. So 2.039 and 1.961 are 0.039 s off and
    // pass, while 2.1 is 0.1 s off and fails. With no fps given, the result's own rate sets the
    // tolerance.
    const Case cases[] = {
        {"nothing asked but a video", clip, {}, std::nullopt},
        {"everything as planned", clip, {.audio_streams = 1, .duration = 2.0, .fps = 25.0, .pictures = 50}, std::nullopt},
        {"within one frame", clip, {.duration = 2.039, .fps = 25.0}, std::nullopt},
        {"the result's own rate", clip, {.duration = 1.961}, std::nullopt},
        {"more than a frame short", clip, {.duration = 2.1, .fps = 25.0},
            QStringLiteral("dura 2.00 s en lugar de 2.10 s")},
        {"a sound track missing", clip, {.audio_streams = 2}, QStringLiteral("tiene 1 pistas de audio en lugar de 2")},
        {"no sound where one was planned", silent, {.audio_streams = 1},
            QStringLiteral("tiene 0 pistas de audio en lugar de 1")},
        {"a picture missing", clip, {.pictures = 51}, QStringLiteral("tiene 50 imágenes en lugar de 51")},
        {"the index was never written", truncated, {.audio_streams = 1}, QStringLiteral("el archivo no se puede leer: ")},
        {"no video at all", sound_only, {}, QStringLiteral("el archivo no se puede leer: ")},
        {"no file", dir.filePath(QStringLiteral("missing.mp4")), {}, QStringLiteral("el archivo no existe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const std::optional<QString> failure = result_check::failure(c.path, c.expected);
        // ASSERT stops the loop at the first case whose pass or fail is wrong and prints the
        // reason that came back.
        ASSERT_EQ(failure.has_value(), c.failure.has_value()) << failure.value_or(QString()).toStdString();
        if (failure) {
            EXPECT_TRUE(failure->startsWith(*c.failure)) << failure->toStdString();
            // Every failure is also logged with the path and the full reason.
            EXPECT_TRUE(log.contains(QStringLiteral("El resultado %1 no es válido: %2").arg(c.path, *failure)));
        }
    }
}
