// The stills of the thumbnail job on the window's timeline: drawn once the job has made them,
// never those of a video since replaced.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ProjectTestWindow.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "ui/timeline/TimelineWidget.h"

using projecttest::WindowFixture;

namespace {

class TrackThumbnailsTest : public ::testing::Test, public WindowFixture { };

QDateTime newest_still(const QString& folder)
{
    QDateTime newest;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("thumb_*.jpg")}, QDir::Files))
        if (!newest.isValid() || file.lastModified() > newest)
            newest = file.lastModified();
    return newest;
}

} // namespace

TEST_F(TrackThumbnailsTest, TheJobsStillsAppearOnTheTrackWhenItFinishes)
{
    new_project(testsupport::clip());
    ASSERT_TRUE(window.session().current_project());
    ASSERT_TRUE(window.session().current_metadata());
    const double duration = window.session().current_metadata()->duration;
    ASSERT_TRUE(wait_for_thumbnails());

    const TrackThumbnails& thumbs = window.timeline()->thumbnails();
    ASSERT_EQ(thumbs.size(), std::size_t(MainWindow::THUMBNAIL_COUNT));
    for (int i = 0; i < MainWindow::THUMBNAIL_COUNT; ++i)
        EXPECT_DOUBLE_EQ(thumbs.stills()[std::size_t(i)].time,
            ThumbnailGenerator::still_time(duration, MainWindow::THUMBNAIL_COUNT, i));
    EXPECT_EQ(thumbs.stills()[0].image.width(), 160);

    // The video is replaced (as a cut does): the old stills leave the track at once.
    const QString thumbs_dir = window.session().current_project()->thumbs_dir();
    const QDateTime stills_made = newest_still(thumbs_dir);
    ASSERT_TRUE(stills_made.isValid());
    const auto set_video_time = [&](const QDateTime& time) {
        QFile video(window.session().current_project()->input_path);
        ASSERT_TRUE(video.open(QIODevice::ReadWrite));
        ASSERT_TRUE(video.setFileTime(time, QFileDevice::FileModificationTime));
    };
    set_video_time(stills_made.addSecs(60));
    window.generate_thumbnails();
    EXPECT_TRUE(window.timeline()->thumbnails().empty()) << "stills older than the video are not shown";
    window.stop_thumbnail_thread();

    // Stills made since the video last changed show at once, before the new run has finished.
    set_video_time(stills_made.addSecs(-60));
    window.generate_thumbnails();
    EXPECT_EQ(window.timeline()->thumbnails().size(), std::size_t(MainWindow::THUMBNAIL_COUNT));
    window.stop_thumbnail_thread();
}
