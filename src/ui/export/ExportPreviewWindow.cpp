#include "ui/export/ExportPreviewWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/media/FFProbe.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "core/store/Temporaries.h"
#include "ui/export/PreviewLabel.h"
#include "ui/shell/ScreenFit.h"

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace {

const QString black_background = QStringLiteral("background-color: #000000;");
const QString loading_style = QStringLiteral("background-color: #000000; color: #ffffff; font-size: 14px;");

// The preview is a courtesy beside the export, and each frame costs a whole tool run (most of it
// the tool's own start-up). Its cost is bounded by how often a run may start (see
// min_extraction_spacing_ms), not by starving it: at the lowest priority a run beside an export
// that keeps every core busy waited tens of seconds for processor time. A mildly lowered
// priority still lets the export win short contests. Failures only cost speed and are ignored.
void lower_priority(const QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
#if defined(Q_OS_UNIX)
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), ExportPreviewWindow::extraction_niceness);
#elif defined(Q_OS_WIN)
    // Windows schedules strictly by priority: any class below normal starves beside a busy
    // export, so the run keeps the normal class and only the spacing bounds its cost.
#endif
}

// Ends a child at once. A killed child normally is gone within milliseconds; one that is slow to
// go (a starved or stuck process) is left to delete itself when it ends, so the window never
// blocks on it.
void kill_process(std::unique_ptr<QProcess> process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->kill();
    if (process->waitForFinished(1000))
        return;
    QProcess* dying = process.release();
    dying->setParent(nullptr);
    QObject::connect(dying, &QProcess::finished, dying, &QObject::deleteLater);
}

// The export's filters, then the picture fitted into the preview's size (never enlarged).
QString preview_filters(const std::optional<QString>& filtergraph)
{
    const QString fit = QStringLiteral("scale=w='min(iw,%1)':h='min(ih,%2)':force_original_aspect_ratio=decrease:"
                                       "force_divisible_by=2")
                            .arg(ExportPreviewWindow::frame_max_width)
                            .arg(ExportPreviewWindow::frame_max_height);
    return filtergraph ? *filtergraph + QLatin1Char(',') + fit : fit;
}

} // namespace

ExportPreviewWindow::ExportPreviewWindow(
    QString video_path_, std::optional<QString> filtergraph_, QWidget* parent, Translator translator)
    : QDialog(parent), _translator(translator ? std::move(translator) : identity_translator()),
      video_path(std::move(video_path_)),
      filtergraph(filtergraph_ && !filtergraph_->isEmpty() ? filtergraph_ : std::nullopt)
{
    setWindowTitle(_tr(QStringLiteral("export_preview_title")));
    _build_layout();
    screen_fit::fit(*this, QSize(800, 600), QSize(800, 600));
    _start_preview();
}

ExportPreviewWindow::~ExportPreviewWindow()
{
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

    cancel_btn = new QPushButton(_tr(QStringLiteral("timeline_cancel")), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &ExportPreviewWindow::on_cancel);
    layout->addWidget(cancel_btn);
}

void ExportPreviewWindow::_start_preview()
{
    temp_frame_dir = std::make_unique<temporaries::OwnedTempDir>(QString::fromLatin1(temporaries::export_preview_prefix));
    if (!temp_frame_dir->isValid()) {
        get_logger().debug(QStringLiteral("Error extrayendo frame: ") + temp_frame_dir->errorString());
        temp_frame_dir.reset();
    }

    try {
        total_duration = FFProbe::get_metadata(video_path).duration;
    } catch (const std::exception& e) {
        get_logger().warning(QStringLiteral("No se pudo obtener duración: ") + error_text(e));
        total_duration = 0.0;
    }

    preview_label->setText(_tr(QStringLiteral("export_preview_loading_message")));
    preview_label->setStyleSheet(loading_style);

    m_initial_frame_timer = new QTimer(this);
    m_initial_frame_timer->setSingleShot(true);
    connect(m_initial_frame_timer, &QTimer::timeout, this, &ExportPreviewWindow::load_initial_frame);
    m_initial_frame_timer->start(initial_frame_delay_ms);

    m_frame_check_timer = new QTimer(this);
    m_frame_check_timer->setSingleShot(true);
    connect(m_frame_check_timer, &QTimer::timeout, this, &ExportPreviewWindow::_check_frame);

    m_spacing_timer = new QTimer(this);
    m_spacing_timer->setSingleShot(true);
    connect(m_spacing_timer, &QTimer::timeout, this, [this] {
        if (const auto pending = std::exchange(m_pending_time, std::nullopt))
            extract_frame_async(*pending);
    });

    preview_timer = new QTimer(this);
    connect(preview_timer, &QTimer::timeout, this, &ExportPreviewWindow::update_frame_preview);
    preview_timer->start(refresh_interval_ms);
    last_frame_time = -1.0;
}

void ExportPreviewWindow::update_progress(double current_time_, std::optional<double> total_time, std::optional<int> percent)
{
    if (is_cancelled)
        return;
    current_time = current_time_;
    if (total_time && *total_time != 0.0)
        total_duration = *total_time;

    std::optional<int> shown_percent = percent;
    if (percent) {
        progress_bar->setValue(*percent);
    } else if (total_duration > 0) {
        const double whole = std::trunc(current_time / total_duration * 100.0);
        shown_percent = static_cast<int>(std::clamp(whole, -1e9, 1e9));
        progress_bar->setValue(std::clamp(*shown_percent, 0, 100));
    }

    const QString total_text = total_duration > 0 ? format_time(total_duration) : QStringLiteral("??:??");
    time_label->setText(format_time(current_time) + QStringLiteral(" / ") + total_text);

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
    cancel_btn->setText(_tr(QStringLiteral("export_preview_close")));
    disconnect(cancel_btn, &QPushButton::clicked, nullptr, nullptr);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::accept);
    if (preview_timer)
        preview_timer->stop();
}

QString ExportPreviewWindow::format_time(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        seconds = 0.0;
    const auto minutes = static_cast<long long>(std::floor(seconds / 60.0));
    const auto rest = static_cast<int>(std::floor(std::fmod(seconds, 60.0)));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

QString ExportPreviewWindow::frame_file_name(double time)
{
    const auto hundredths = static_cast<long long>(std::trunc(time * 100.0));
    return QStringLiteral("frame_%1.jpg").arg(hundredths);
}

void ExportPreviewWindow::load_initial_frame()
{
    extract_frame_async(0.0);
}

void ExportPreviewWindow::update_frame_preview()
{
    if (is_cancelled || current_time < 0)
        return;
    if (std::abs(current_time - last_frame_time) < refresh_threshold_seconds)
        return;
    last_frame_time = current_time;
    extract_frame_async(current_time);
}

void ExportPreviewWindow::extract_frame_async(double time)
{
    if (m_released || !temp_frame_dir)
        return;
    const QString frame_path = QDir(temp_frame_dir->path()).filePath(frame_file_name(time));
    if (QFileInfo::exists(frame_path)) {
        load_frame(frame_path);
        return;
    }
    if (extraction_running()) {
        // One tool at a time: the newest request waits for the running one.
        m_pending_time = time;
        return;
    }
    if (m_extraction_clock.isValid() && m_extraction_clock.elapsed() < min_extraction_spacing_ms) {
        // Too soon after the last start: the newest request waits for its turn.
        m_pending_time = time;
        m_spacing_timer->start(static_cast<int>(min_extraction_spacing_ms - m_extraction_clock.elapsed()));
        return;
    }
    try {
        // Each frame costs a whole tool run beside the export, so the run is kept small: "-ss"
        // before "-i" seeks in the input (decoding only from the key frame before the time),
        // one decoding thread, no audio, subtitle or data streams read, and the picture scaled
        // down to the preview's size after the export's own filters.
        QStringList cmd{FFmpeg::get_ffmpeg_path(), QStringLiteral("-y"), QStringLiteral("-threads"), QStringLiteral("1"),
            QStringLiteral("-an"), QStringLiteral("-sn"), QStringLiteral("-dn"), QStringLiteral("-ss"), format_number(time),
            QStringLiteral("-i"), video_path, QStringLiteral("-filter_threads"), QStringLiteral("1"),
            QStringLiteral("-vframes"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
            QStringLiteral("-vf"), preview_filters(filtergraph), frame_path};
        ProcessOptions options;
        options.discard_stdout = true;
        options.discard_stderr = true;
        m_extraction = FFmpeg::popen_command(cmd, options);
        lower_priority(*m_extraction);
        // Shown as soon as the tool ends (queued: the handler deletes the process).
        connect(m_extraction.get(), &QProcess::finished, this, &ExportPreviewWindow::_check_frame, Qt::QueuedConnection);
        m_extraction_frame = frame_path;
        m_extraction_clock.start();
        ++m_extraction_count;
        m_frame_check_timer->start(first_check_ms);
    } catch (const std::exception& e) {
        m_extraction.reset();
        get_logger().debug(QStringLiteral("Error extrayendo frame: ") + error_text(e));
    }
}

bool ExportPreviewWindow::extraction_running() const
{
    return m_extraction && m_extraction->state() != QProcess::NotRunning;
}

void ExportPreviewWindow::_check_frame()
{
    if (!m_extraction)
        return;
    if (m_extraction->state() != QProcess::NotRunning) {
        if (m_extraction_clock.elapsed() < extraction_timeout_ms) {
            m_frame_check_timer->start(recheck_ms);
            return;
        }
        get_logger().debug(QStringLiteral("Error extrayendo frame: tiempo de espera agotado"));
    }
    _end_extraction();
}

void ExportPreviewWindow::_end_extraction()
{
    const bool still_running = m_extraction->state() != QProcess::NotRunning;
    const bool succeeded = !still_running && m_extraction->exitStatus() == QProcess::NormalExit
        && m_extraction->exitCode() == 0;
    kill_process(std::move(m_extraction));
    const QString frame = std::exchange(m_extraction_frame, QString());

    if (succeeded && QFileInfo::exists(frame)) {
        load_frame(frame);
    } else {
        // Whatever a failed or killed run left would otherwise be taken for a finished frame.
        QFile::remove(frame);
    }
    if (const auto pending = std::exchange(m_pending_time, std::nullopt))
        extract_frame_async(*pending);
}

void ExportPreviewWindow::load_frame(const QString& path)
{
    try {
        const QPixmap pixmap(path);
        if (pixmap.isNull())
            return;
        preview_label->setPreviewPixmap(pixmap);
        preview_label->setStyleSheet(black_background);
        emit frame_shown();
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cargando frame: ") + error_text(e));
    }
}

void ExportPreviewWindow::on_cancel()
{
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
    for (QTimer* timer : {preview_timer, m_initial_frame_timer, m_frame_check_timer, m_spacing_timer}) {
        if (timer)
            timer->stop();
    }
    m_pending_time.reset();
    if (m_extraction)
        kill_process(std::move(m_extraction));
    if (temp_frame_dir) {
        const QString path = temp_frame_dir->path();
        if (!temp_frame_dir->remove())
            get_logger().debug(QStringLiteral("Error limpiando frames temporales: no se pudo borrar ") + path);
        temp_frame_dir.reset();
    }
    m_released = true;
}

void ExportPreviewWindow::done(int result)
{
    _release_resources();
    QDialog::done(result);
}

void ExportPreviewWindow::closeEvent(QCloseEvent* event)
{
    _release_resources();
    QDialog::closeEvent(event);
}
