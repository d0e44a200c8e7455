/*
 * Shows a running export in a dialog: status text, the newest preview picture, a percentage bar,
 * the current and total time, and an elapsed/remaining clock. Its cancel button becomes a close
 * button on completion. The caller feeds progress through update_progress and finishes with
 * set_completed, or hears cancelled. Meanwhile a timer polls a temporary folder, held through a
 * shared_ptr, for numbered preview pictures, shows the newest and deletes older ones.
 * _release_resources, reached from done, closeEvent and the destructor, stops the timer and
 * deletes the folder when this window is its only holder.
 */
#include "ui/export/ExportPreviewWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/base/Logger.h"
#include "core/base/TimeText.h"
#include "core/media/commands/ExportCommands.h"
#include "core/store/Temporaries.h"
#include "ui/export/PreviewLabel.h"
#include "ui/shell/BackgroundCall.h"
#include "ui/shell/ProgressTimes.h"
#include "ui/shell/ScreenFit.h"

namespace {

const QString black_background = QStringLiteral("background-color: #000000;");
const QString loading_style = QStringLiteral("background-color: #000000; color: #ffffff; font-size: 14px;");

} // namespace

// The layout must exist before _start_preview, which writes the loading text into preview_label.
ExportPreviewWindow::ExportPreviewWindow(
    QString video_path_, QWidget* parent, Translator translator, std::optional<double> duration)
    : QDialog(parent), _translator(translator ? std::move(translator) : identity_translator()),
      video_path(std::move(video_path_))
{
    setWindowTitle(_tr(QStringLiteral("export_preview_title")));
    _build_layout();
    screen_fit::fit(*this, QSize(800, 600), QSize(800, 600));
    _start_preview(duration);
}

ExportPreviewWindow::~ExportPreviewWindow()
{
    // _release_resources may already have run from done or closeEvent. A second call does nothing
    // further, because it null-checks the timer and resets the folder pointer.
    _release_resources();
}

QString ExportPreviewWindow::_tr(const QString& key, const QVariantMap& values) const
{
    return _translator(key, values);
}

void ExportPreviewWindow::_build_layout()
{
    auto* layout = new QVBoxLayout(this);

    status_label = new QLabel(_tr(QStringLiteral("export_preview_starting")), this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setAlignment(Qt::AlignCenter);
    // A long output name wraps instead of widening the window.
    status_label->setWordWrap(true);
    layout->addWidget(status_label);

    // The picture takes whatever height the other rows leave and scales inside it; its minimum
    // is small enough that the rows below never have to give way to it.
    preview_label = new AspectRatioPreviewLabel(_tr(QStringLiteral("export_preview_loading")), this);
    preview_label->setObjectName(QStringLiteral("preview_label"));
    preview_label->setMinimumSize(preview_min_width, preview_min_height);
    preview_label->setStyleSheet(black_background);
    layout->addWidget(preview_label, 1);

    progress_bar = new QProgressBar(this);
    progress_bar->setObjectName(QStringLiteral("progress_bar"));
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    layout->addWidget(progress_bar);

    time_label = new QLabel(QStringLiteral("00:00 / 00:00"), this);
    time_label->setObjectName(QStringLiteral("time_label"));
    time_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(time_label);

    clock_label = new QLabel(this);
    clock_label->setObjectName(QStringLiteral("clock_label"));
    clock_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(clock_label);
    // Filled at once, so the clock label is never blank before the first report.
    _update_clock();

    cancel_btn = new QPushButton(_tr(QStringLiteral("timeline_cancel")), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &ExportPreviewWindow::on_cancel);
    layout->addWidget(cancel_btn);
}

void ExportPreviewWindow::_start_preview(std::optional<double> duration)
{
    // If the folder is not valid it is dropped, leaving temp_frame_dir null. Polling then returns
    // early and temp_frame_dir_path gives an empty string.
    temp_frame_dir = std::make_shared<temporaries::OwnedTempDir>(QString::fromLatin1(temporaries::export_preview_prefix));
    if (!temp_frame_dir->isValid()) {
        get_logger().debug(QStringLiteral("Error extrayendo frame: ") + temp_frame_dir->errorString());
        temp_frame_dir.reset();
    }

    total_duration = duration.value_or(0.0);
    if (!duration) {
        // A length the caller does not know is probed off the GUI thread and filled in when it
        // comes; until then the progress shows without a total.
        background::run(
            this, [path = video_path] { return FFProbe::get_metadata(path).duration; },
            [this](const background::Outcome<double>& probed) {
                try {
                    // Checked again on arrival, because update_progress may already have set a
                    // total from the export, and the probe must not replace it.
                    if (total_duration <= 0.0)
                        total_duration = probed.get();
                } catch (const std::exception& e) {
                    get_logger().warning(QStringLiteral("No se pudo obtener duración: ") + error_text(e));
                }
            });
    }

    preview_label->setText(_tr(QStringLiteral("export_preview_loading_message")));
    preview_label->setStyleSheet(loading_style);

    // The timer is parented to the window. Polls before any picture exists simply find nothing.
    preview_timer = new QTimer(this);
    connect(preview_timer, &QTimer::timeout, this, &ExportPreviewWindow::update_frame_preview);
    preview_timer->start(folder_poll_ms);
}

void ExportPreviewWindow::update_progress(double current_time_, std::optional<double> total_time, std::optional<int> percent)
{
    // After cancel, late reports change nothing on screen.
    if (is_cancelled)
        return;
    current_time = current_time_;
    // A zero total is ignored, so a known duration is kept.
    if (total_time && *total_time != 0.0)
        total_duration = *total_time;

    std::optional<int> shown_percent = percent;
    if (percent) {
        // A reported percent goes to the bar as given.
        progress_bar->setValue(*percent);
    } else if (total_duration > 0) {
        // Without a reported percent, it is derived from time: 30 s of 120 s gives 25. Truncating
        // and clamping to ±1e9 before the int cast keeps a huge ratio within int. The bar is held
        // to 0..100, while the status shows the raw value: 150 s of 120 s shows 125 with a full
        // bar.
        const double whole = std::trunc(current_time / total_duration * 100.0);
        shown_percent = static_cast<int>(std::clamp(whole, -1e9, 1e9));
        progress_bar->setValue(std::clamp(*shown_percent, 0, 100));
    }

    const QString total_text = total_duration > 0 ? format_time(total_duration) : QStringLiteral("??:??");
    time_label->setText(format_time(current_time) + QStringLiteral(" / ") + total_text);
    // m_percent feeds the remaining-time estimate and keeps its last value when no percent could
    // be worked out.
    if (shown_percent)
        m_percent = std::clamp(*shown_percent, 0, 100);
    _update_clock();

    if (shown_percent) {
        status_label->setText(
            _tr(QStringLiteral("export_preview_progress_percent"), {{QStringLiteral("percent"), *shown_percent}}));
    } else {
        status_label->setText(
            _tr(QStringLiteral("export_preview_progress_time"), {{QStringLiteral("time"), format_time(current_time)}}));
    }
}

void ExportPreviewWindow::set_completed(const QString& output_path)
{
    progress_bar->setValue(100);
    status_label->setText(_tr(QStringLiteral("export_preview_completed"),
        {{QStringLiteral("name"), QFileInfo(output_path).fileName()}}));
    const QString total = format_time(total_duration);
    time_label->setText(total + QStringLiteral(" / ") + total);
    // The time it took, which stays.
    clock_label->setText(progress_times_text(_translator, m_time_left.elapsed_seconds(), std::nullopt));
    // From here _update_clock returns early, so the elapsed-only text above stays.
    m_completed = true;
    cancel_btn->setText(_tr(QStringLiteral("export_preview_close")));
    // Drops every connection on clicked, so on_cancel no longer runs and a click only accepts.
    disconnect(cancel_btn, &QPushButton::clicked, nullptr, nullptr);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::accept);
    if (preview_timer)
        preview_timer->stop();
}

void ExportPreviewWindow::set_clock(TimeLeft::Clock clock)
{
    // Replaces the estimator with one on the given clock and redraws the text at once.
    m_time_left = TimeLeft(std::move(clock));
    _update_clock();
}

QString ExportPreviewWindow::clock_text() const
{
    return clock_label->text();
}

void ExportPreviewWindow::_update_clock()
{
    // Frozen after completion or cancel, so the final text is not overwritten.
    if (m_completed || is_cancelled)
        return;
    clock_label->setText(
        progress_times_text(_translator, m_time_left.elapsed_seconds(), m_time_left.update(m_percent)));
}

QString ExportPreviewWindow::format_time(double seconds)
{
    return time_text::clock_seconds(seconds);
}

void ExportPreviewWindow::update_frame_preview()
{
    // The elapsed time runs on between the export's reports.
    _update_clock();
    if (is_cancelled || !temp_frame_dir)
        return;
    // At most one new picture is shown per refresh_interval_ms. m_since_shown is invalid until the
    // first picture, so that one shows on the first poll that finds it.
    if (m_since_shown.isValid() && m_since_shown.elapsed() < refresh_interval_ms)
        return;
    const QDir folder(temp_frame_dir->path());
    std::vector<int> numbers;
    for (const QString& name : folder.entryList({QStringLiteral("preview_*.jpg")}, QDir::Files)) {
        // A picture still being written has a temporary name and no number.
        if (const std::optional<int> number = ExportCommands::preview_picture_number(name))
            numbers.push_back(*number);
    }
    if (numbers.empty())
        return;
    // Only a picture newer than the one on screen is loaded. Example: with 3, 4 and 5 in the
    // folder and 2 shown, 5 is loaded, then 3 and 4 are deleted.
    const int newest = *std::max_element(numbers.begin(), numbers.end());
    if (newest <= m_shown_number)
        return;
    m_shown_number = newest;
    m_since_shown.start();
    load_frame(folder.filePath(ExportCommands::preview_picture_name(newest)));
    // Only the picture on screen is kept: a long export would otherwise fill the folder.
    for (const int number : numbers) {
        if (number < newest)
            QFile::remove(folder.filePath(ExportCommands::preview_picture_name(number)));
    }
}

void ExportPreviewWindow::load_frame(const QString& path)
{
    try {
        const QPixmap pixmap(path);
        // A null pixmap, such as from an unreadable file, is skipped without counting or
        // signalling.
        if (pixmap.isNull())
            return;
        preview_label->setPreviewPixmap(pixmap);
        // Replaces the loading style set by _start_preview.
        preview_label->setStyleSheet(black_background);
        ++m_frames_shown;
        emit frame_shown();
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cargando frame: ") + error_text(e));
    }
}

void ExportPreviewWindow::on_cancel()
{
    // The flag is set first, so progress and clock updates stop before any listener of cancelled
    // runs. reject then goes through done, which releases resources.
    is_cancelled = true;
    emit cancelled();
    reject();
}

QString ExportPreviewWindow::temp_frame_dir_path() const
{
    return temp_frame_dir ? temp_frame_dir->path() : QString();
}

void ExportPreviewWindow::_release_resources()
{
    if (preview_timer)
        preview_timer->stop();
    // A running export still shares the folder: it goes when the export ends.
    if (temp_frame_dir && temp_frame_dir.use_count() == 1) {
        const QString path = temp_frame_dir->path();
        if (!temp_frame_dir->remove())
            get_logger().debug(QStringLiteral("Error limpiando frames temporales: no se pudo borrar ") + path);
    }
    // This window's share is always dropped. A folder still shared is left to its other holders.
    temp_frame_dir.reset();
}

void ExportPreviewWindow::done(int result)
{
    _release_resources();
    // Resources are released before the base class closes the dialog.
    QDialog::done(result);
}

void ExportPreviewWindow::closeEvent(QCloseEvent* event)
{
    _release_resources();
    // A close from the title bar releases resources just like done.
    QDialog::closeEvent(event);
}
