#include <gtest/gtest.h>

#include <QFile>
#include <QMediaPlayer>
#include <QStringList>

#include "ProjectTestWindow.h"
#include "core/store/ProjectManager.h"
#include "ui/player/VideoPlayerWidget.h"
#include "ui/controllers/ProjectController.h"

using projecttest::WindowFixture;
using testsupport::ClipOptions;

namespace {

// How long a load may take to show moving pictures. A player that sat still this long was
// stuck (the user saw 00:00 for more than 18 s); loading and starting a small clip takes well
// under a second, a few on a busy machine.
constexpr int kPlaybackStartLimitMs = 12000;
// The position a playing player reaches soon; a stuck one stays at 0.
constexpr qint64 kAdvancedMs = 150;

QString describe(const QMediaPlayer* media)
{
    return QStringLiteral("state %1, status %2, error %3 (%4), position %5 ms, duration %6 ms")
        .arg(media->playbackState())
        .arg(media->mediaStatus())
        .arg(media->error())
        .arg(media->errorString())
        .arg(media->position())
        .arg(media->duration());
}

class LoadStressTest : public ::testing::Test, public WindowFixture {
protected:
    // A copy of `source` under a long file name with quotes, accents and spaces, the kind of
    // name a camera folder or a download gives.
    QString long_quoted_copy(const QString& source, const QString& tag)
    {
        const QString name = QStringLiteral("Vídeo \"cámara\" del 'viaje' a la montaña — toma %1, "
                                            "versión final (copia de seguridad) #2 & más [editar].mp4")
                                 .arg(tag);
        const QString path = work.file(name);
        if (!QFile::copy(source, path))
            return QString();
        return path;
    }

    // A 10-bit H.264 clip (High 10), as phones and cameras record HDR footage.
    QString ten_bit_clip()
    {
        const QString path = work.file(QStringLiteral("ten_bit_source.mp4"));
        const int code = testsupport::run_tool(QStringLiteral("ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440"), QStringLiteral("-t"), QStringLiteral("3"),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                QStringLiteral("yuv420p10le"), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
        return code == 0 ? path : QString();
    }
};

} // namespace

// Project after project, the way a user goes through the open dialog: every load must end with
// the picture moving, whatever the previous load left running (its player, its thumbnail job).
TEST_F(LoadStressTest, AHundredLoadsInARowAllPlay)
{
    const QString ten_bit = ten_bit_clip();
    ASSERT_FALSE(ten_bit.isEmpty());
    ASSERT_EQ(testsupport::probe_value(ten_bit, QStringLiteral("stream=pix_fmt")), QStringLiteral("yuv420p10le"));
    const QString sources[] = {
        long_quoted_copy(ten_bit, QStringLiteral("10 bits")),
        long_quoted_copy(testsupport::clip(ClipOptions{320, 240, 3.0, 25, true, {}}), QStringLiteral("8 bits")),
    };

    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QStringList folders;
    for (const QString& source : sources) {
        ASSERT_FALSE(source.isEmpty());
        new_project(source);
        ASSERT_TRUE(window.session().current_project()) << source.toStdString();
        folders << window.session().current_project()->project_path;
    }
    ASSERT_EQ(folders.size(), 2);
    ASSERT_NE(folders[0], folders[1]);

    QMediaPlayer* media = window.player()->player();
    QStringList stalls;
    for (int load = 0; load < 100; ++load) {
        const QString& folder = folders[load % 2];
        std::shared_ptr<Project> project = window.project_manager().load_project(folder);
        window.project_controller()->load_project_into_ui(project);
        wait_idle();
        ASSERT_EQ(media->source(), QUrl::fromLocalFile(project->input_path));
        const bool advanced = QTest::qWaitFor(
            [&] { return media->position() >= kAdvancedMs && window.player()->is_playing(); }, kPlaybackStartLimitMs);
        if (!advanced)
            stalls << QStringLiteral("load %1 (%2): %3").arg(load).arg(project->input_path, describe(media));
    }
    EXPECT_TRUE(stalls.isEmpty()) << stalls.size() << " of 100 loads never played:\n"
                                  << stalls.join(QLatin1Char('\n')).toStdString();
}
