#include "ui/effects/EffectsPanel.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMetaType>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include "core/media/commands/FrameCommands.h"
#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "ui/effects/EffectControl.h"

namespace {

const char* const EFFECT_NAMES[] = {"sharpen", "denoise", "deband", "color", "lut3d"};

QString no_video_text()
{
    return QStringLiteral("Sin video cargado");
}

} // namespace

// One frame extraction: its ffmpeg and the single-shot timer that looks for its file.
struct EffectsPanel::FrameRequest {
    quint64 id = 0;
    double time = 0.0;
    QString frame_path;
    QString source_key;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<QTimer> poll_timer;
    int looks = 0;
    // Killed or superseded: waited for until it has ended, never shown.
    bool abandoned = false;

    bool running() const { return process && process->state() != QProcess::NotRunning; }

    void abandon()
    {
        abandoned = true;
        if (running())
            process->kill();
    }
};

EffectsPanel::EffectsPanel(QWidget* parent)
    : QWidget(parent),
      m_temp_frame_dir(QString::fromLatin1(temporaries::effects_preview_prefix)),
      m_process_starter(&FFmpeg::popen_command)
{
    qRegisterMetaType<EffectSettings>();
    qRegisterMetaType<std::vector<EffectSettings>>();

    if (!m_temp_frame_dir.isValid())
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ") + m_temp_frame_dir.errorString());

    build_ui();

    m_preview_timer = new QTimer(this);
    connect(m_preview_timer, &QTimer::timeout, this, &EffectsPanel::update_preview);
    m_preview_timer->start(preview_interval_ms);
}

EffectsPanel::~EffectsPanel()
{
    m_preview_timer->stop();
    // Nothing started here may outlive the panel: stop the looks, end every ffmpeg (killed, so
    // the wait is only for the system to report its end), then the folder goes with its frames.
    for (const auto& request : m_requests) {
        request->poll_timer->stop();
        if (request->running()) {
            request->process->kill();
            request->process->waitForFinished(FFmpeg::terminate_grace_ms);
        }
    }
    m_requests.clear();
    if (m_temp_frame_dir.isValid() && !m_temp_frame_dir.remove())
        get_logger().debug(QStringLiteral("No se pudo borrar la carpeta de preview: ") + m_temp_frame_dir.path());
}

void EffectsPanel::build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Vista previa (frame actual)"), this);
    title->setObjectName(QStringLiteral("preview_title_label"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11px;"));
    layout->addWidget(title);

    m_preview_label = new QLabel(no_video_text(), this);
    m_preview_label->setObjectName(QStringLiteral("preview_label"));
    m_preview_label->setAlignment(Qt::AlignCenter);
    m_preview_label->setMinimumHeight(200);
    m_preview_label->setMaximumHeight(300);
    m_preview_label->setScaledContents(false);
    m_preview_label->setStyleSheet(QStringLiteral("QLabel {\n"
                                                  "    background-color: #000000;\n"
                                                  "    border: 1px solid #404040;\n"
                                                  "    border-radius: 4px;\n"
                                                  "}"));
    layout->addWidget(m_preview_label);

    auto* info = new QLabel(QStringLiteral("Los efectos se aplican al exportar el video."), this);
    info->setObjectName(QStringLiteral("info_label"));
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("QLabel {\n"
                                       "    background-color: #2d2d2d;\n"
                                       "    color: #ffffff;\n"
                                       "    padding: 10px;\n"
                                       "    border-radius: 4px;\n"
                                       "    border: 1px solid #404040;\n"
                                       "}"));
    layout->addWidget(info);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setStyleSheet(QStringLiteral("background-color: #404040;"));
    layout->addWidget(separator);

    for (const char* name : EFFECT_NAMES) {
        auto* control = new EffectControl(QLatin1String(name), this);
        connect(control, &EffectControl::emit_changed, this, &EffectsPanel::on_effect_changed);
        layout->addWidget(control);
        m_effect_controls.push_back(control);
    }
    layout->addStretch();
}

std::vector<EffectSettings> EffectsPanel::effects() const
{
    std::vector<EffectSettings> list;
    list.reserve(m_effect_controls.size());
    for (const EffectControl* control : m_effect_controls)
        list.push_back(control->get_settings());
    return list;
}

void EffectsPanel::on_effect_changed()
{
    emit effects_changed(effects());
}

void EffectsPanel::set_effects(const std::vector<EffectSettings>& effects)
{
    for (EffectControl* control : m_effect_controls) {
        // Names compare as the filter builder compares them, without regard to case.
        const auto same_name = [control](const EffectSettings& e) {
            return e.name.compare(control->effect_name(), Qt::CaseInsensitive) == 0;
        };
        const auto last = std::find_if(effects.rbegin(), effects.rend(), same_name);
        if (last != effects.rend()) {
            control->set_settings(*last);
        } else {
            EffectSettings empty;
            empty.name = control->effect_name();
            control->set_settings(empty);
        }
    }
}

void EffectsPanel::set_video_info(const std::optional<QString>& video_path, double position)
{
    m_current_position = position;
    if (!video_path || video_path->isEmpty() || !QFileInfo::exists(*video_path)) {
        if (m_video_path)
            abandon_requests();
        m_video_path.reset();
        m_last_preview_time = -1.0;
        show_no_video();
        return;
    }
    if (m_video_path != video_path) {
        // Another video: what was on its way belongs to the old one, and the first tick makes a
        // frame wherever the new one stands.
        abandon_requests();
        m_last_preview_time = -1.0;
        m_video_path = video_path;
    }
}

void EffectsPanel::set_filtergraph(const std::optional<QString>& filtergraph)
{
    const QString graph = filtergraph.value_or(QString());
    if (graph.isEmpty() ? !m_filtergraph : m_filtergraph == graph)
        return;
    m_filtergraph = graph.isEmpty() ? std::nullopt : std::optional<QString>(graph);
    // Frames made with the old graph no longer show the project; make one afresh at the next tick.
    abandon_requests();
    m_last_preview_time = -1.0;
}

void EffectsPanel::set_process_starter(ProcessStarter starter)
{
    m_process_starter = starter ? std::move(starter) : ProcessStarter(&FFmpeg::popen_command);
}

QString EffectsPanel::frame_file_name(double time)
{
    const auto tenths = static_cast<qint64>(std::trunc(time * 10.0));
    return QStringLiteral("preview_%1.jpg").arg(tenths);
}

QString EffectsPanel::current_source_key() const
{
    if (!m_video_path)
        return QString();
    const QFileInfo video(*m_video_path);
    // A destructive cut or crop replaces the file under the same name: size and time tell.
    return QStringList{video.absoluteFilePath(), QString::number(video.size()),
        QString::number(video.lastModified().toMSecsSinceEpoch()), m_filtergraph.value_or(QString())}
        .join(QLatin1Char('\n'));
}

void EffectsPanel::show_no_video()
{
    m_preview_label->clear();
    m_preview_label->setText(no_video_text());
    m_shown_frame.clear();
}

void EffectsPanel::update_preview()
{
    if (!m_video_path || !QFileInfo::exists(*m_video_path))
        return;
    if (std::abs(m_current_position - m_last_preview_time) < preview_threshold_seconds)
        return;
    m_last_preview_time = m_current_position;
    make_frame(m_current_position);
}

void EffectsPanel::make_frame(double time)
{
    try {
        if (!m_temp_frame_dir.isValid())
            throw RuntimeError(QStringLiteral("no hay carpeta temporal: ") + m_temp_frame_dir.errorString());
        const QString frame_path = QDir(m_temp_frame_dir.path()).filePath(frame_file_name(time));
        const QString source_key = current_source_key();

        const auto cached = m_frame_sources.find(frame_path);
        if (cached != m_frame_sources.end() && cached->second == source_key && QFileInfo::exists(frame_path)) {
            show_frame(frame_path);
            return;
        }
        for (const auto& request : m_requests) {
            if (request->abandoned || request->frame_path != frame_path)
                continue;
            // Already on its way for this very source: it shows itself when done.
            if (request->source_key == source_key)
                return;
            request->abandon();
        }
        // The file is about to be rewritten.
        m_frame_sources.erase(frame_path);

        if (m_preview_label->pixmap().isNull())
            m_preview_label->setText(QStringLiteral("Cargando preview..."));

        const QStringList cmd = FrameCommands::still_frame({.input_path = *m_video_path,
            .output_path = frame_path,
            .time = time,
            .filtergraph = m_filtergraph.value_or(QString())});

        ProcessOptions options;
        options.discard_stdout = true;
        options.discard_stderr = true;
        std::unique_ptr<QProcess> process = m_process_starter(cmd, options);
        if (!process)
            throw RuntimeError(QStringLiteral("no se pudo iniciar ffmpeg"));

        auto request = std::make_unique<FrameRequest>();
        request->id = m_next_request_id++;
        request->time = time;
        request->frame_path = frame_path;
        request->source_key = source_key;
        request->process = std::move(process);
        request->poll_timer = std::make_unique<QTimer>();
        request->poll_timer->setSingleShot(true);
        request->poll_timer->setInterval(frame_poll_ms);
        const quint64 id = request->id;
        connect(request->poll_timer.get(), &QTimer::timeout, this, [this, id] { look_for_frame(id); });
        request->poll_timer->start();
        m_requests.push_back(std::move(request));
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ") + error_text(e));
    }
}

void EffectsPanel::look_for_frame(quint64 request_id)
{
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
        [request_id](const auto& request) { return request->id == request_id; });
    if (found == m_requests.end())
        return;
    FrameRequest& request = **found;
    ++request.looks;
    if (!request.running()) {
        finish_request(request_id);
        return;
    }
    // The frame file counts only once ffmpeg has ended: before that it may be half written.
    if (!request.abandoned && request.looks >= frame_looks) {
        get_logger().debug(QStringLiteral("Timeout cargando frame en tiempo ") + format_number(request.time));
        request.abandon();
    }
    request.poll_timer->start();
}

void EffectsPanel::finish_request(quint64 request_id)
{
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
        [request_id](const auto& request) { return request->id == request_id; });
    if (found == m_requests.end())
        return;
    const std::unique_ptr<FrameRequest> request = std::move(*found);
    m_requests.erase(found);
    if (request->abandoned)
        return;

    const QProcess& process = *request->process;
    const bool made = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                      && QFileInfo::exists(request->frame_path);
    if (!made) {
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ffmpeg terminó sin escribir %1 (código %2)")
                               .arg(QFileInfo(request->frame_path).fileName())
                               .arg(process.exitCode()));
        return;
    }
    m_frame_sources[request->frame_path] = request->source_key;
    if (request->source_key == current_source_key())
        show_frame(request->frame_path);
}

void EffectsPanel::abandon_requests()
{
    for (const auto& request : m_requests)
        request->abandon();
}

void EffectsPanel::show_frame(const QString& frame_path)
{
    try {
        if (!QFileInfo::exists(frame_path))
            throw FileNotFoundError(QStringLiteral("no existe ") + frame_path);
        const QPixmap pixmap(frame_path);
        if (pixmap.isNull())
            throw ValueError(QStringLiteral("imagen no válida: ") + frame_path);
        const QPixmap scaled = pixmap.scaled(m_preview_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_preview_label->clear();
        m_preview_label->setPixmap(scaled);
        m_preview_label->setAlignment(Qt::AlignCenter);
        m_shown_frame = frame_path;
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cargando frame de preview: ") + error_text(e));
    }
}
