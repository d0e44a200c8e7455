// Clips are exact to the frame and keep their sound in step, whatever the key frame layout of
// the source. The sources tell the time in both streams: testsrc2 draws a new picture every
// frame, and a 0.2-s tone starts at every whole second.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CutWorker.h"

namespace exactness {

constexpr int kRate = 25;
constexpr int kSampleRate = 48000;
// One AAC frame: how far apart sound and picture may be.
constexpr double kAudioFrame = 1024.0 / kSampleRate;

QString timed_source(const QString& name, const QStringList& encoder_options, double seconds = 12.0)
{
    return jobstest::timed_source({.name = name, .encoder_options = encoder_options, .seconds = seconds});
}

std::vector<double> tone_onsets(const std::vector<qint16>& samples)
{
    return jobstest::tone_onsets(samples, kSampleRate);
}

// The index of the source picture that `picture` shows, searched within `around` +- 3.
int matching_frame(const QByteArray& picture, const QList<QByteArray>& source, int around)
{
    int best = -1;
    double best_difference = 1e9;
    for (int j = std::max(0, around - 3); j <= std::min<int>(static_cast<int>(source.size()) - 1, around + 3); ++j) {
        const double difference = jobstest::mean_difference(picture, source[j]);
        if (difference < best_difference) {
            best_difference = difference;
            best = j;
        }
    }
    return best;
}

struct Layout {
    const char* name;
    QStringList encoder_options;
};

const Layout kLayouts[] = {
    // One key frame at the start only: every clip seeks far back.
    {"one key frame", {QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("1000")}},
    // Short closed GOPs with B-frames: the clip starts inside a GOP, on a B-frame or a P-frame.
    {"closed GOP of 12 with B-frames",
        {QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("12"),
            QStringLiteral("-bf"), QStringLiteral("2")}},
    // Open GOPs: pictures right after a key frame may refer to the GOP before it.
    {"open GOP of 25",
        {QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("25"),
            QStringLiteral("-bf"), QStringLiteral("3"), QStringLiteral("-x264-params"), QStringLiteral("open-gop=1")}},
};

} // namespace exactness

using namespace exactness;

TEST(CutExactness, EveryPictureAndToneLandsWhereTheSourceHasIt)
{
    // Frame-aligned ranges that start on no key frame, one ending on the last frame.
    const std::vector<Clip> ranges{{3.52, 5.0}, {7.24, 9.6}};
    int expected_frames = 0;
    for (const Clip& clip : ranges)
        expected_frames += static_cast<int>(std::lround((clip.second - clip.first) * kRate));

    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const QString source = timed_source(QString::fromLatin1(layout.name).replace(QLatin1Char(' '), QLatin1Char('_')),
            layout.encoder_options);
        ASSERT_FALSE(source.isEmpty());
        jobstest::ProjectFolder project(source);
        ASSERT_TRUE(project.ok());

        CutWorker job(project.input(), project.temp(QStringLiteral("_cut_tmp")), ranges);
        jobstest::JobRecorder<CutWorker> recorder(job);
        ASSERT_TRUE(recorder.run());
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        EXPECT_TRUE(jobstest::decodes_cleanly(project.input()));

        // Pictures: the count within one frame, and each picture the source's own.
        const QList<QByteArray> source_frames = jobstest::grey_frames(source);
        const QList<QByteArray> frames = jobstest::grey_frames(project.input());
        ASSERT_GE(source_frames.size(), 12 * kRate);
        EXPECT_LE(std::abs(static_cast<int>(frames.size()) - expected_frames), 1) << frames.size();
        int index = 0;
        for (const Clip& clip : ranges) {
            const int first = static_cast<int>(std::lround(clip.first * kRate));
            const int count = static_cast<int>(std::lround((clip.second - clip.first) * kRate));
            for (int k = 0; k < count && index < frames.size(); ++k, ++index) {
                ASSERT_EQ(matching_frame(frames[index], source_frames, first + k), first + k)
                    << "output picture " << index;
            }
        }

        // Sound: every tone of the kept ranges, where the picture shows that moment.
        std::vector<double> expected_onsets;
        double offset = 0.0;
        for (const Clip& clip : ranges) {
            for (double second = std::ceil(clip.first); second < clip.second - 0.05; second += 1.0)
                expected_onsets.push_back(offset + second - clip.first);
            offset += clip.second - clip.first;
        }
        const QString audio_start = testsupport::probe_value(project.input(), QStringLiteral("stream=start_time"),
            QStringLiteral("a:0"));
        const QString video_start = testsupport::probe_value(project.input(), QStringLiteral("stream=start_time"));
        const double shift = audio_start.toDouble() - video_start.toDouble();
        EXPECT_LE(std::abs(shift), kAudioFrame) << audio_start.toStdString() << " / " << video_start.toStdString();
        const std::vector<double> onsets = tone_onsets(jobstest::mono_samples(project.input(), kSampleRate));
        ASSERT_EQ(onsets.size(), expected_onsets.size());
        for (std::size_t i = 0; i < onsets.size(); ++i)
            EXPECT_NEAR(onsets[i] + shift, expected_onsets[i], kAudioFrame) << "tone " << i;
    }
}
