// The thumbnail job's stills drawn along the track: loaded from the job's folder, the nearest
// still in each tile, under the clips, at any zoom.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "TimelineFixture.h"
#include "core/jobs/ThumbnailGenerator.h"
#include "ui/timeline/TrackThumbnails.h"

using namespace timeline_test;

namespace {

// Colours the tests expect the widget to paint. TRACK and BACKGROUND are checked with zero
// tolerance. CLIP_FILL is translucent (alpha 60), so it is only compared after blending with
// over().
const QColor TRACK(30, 30, 30);
const QColor BACKGROUND(35, 35, 35);
const QColor CLIP_FILL(100, 150, 255, 60);

// Four solid stills, as the job names them: at 20, 40, 60 and 80 s of a 100-s video.
const QColor STILL_COLOURS[] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220), QColor(230, 220, 30)};

// QTemporaryDir removes the folder when the fixture goes out of scope. Each still is a 160x90 JPEG
// at quality 95. Because JPEG is lossy, pixels are matched through close_to with a tolerance
// rather than exactly.
struct StillFolder {
    QTemporaryDir dir;

    StillFolder()
    {
        for (int i = 0; i < 4; ++i) {
            QImage image(160, 90, QImage::Format_RGB32);
            image.fill(STILL_COLOURS[i]);
            EXPECT_TRUE(image.save(dir.filePath(ThumbnailGenerator::still_file_name(i)), "JPG", 95));
        }
    }
};

// Compares red, green and blue only and ignores alpha. A tolerance of 0 demands an exact match.
bool close_to(QRgb pixel, const QColor& expected, int tolerance = 8)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance
        && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Source-over blend that gives an opaque colour. For example, CLIP_FILL (a ≈ 0.235) over red (220,
// 30, 30) gives about (192, 58, 83).
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
        top.blueF() * a + bottom.blueF() * (1 - a));
}

// Which still's colour a pixel shows; -1 for none.
int still_at(QRgb pixel)
{
    // The four still colours are far apart, so at most one of them can be within the default
    // tolerance of a pixel.
    for (int i = 0; i < 4; ++i)
        if (close_to(pixel, STILL_COLOURS[i]))
            return i;
    return -1;
}

// Paints the whole timeline area off screen, so pixels can be read without showing a window.
QImage render(ShownTimeline& shown)
{
    return shown.area()->grab().toImage();
}

// Vertical middle of the strip above the ruler. The ruler sits at the bottom of the area, as the
// ruler check near the end of the test relies on.
int track_row(ShownTimeline& shown)
{
    return (shown.area()->height() - TimelineArea::RULER_HEIGHT) / 2;
}

// Rounds the mapper's fractional x to the nearest pixel column.
QRgb pixel_at_time(ShownTimeline& shown, const QImage& image, double time)
{
    return image.pixel(int(std::lround(shown.mapper().x_of(time))), track_row(shown));
}

} // namespace

TEST(TimelineThumbnails, StillsLoadWithTheTimesTheJobGaveThem)
{
    StillFolder folder;
    // The job spaces its four stills evenly at 20-second steps, so still i carries time 20 × (i +
    // 1).
    const auto stills = TrackThumbnails::load_folder(folder.dir.path(), 100.0, 4);
    ASSERT_EQ(stills.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stills[i].time, 20.0 * (i + 1));
        EXPECT_EQ(stills[i].image.size(), QSize(160, 90));
    }

    // A still missing, one unreadable and one older than the video: the others stay.
    QFile::remove(folder.dir.filePath(ThumbnailGenerator::still_file_name(1)));
    QFile broken(folder.dir.filePath(ThumbnailGenerator::still_file_name(2)));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    // Both remaining stills get explicit modification times, one 60 s before and one 60 s after
    // this moment. This keeps the filtered result independent of when the fixture wrote the files.
    const QDateTime video_changed = QDateTime::currentDateTime();
    QFile old(folder.dir.filePath(ThumbnailGenerator::still_file_name(3)));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(video_changed.addSecs(-60), QFileDevice::FileModificationTime));
    old.close();
    QFile fresh(folder.dir.filePath(ThumbnailGenerator::still_file_name(0)));
    ASSERT_TRUE(fresh.open(QIODevice::ReadWrite));
    ASSERT_TRUE(fresh.setFileTime(video_changed.addSecs(60), QFileDevice::FileModificationTime));
    fresh.close();

    EXPECT_EQ(TrackThumbnails::load_folder(folder.dir.path(), 100.0, 4).size(), 2u);
    // With a cut-off time, the still dated before it (80 s) is dropped, leaving only the 20-s
    // still.
    const auto since = TrackThumbnails::load_folder(folder.dir.path(), 100.0, 4, video_changed);
    ASSERT_EQ(since.size(), 1u);
    EXPECT_DOUBLE_EQ(since[0].time, 20.0);
    // A zero duration gives no times, so nothing loads. An empty path also yields nothing.
    EXPECT_TRUE(TrackThumbnails::load_folder(folder.dir.path(), 0.0, 4).empty()) << "no video, no times";
    EXPECT_TRUE(TrackThumbnails::load_folder(QString(), 100.0, 4).empty());
}

TEST(TimelineThumbnails, NearestStillPerTime)
{
    std::vector<TrackThumbnails::Still> stills;
    // The stills are given out of time order. nearest() returns an index into stills(), so each
    // case checks the chosen still's time, not its position.
    for (double time : {60.0, 20.0, 40.0}) {
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::gray);
        stills.push_back({time, image});
    }
    const TrackThumbnails thumbs(stills);
    ASSERT_EQ(thumbs.size(), 3u);
    const struct {
        double time;
        double still;
    } cases[] = {{0, 20}, {29.9, 20}, {30, 20}, {30.1, 40}, {45, 40}, {55, 60}, {500, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(thumbs.stills()[thumbs.nearest(c.time)].time, c.still) << c.time;
    EXPECT_DOUBLE_EQ(thumbs.aspect_ratio(), 16.0 / 9.0);
    // One scaled copy per still and size.
    const QPixmap& first = thumbs.scaled(0, QSize(32, 18));
    EXPECT_EQ(first.size(), QSize(32, 18));
    // An equal cacheKey shows that the same pixmap is returned from the cache. A new size produces
    // a separate copy.
    EXPECT_EQ(first.cacheKey(), thumbs.scaled(0, QSize(32, 18)).cacheKey());
    EXPECT_EQ(thumbs.scaled(0, QSize(64, 36)).size(), QSize(64, 36));
}

TEST(TimelineThumbnails, TheTrackShowsTheNearestStillAtEveryZoom)
{
    StillFolder folder;
    ShownTimeline shown;
    TimelineWidget& t = shown.t();
    const QImage plain = render(shown);
    EXPECT_TRUE(close_to(pixel_at_time(shown, plain, 50.0), TRACK, 0)) << "no stills: the plain track";

    t.set_thumbnails(TrackThumbnails::load_folder(folder.dir.path(), 100.0, 4));
    ASSERT_EQ(t.thumbnails().size(), 4u);

    // Whole video: the stills follow each other in time order along the track, each showing.
    QImage image = render(shown);
    const int row = track_row(shown);
    std::vector<int> seen;
    // Collapses runs of equal stills into one entry each. The whole width is expected to show some
    // still, with no gaps.
    for (int x = 3; x < shown.area_width() - 1; ++x) {
        const int still = still_at(image.pixel(x, row));
        ASSERT_GE(still, 0) << "x " << x;
        if (seen.empty() || seen.back() != still)
            seen.push_back(still);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3})) << "each still once, in order";
    EXPECT_EQ(still_at(pixel_at_time(shown, image, 1.0)), 0);
    EXPECT_EQ(still_at(pixel_at_time(shown, image, 99.0)), 3);
    // The ruler's strip stays as it was.
    EXPECT_TRUE(close_to(image.pixel(shown.area_width() / 2, shown.area()->height() - 3), BACKGROUND, 0));

    // Zoomed in on the middle (45 to 55 s): only the stills at 40 and 60 s are near, each on its side.
    t.set_zoom_and_center(10.0, 50.0);
    image = render(shown);
    EXPECT_EQ(still_at(pixel_at_time(shown, image, 45.5)), 1);
    EXPECT_EQ(still_at(pixel_at_time(shown, image, 54.5)), 2);
    for (int x = 3; x < shown.area_width() - 1; ++x) {
        const int still = still_at(image.pixel(x, row));
        EXPECT_TRUE(still == 1 || still == 2) << "x " << x << " shows " << still;
    }

    // Clips are drawn over the stills.
    t.reset_zoom();
    // The clip from 1 to 9 s lies inside still 0's span, which runs up to the 30-s midpoint. The
    // clip pixel should therefore be CLIP_FILL blended over red.
    t.set_cut_times(std::nullopt, std::nullopt, clips({{1, 9}}));
    t.enter_cut_mode();
    image = render(shown);
    EXPECT_TRUE(close_to(pixel_at_time(shown, image, 5.0), over(CLIP_FILL, STILL_COLOURS[0])));

    // Taken away again: the plain track.
    t.set_thumbnails({});
    image = render(shown);
    EXPECT_TRUE(close_to(pixel_at_time(shown, image, 50.0), TRACK, 0));
}
