#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/export/PreviewLabel.h"
#include "ui/export/ExportPreviewWindow.h"
#include "ui/shell/BackgroundCall.h"
#include "TestSupport.h"
#include "UiExportSupport.h"
#include "ui/shell/Translations.h"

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

} // namespace

TEST(ExportPreviewWindow, FormatTimeIsMinutesAndSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {-3.0, "00:00"}, {0.0, "00:00"}, {12.5, "00:12"}, {59.99, "00:59"}, {61.0, "01:01"}, {6000.0, "100:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ExportPreviewWindow::format_time(seconds), QLatin1String(text)) << seconds;
}

TEST(ExportPreviewWindow, StartsWithTheProbedTotalAndItsOwnFolder)
{
    ExportPreviewWindow window(testsupport::clip(), nullptr, spanish_translator());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Exportando video..."));
    EXPECT_EQ(text_of(window, "status_label"), QStringLiteral("Iniciando exportación..."));
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:00 / 00:00"));
    EXPECT_EQ(text_of(window, "preview_label"), QStringLiteral("Exportando video...\n\nCargando preview..."));
    EXPECT_EQ(child<QPushButton>(window, "cancel_btn")->text(), QStringLiteral("Cancelar"));
    const QFileInfo folder(window.temp_frame_dir_path());
    EXPECT_TRUE(folder.isDir());
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("tavello_export_preview_")));
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());

    // The probed total (4 s), once the probe has answered, shows until the export reports one.
    ASSERT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, 30000));
    window.update_progress(1.0, 0.0, 25);
    EXPECT_EQ(text_of(window, "time_label"), QStringLiteral("00:01 / 00:04"));
}

TEST(ExportPreviewWindow, ProgressMovesTheBarTimesAndStatusLine)
{
    testsupport::LogCapture log;
    // No file there: the total stays unknown.
    ExportPreviewWindow window(QStringLiteral("/nonexistent/input.mp4"), nullptr, spanish_translator());
    ASSERT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, 30000));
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

// The window runs no tool: it shows the newest complete picture the export has written into its
// folder, changes it at most once per refresh interval, ignores pictures still being written and
// deletes the ones it has passed.
TEST(ExportPreviewWindow, ShowsTheNewestCompletePictureAtMostOnceASecond)
{
    ExportPreviewWindow window(testsupport::clip(), nullptr, spanish_translator());
    auto* preview = child<AspectRatioPreviewLabel>(window, "preview_label");
    const QDir folder(window.temp_frame_dir_path());
    const auto write = [&](const QString& name, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(folder.filePath(name), "JPG"));
    };

    // Nothing written yet: the loading text stays.
    window.update_frame_preview();
    EXPECT_EQ(window.frames_shown(), 0);
    EXPECT_EQ(preview->text(), QStringLiteral("Exportando video...\n\nCargando preview..."));

    // A picture still under its temporary name is not one.
    write(QStringLiteral("preview_000003.jpg.tmp"), QSize(64, 36));
    window.update_frame_preview();
    EXPECT_EQ(window.frames_shown(), 0);

    // The first complete picture shows at once, the newest of those there.
    write(QStringLiteral("preview_000001.jpg"), QSize(32, 18));
    write(QStringLiteral("preview_000002.jpg"), QSize(48, 27));
    // Started before the window's own clock, so it never reads less than the window's.
    QElapsedTimer since_shown;
    since_shown.start();
    window.update_frame_preview();
    EXPECT_EQ(window.frames_shown(), 1);
    EXPECT_EQ(preview->source_pixmap().size(), QSize(48, 27));
    EXPECT_EQ(preview->styleSheet(), QStringLiteral("background-color: #000000;"));
    // The older one is gone; the one on screen and the one being written stay.
    EXPECT_EQ(folder.entryList({QStringLiteral("preview_*")}, QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("preview_000002.jpg"), QStringLiteral("preview_000003.jpg.tmp")}));

    // A newer picture within the refresh interval waits for its turn.
    write(QStringLiteral("preview_000004.jpg"), QSize(64, 36));
    window.update_frame_preview();
    if (since_shown.elapsed() < ExportPreviewWindow::refresh_interval_ms) {
        EXPECT_EQ(window.frames_shown(), 1);
    }
    QTest::qWait(ExportPreviewWindow::refresh_interval_ms);
    window.update_frame_preview();
    EXPECT_EQ(window.frames_shown(), 2);
    EXPECT_EQ(preview->source_pixmap().size(), QSize(64, 36));

    // Nothing newer: nothing changes.
    QTest::qWait(ExportPreviewWindow::refresh_interval_ms);
    window.update_frame_preview();
    EXPECT_EQ(window.frames_shown(), 2);
}

// The folder is looked at on the window's own timer.
TEST(ExportPreviewWindow, PicturesShowWithoutBeingAsked)
{
    ExportPreviewWindow window(testsupport::clip(), nullptr, spanish_translator());
    QSignalSpy shown(&window, &ExportPreviewWindow::frame_shown);
    QImage picture(QSize(40, 30), QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QDir(window.temp_frame_dir_path()).filePath(QStringLiteral("preview_000001.jpg")), "JPG"));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 5000);
}

TEST(ExportPreviewWindow, CompletionTurnsCancelIntoClose)
{
    ExportPreviewWindow window(testsupport::clip(), nullptr, spanish_translator());
    ASSERT_TRUE(QTest::qWaitFor([] { return background::running_count() == 0; }, 30000));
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

// Every way the window goes away: nothing of it stays.
TEST(ExportPreviewWindow, LeavesNoTimerProcessOrFolderBehindOnAnyPath)
{
    enum class Path { TitleBarClose, CancelButton, CloseAfterCompletion, Escape, Accept, Destruction };
    const std::pair<Path, const char*> paths[] = {{Path::TitleBarClose, "title bar close"},
        {Path::CancelButton, "cancel button"}, {Path::CloseAfterCompletion, "close after completion"},
        {Path::Escape, "escape"}, {Path::Accept, "accept"}, {Path::Destruction, "destruction"}};
    const QString clip = testsupport::clip();
    for (const auto& [path, what] : paths) {
        auto window = std::make_unique<ExportPreviewWindow>(clip, nullptr, spanish_translator());
        QSignalSpy cancelled(window.get(), &ExportPreviewWindow::cancelled);
        window->show();
        const QString folder = window->temp_frame_dir_path();
        ASSERT_TRUE(QFileInfo(folder).isDir()) << what;
        // A picture the export wrote meanwhile goes with the folder.
        QImage picture(QSize(40, 30), QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("preview_000001.jpg")), "JPG")) << what;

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

        EXPECT_FALSE(QFileInfo::exists(folder)) << what;
        EXPECT_EQ(cancelled.count(), path == Path::CancelButton ? 1 : 0) << what;
        if (window) {
            EXPECT_FALSE(window->isVisible()) << what;
            EXPECT_EQ(active_timers(*window), 0) << what;
            EXPECT_TRUE(window->temp_frame_dir_path().isEmpty()) << what;
            // Later progress starts nothing again.
            window->update_progress(30.0, 60.0, 50);
            window->update_frame_preview();
            EXPECT_EQ(active_timers(*window), 0) << what;
        }
    }
}

TEST(ExportPreviewWindow, ProgressAfterCancelIsIgnored)
{
    ExportPreviewWindow window(testsupport::clip(), nullptr, spanish_translator());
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

// The window shows how long the export has run and, once the percentage allows an estimate, how
// long it still needs; at the end only the time it took stays.
TEST(ExportPreviewWindow, ShowsTheElapsedAndRemainingTimes)
{
    ExportPreviewWindow window(QStringLiteral("/nonexistent/input.mp4"), nullptr, spanish_translator());
    qint64 now = 50'000;
    window.set_clock([&] { return now; });
    EXPECT_EQ(window.clock_text(), QStringLiteral("Tiempo transcurrido: 0:00"));

    struct Step {
        qint64 at_ms;  // after the start
        int percent;
        const char* text;
    };
    const Step steps[] = {
        // Too early, or too little done, for an estimate.
        {1000, 10, "Tiempo transcurrido: 0:01"},
        {5000, 1, "Tiempo transcurrido: 0:05"},
        // 10 s for 20 %: 40 s for the other 80 %.
        {10000, 20, "Tiempo transcurrido: 0:10 · Tiempo restante: 0:40"},
        {75000, 50, "Tiempo transcurrido: 1:15 · Tiempo restante: 1:15"},
        {3'700'000, 99, "Tiempo transcurrido: 1:01:40 · Tiempo restante: 0:38"},
    };
    for (const Step& step : steps) {
        now = 50'000 + step.at_ms;
        window.update_progress(0.0, 0.0, step.percent);
        EXPECT_EQ(window.clock_text(), QString::fromUtf8(step.text)) << step.at_ms;
        EXPECT_EQ(text_of(window, "clock_label"), window.clock_text());
    }

    // The elapsed time runs on between reports, with the last estimate's percentage.
    now = 50'000 + 3'710'000;
    window.update_frame_preview();
    EXPECT_TRUE(window.clock_text().startsWith(QStringLiteral("Tiempo transcurrido: 1:01:50 · Tiempo restante: ")))
        << window.clock_text().toStdString();

    window.set_completed(QStringLiteral("/p/exports/done_1.mp4"));
    EXPECT_EQ(window.clock_text(), QStringLiteral("Tiempo transcurrido: 1:01:50"));
    now += 60'000;
    window.update_progress(10.0, 0.0, 100);
    window.update_frame_preview();
    EXPECT_EQ(window.clock_text(), QStringLiteral("Tiempo transcurrido: 1:01:50"));
}

TEST(ExportPreviewWindow, TimesFollowTheWindowsLanguage)
{
    const Translator english = [](const QString& key, const QVariantMap& values) {
        return translate(QStringLiteral("en"), key, values);
    };
    ExportPreviewWindow window(QStringLiteral("/nonexistent/input.mp4"), nullptr, english);
    qint64 now = 0;
    window.set_clock([&] { return now; });
    now = 4000;
    window.update_progress(0.0, 0.0, 40);
    EXPECT_EQ(window.clock_text(), QStringLiteral("Elapsed time: 0:04 · Time left: 0:06"));
}
