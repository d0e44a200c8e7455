#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/export/PreviewLabel.h"
#include "ui/export/ExportPreviewWindow.h"
#include "TestSupport.h"
#include "UiExportSupport.h"

using uiexport::spanish_translator;

namespace {

template <typename T>
T* child(const QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString text_of(const QWidget& window, const char* label)
{
    return child<QLabel>(window, label)->text();
}

int active_timers(const QObject& window)
{
    int active = 0;
    for (const QTimer* timer : window.findChildren<QTimer*>()) {
        if (timer->isActive())
            ++active;
    }
    return active;
}

QString frame_path(const ExportPreviewWindow& window, const char* name)
{
    return QDir(window.temp_frame_dir_path()).filePath(QString::fromLatin1(name));
}

} // namespace

TEST(ExportPreviewWindow, FormatTimeIsMinutesAndSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {-3.0, "00:00"}, {0.0, "00:00"}, {12.5, "00:12"}, {59.99, "00:59"}, {61.0, "01:01"}, {6000.0, "100:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ExportPreviewWindow::format_time(seconds), QLatin1String(text)) << seconds;
}

TEST(ExportPreviewWindow, FrameFilesAreNamedInWholeHundredths)
{
    const std::pair<double, const char*> cases[] = {
        {0.0, "frame_0.jpg"}, {12.345, "frame_1234.jpg"}, {12.349, "frame_1234.jpg"}, {1.0, "frame_100.jpg"},
        {0.009, "frame_0.jpg"}};
    for (const auto& [time, name] : cases)
        EXPECT_EQ(ExportPreviewWindow::frame_file_name(time), QLatin1String(name)) << time;
}

TEST(ExportPreviewWindow, StartsWithTheProbedTotalAndItsOwnFolder)
{
    ExportPreviewWindow window(testsupport::clip(), std::nullopt, nullptr, spanish_translator());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Exportando video..."));
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Iniciando exportación..."));
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:00 / 00:00"));
    EXPECT_EQ(text_of(window, "preview_label"), QStringLiteral("Exportando video...\n\nCargando preview..."));
    EXPECT_EQ(child<QPushButton>(window, "cancel_btn")->text(), QStringLiteral("Cancelar"));
    const QFileInfo folder(window.temp_frame_dir_path());
    EXPECT_TRUE(folder.isDir());
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("tavello_export_preview_")));
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());

    // The probed total (4 s) shows until the export reports one.
    window.update_progress(1.0, 0.0, 25);
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:01 / 00:04"));
}

TEST(ExportPreviewWindow, ProgressMovesTheBarTimesAndStatusLine)
{
    testsupport::LogCapture log;
    // No file there: the total stays unknown.
    ExportPreviewWindow window(QStringLiteral("/nonexistent/input.mp4"), std::nullopt, nullptr, spanish_translator());
    EXPECT_TRUE(log.contains(QStringLiteral(" - WARNING - No se pudo obtener duración: ")));
    auto* bar = child<QProgressBar>(window, "progress_bar");

    window.update_progress(3.0, 0.0, 7);
    EXPECT_EQ(bar->value(), 7);
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:03 / ??:??"));
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportando... 7%"));

    // Without a percentage or a total: the bar stays where it was.
    window.update_progress(12.5);
    EXPECT_EQ(bar->value(), 7);
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:12 / ??:??"));
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportando... 00:12"));

    window.update_progress(12.5, 50.0, 25);
    EXPECT_EQ(bar->value(), 25);
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:12 / 00:50"));
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportando... 25%"));

    // A percentage worked out from the known total: the bar is limited, the text is not.
    window.update_progress(60.0);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportando... 120%"));
}

TEST(ExportPreviewWindow, FramesAreExtractedOneAtATimeAndCachedByHundredths)
{
    const QString clip = testsupport::clip({320, 240, 14.0, 25, false, QString()});
    ExportPreviewWindow window(clip, QStringLiteral("crop=160:120:0:0"), nullptr, spanish_translator());
    auto* preview = child<AspectRatioPreviewLabel>(window, "preview_label");

    // The start asks for 0.0 after 100 ms; the frame shows once its extraction has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->source_pixmap().isNull(), 60000);
    EXPECT_EQ(window.extraction_count(), 1);
    EXPECT_TRUE(QFileInfo::exists(frame_path(window, "frame_0.jpg")));
    EXPECT_EQ(preview->source_pixmap().size(), QSize(160, 120));  // the export's filter graph applied
    EXPECT_EQ(preview->styleSheet(), QStringLiteral("background-color: #000000;"));

    // The first tick asks for 0.0 again and the cached file answers it.
    QTest::qWait(std::max<qint64>(1300, ExportPreviewWindow::min_extraction_spacing_ms + 100));
    EXPECT_EQ(window.extraction_count(), 1);

    window.update_progress(12.345, 0.0, 88);
    window.update_frame_preview();
    EXPECT_EQ(window.extraction_count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frame_path(window, "frame_1234.jpg")) && !window.extraction_running(), 60000);
    // Less than 0.5 s later: no request.
    window.update_progress(12.7, 0.0, 90);
    window.update_frame_preview();
    EXPECT_EQ(window.extraction_count(), 2);

    // The same hundredth is shown from the folder at once, with no new run.
    preview->setPreviewPixmap(QPixmap());
    window.extract_frame_async(12.349);
    EXPECT_FALSE(preview->source_pixmap().isNull());
    EXPECT_EQ(window.extraction_count(), 2);

    // Requests while one runs: only the newest waits, and runs after it.
    QTest::qWait(ExportPreviewWindow::min_extraction_spacing_ms);
    window.extract_frame_async(1.0);
    window.extract_frame_async(2.0);
    window.extract_frame_async(3.0);
    EXPECT_EQ(window.extraction_count(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frame_path(window, "frame_300.jpg")) && !window.extraction_running(), 60000);
    EXPECT_EQ(window.extraction_count(), 4);
    EXPECT_TRUE(QFileInfo::exists(frame_path(window, "frame_100.jpg")));
    EXPECT_FALSE(QFileInfo::exists(frame_path(window, "frame_200.jpg")));
}

// A frame is made beside a running export: it is scaled down to the preview's size after the
// export's filters, never enlarged, with its shape kept.
TEST(ExportPreviewWindow, FramesFitThePreviewSize)
{
    const QString wide = testsupport::clip({1280, 720, 2.0, 25, false, QString()});
    const QString small = testsupport::clip({320, 240, 2.0, 25, false, QString()});
    const struct {
        QString video;
        const char* filters;
        QSize expected;
    } cases[] = {
        {wide, nullptr, QSize(800, 450)},
        {wide, "crop=960:540:160:90", QSize(800, 450)},
        {wide, "crop=200:600:0:0", QSize(150, 450)},
        {small, nullptr, QSize(320, 240)},
        {small, "crop=160:120:0:0", QSize(160, 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters ? c.filters : "no filters");
        ExportPreviewWindow window(c.video, c.filters ? std::optional(QString::fromLatin1(c.filters)) : std::nullopt,
            nullptr, spanish_translator());
        auto* preview = child<AspectRatioPreviewLabel>(window, "preview_label");
        QTRY_VERIFY_WITH_TIMEOUT(!preview->source_pixmap().isNull(), 60000);
        EXPECT_EQ(preview->source_pixmap().size(), c.expected);
    }
}

// Each frame costs a whole tool run beside the export: two runs start at least the spacing apart,
// and a request that comes sooner runs when its turn comes.
TEST(ExportPreviewWindow, ExtractionsStartNoCloserThanTheSpacing)
{
    const QString clip = testsupport::clip({320, 240, 14.0, 25, false, QString()});
    ExportPreviewWindow window(clip, std::nullopt, nullptr, spanish_translator());
    auto* preview = child<AspectRatioPreviewLabel>(window, "preview_label");
    QTRY_VERIFY_WITH_TIMEOUT(!preview->source_pixmap().isNull(), 60000);
    QTest::qWait(ExportPreviewWindow::min_extraction_spacing_ms);

    QElapsedTimer since_start;
    since_start.start();
    window.extract_frame_async(4.0);
    ASSERT_EQ(window.extraction_count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frame_path(window, "frame_400.jpg")) && !window.extraction_running(), 60000);
    // On a busy machine the run itself may outlast the spacing; then the next starts at once.
    const bool within_spacing = since_start.elapsed() < ExportPreviewWindow::min_extraction_spacing_ms;
    window.extract_frame_async(5.0);
    window.extract_frame_async(6.0);
    if (within_spacing) {
        EXPECT_EQ(window.extraction_count(), 2);
        EXPECT_FALSE(window.extraction_running());
    }
    QTRY_VERIFY_WITH_TIMEOUT(window.extraction_count() >= 3, 60000);
    EXPECT_GE(since_start.elapsed(), ExportPreviewWindow::min_extraction_spacing_ms);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(frame_path(window, "frame_600.jpg")) && !window.extraction_running(), 60000);
    if (within_spacing) {
        // Only the newest of the early requests ran.
        EXPECT_FALSE(QFileInfo::exists(frame_path(window, "frame_500.jpg")));
        EXPECT_EQ(window.extraction_count(), 3);
    }
}

TEST(ExportPreviewWindow, CompletionTurnsCancelIntoClose)
{
    ExportPreviewWindow window(testsupport::clip(), std::nullopt, nullptr, spanish_translator());
    QSignalSpy cancelled(&window, &ExportPreviewWindow::cancelled);
    window.show();
    window.update_progress(2.0, 0.0, 50);
    window.set_completed(QStringLiteral("/projects/demo/exports/exported_video_1738332309123.mp4"));

    EXPECT_EQ(child<QProgressBar>(window, "progress_bar")->value(), 100);
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportación completada: exported_video_1738332309123.mp4"));
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:04 / 00:04"));
    auto* button = child<QPushButton>(window, "cancel_btn");
    EXPECT_EQ(button->text(), QStringLiteral("Cerrar"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(cancelled.count(), 0);
}

// Every way the window goes away while an extraction is still running: nothing of it stays.
TEST(ExportPreviewWindow, LeavesNoTimerProcessOrFolderBehindOnAnyPath)
{
    enum class Path { TitleBarClose, CancelButton, CloseAfterCompletion, Escape, Accept, Destruction };
    const std::pair<Path, const char*> paths[] = {{Path::TitleBarClose, "title bar close"},
        {Path::CancelButton, "cancel button"}, {Path::CloseAfterCompletion, "close after completion"},
        {Path::Escape, "escape"}, {Path::Accept, "accept"}, {Path::Destruction, "destruction"}};
    const QString clip = testsupport::clip();
    for (const auto& [path, what] : paths) {
        uiexport::HangingTool tool;
        uiexport::ForcedBaseDir forced(tool.base());
        auto window = std::make_unique<ExportPreviewWindow>(clip, std::nullopt, nullptr, spanish_translator());
        QSignalSpy cancelled(window.get(), &ExportPreviewWindow::cancelled);
        window->show();
        const QString folder = window->temp_frame_dir_path();
        QTRY_VERIFY_WITH_TIMEOUT(window->extraction_running(), 5000);
        // Started: its command line shows once the tool has replaced the forked copy of this process.
        QTRY_COMPARE_WITH_TIMEOUT(uiexport::processes_with(folder), 1, 5000);
        // The preview's tool gives way to the export in short contests, without starving.
        EXPECT_EQ(uiexport::niceness_of(folder), ExportPreviewWindow::extraction_niceness) << what;

        switch (path) {
        case Path::TitleBarClose:
            window->close();
            break;
        case Path::CancelButton:
            QTest::mouseClick(child<QPushButton>(*window, "cancel_btn"), Qt::LeftButton);
            break;
        case Path::CloseAfterCompletion:
            window->set_completed(QStringLiteral("/tmp/out.mp4"));
            QTest::mouseClick(child<QPushButton>(*window, "cancel_btn"), Qt::LeftButton);
            break;
        case Path::Escape:
            QTest::keyClick(window.get(), Qt::Key_Escape);
            break;
        case Path::Accept:
            window->accept();
            break;
        case Path::Destruction:
            window.reset();
            break;
        }

        QTRY_COMPARE_WITH_TIMEOUT(uiexport::processes_with(folder), 0, 5000);
        EXPECT_FALSE(QFileInfo::exists(folder)) << what;
        EXPECT_EQ(cancelled.count(), path == Path::CancelButton ? 1 : 0) << what;
        if (window) {
            EXPECT_FALSE(window->isVisible()) << what;
            EXPECT_EQ(active_timers(*window), 0) << what;
            EXPECT_FALSE(window->extraction_running()) << what;
            EXPECT_TRUE(window->temp_frame_dir_path().isEmpty()) << what;
            // Later progress starts nothing again.
            const int runs = window->extraction_count();
            window->update_progress(30.0, 60.0, 50);
            QTest::qWait(1200);
            EXPECT_EQ(window->extraction_count(), runs) << what;
            EXPECT_EQ(active_timers(*window), 0) << what;
        }
    }
}

TEST(ExportPreviewWindow, ProgressAfterCancelIsIgnored)
{
    ExportPreviewWindow window(testsupport::clip(), std::nullopt, nullptr, spanish_translator());
    window.show();
    window.update_progress(1.0, 0.0, 25);
    QTest::mouseClick(child<QPushButton>(window, "cancel_btn"), Qt::LeftButton);
    EXPECT_EQ(window.result(), QDialog::Rejected);
    window.update_progress(3.0, 0.0, 75);
    EXPECT_EQ(child<QProgressBar>(window, "progress_bar")->value(), 25);
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Exportando... 25%"));
}

TEST(AspectRatioPreviewLabel, ScalesToItsSizeAndKeepsTheFullPicture)
{
    AspectRatioPreviewLabel label(QStringLiteral("Cargando preview..."));
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    label.resize(400, 400);
    label.show();
    QPixmap picture(320, 240);
    picture.fill(Qt::red);
    label.setPreviewPixmap(picture);
    EXPECT_EQ(label.pixmap().size(), QSize(400, 300));
    label.resize(160, 300);
    EXPECT_EQ(label.pixmap().size(), QSize(160, 120));
    label.resize(800, 600);
    EXPECT_EQ(label.pixmap().size(), QSize(800, 600));  // sharp again: scaled from the full picture
    EXPECT_EQ(label.source_pixmap().size(), QSize(320, 240));
}
