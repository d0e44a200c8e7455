// What a file carries besides its pictures survives a cut, whichever way it is made: the
// language and title of every sound and subtitle track, their order, which one is the default,
// and text subtitles in step with the pictures.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "JobRecorder.h"
#include "JobsTestSupport.h"
#include "TestSupport.h"
#include "core/jobs/CutWorker.h"

namespace {

// 8 s at 25 fps with a key frame every second, two sound tracks (the second the default) and
// Spanish subtitles at 0.5-2.0 s and 5.0-6.0 s.
QString tracks_source()
{
    const QString dir = QStringLiteral(TAVELLO_TEST_MEDIA_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/keeps_tracks.mkv");
    if (QFile::exists(path))
        return path;
    const QString subtitles = dir + QStringLiteral("/keeps_tracks.srt");
    QFile srt(subtitles);
    if (!srt.open(QIODevice::WriteOnly))
        return QString();
    srt.write("1\n00:00:00,500 --> 00:00:02,000\nHola\n\n2\n00:00:05,000 --> 00:00:06,000\nAdios\n");
    srt.close();
    const QString partial = path + QStringLiteral(".part.mkv");
    const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=660"), QStringLiteral("-i"), subtitles, QStringLiteral("-t"),
            QStringLiteral("8"), QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
            QStringLiteral("-map"), QStringLiteral("2"), QStringLiteral("-map"), QStringLiteral("3"), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-g"),
            QStringLiteral("25"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-c:s"), QStringLiteral("srt"),
            QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=spa"), QStringLiteral("-metadata:s:a:0"),
            QStringLiteral("title=Voz"), QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=eng"),
            QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=Music"), QStringLiteral("-metadata:s:s:0"),
            QStringLiteral("language=spa"), QStringLiteral("-disposition:a:0"), QStringLiteral("0"),
            QStringLiteral("-disposition:a:1"), QStringLiteral("default"), partial});
    if (code != 0 || !QFile::rename(partial, path))
        return QString();
    return path;
}

// One line per stream: "type language title default".
QStringList tracks_of(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type:stream_tags=language,title:stream_disposition=default"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(60000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

// When the first subtitle of the file is shown, in seconds from the first picture.
double first_subtitle_at(const QString& path)
{
    const double video = testsupport::probe_value(path, QStringLiteral("stream=start_time")).toDouble();
    const QString first = testsupport::probe_value(path, QStringLiteral("packet=pts_time"), QStringLiteral("s:0"))
                              .section(QLatin1Char('\n'), 0, 0);
    bool ok = false;
    const double at = first.section(QLatin1Char(','), 0, 0).toDouble(&ok);
    return ok ? at - video : -1.0;
}

}  // namespace

TEST(CutKeeps, TracksTheirNamesDefaultsAndSubtitleTimes)
{
    const QString source = tracks_source();
    ASSERT_FALSE(source.isEmpty());
    const QStringList tracks = tracks_of(source);
    ASSERT_EQ(tracks.size(), 4) << tracks.join(QLatin1Char('|')).toStdString();

    struct Way {
        const char* name;
        CutWorker::Mode mode;
        bool reject_smart;
    };
    const Way ways[] = {{"smart", CutWorker::Mode::exact, false}, {"full re-encode", CutWorker::Mode::exact, true},
        {"lossless", CutWorker::Mode::lossless, false}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.reject_smart)
            CutWorker::set_smart_check_hook([](const QString&) { return std::optional<QString>(QStringLiteral("prueba")); });
        jobstest::ProjectFolder project(source, QStringLiteral("project/input"), QStringLiteral("video.mkv"));
        ASSERT_TRUE(project.ok());
        // From the key frame at 4 s (the muxer puts the first picture at 0.023 s, behind the
        // sound's priming), where the second subtitle starts 1 s in.
        const double key = 4.0 + testsupport::probe_value(source, QStringLiteral("stream=start_time")).toDouble();
        CutWorker job(project.input(), QDir(project.input_dir()).filePath(QStringLiteral("_cut_tmp.mkv")),
            std::vector<Clip>{{key, 7.0}}, way.mode);
        jobstest::JobRecorder<CutWorker> recorder(job);
        const bool ran = recorder.run();
        CutWorker::set_smart_check_hook({});
        ASSERT_TRUE(ran);
        ASSERT_EQ(recorder.finished(), std::pair(true, QStringLiteral("Corte aplicado correctamente")))
            << recorder.error().value_or(QString()).toStdString();
        EXPECT_EQ(tracks_of(project.input()), tracks);
        EXPECT_NEAR(first_subtitle_at(project.input()), 1.0, 0.05);
    }
}
