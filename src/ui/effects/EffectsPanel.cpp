/*
 * Builds the effects panel, which shows a preview label above one EffectControl per effect name,
 * and keeps the preview frame in step with the video path, player position and filter graph it is
 * given. A timer runs only while the panel is visible and calls update_preview, which asks the
 * FrameExtractor for a frame once the position has moved at least preview_threshold_seconds from
 * the last request. The extractor's frame_ready signal leads to show_frame, and frame_failed leads
 * to a log line. A last preview time of -1 means the next tick must make a frame; set_video_info,
 * set_filtergraph and hideEvent set it after cancelling work in flight. Any control edit is
 * re-emitted as the whole effect list.
 */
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
#include <QTimer>
#include <QVBoxLayout>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/base/NumberFormat.h"
#include "ui/effects/EffectControl.h"

namespace {

// This order fixes the order of the controls in the layout, and so the order of the records that
// effects() returns and that effects_changed carries.
const char* const EFFECT_NAMES[] = {"sharpen", "denoise", "deband", "color", "lut3d"};

QString no_video_text()
{
    return QStringLiteral("Sin video cargado");
}

} // namespace

EffectsPanel::EffectsPanel(QWidget* parent) : EffectsPanel(Timing{}, parent) {}

EffectsPanel::EffectsPanel(const Timing& timing, QWidget* parent)
    : QWidget(parent), m_timing(timing), m_temp_frame_dir(QString::fromLatin1(temporaries::effects_preview_prefix))
{
    // Registering both record types lets them travel through queued signal connections and
    // QVariant, and effects_changed carries the vector type.
    qRegisterMetaType<EffectSettings>();
    qRegisterMetaType<std::vector<EffectSettings>>();

    // A folder that could not be made is only logged here and construction goes on, so every later
    // make_frame logs an error instead of producing a frame.
    if (!m_temp_frame_dir.isValid())
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ") + m_temp_frame_dir.errorString());

    build_ui();

    FrameExtractor::Options options;
    options.timeout_ms = m_timing.frame_timeout_ms;
    m_extractor = new FrameExtractor(options, this);
    // The time argument of frame_ready is dropped because show_frame needs only the path.
    connect(m_extractor, &FrameExtractor::frame_ready, this, [this](const QString& path, double) { show_frame(path); });
    connect(m_extractor, &FrameExtractor::frame_failed, this, &EffectsPanel::on_frame_failed);

    // The timer is created stopped and only showEvent starts it, so a panel that is never shown
    // never runs an extraction.
    m_preview_timer = new QTimer(this);
    m_preview_timer->setInterval(m_timing.preview_interval_ms);
    connect(m_preview_timer, &QTimer::timeout, this, &EffectsPanel::update_preview);
    // Started when the panel shows.
}

void EffectsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This guards against starting twice; only the first show of a hidden panel runs
    // update_preview at once instead of waiting a full interval.
    if (m_preview_timer->isActive())
        return;
    m_preview_timer->start();
    update_preview();
}

void EffectsPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nobody sees the preview: no ffmpeg runs for it. The frame given up is made again when the
    // panel shows, wherever the player is then.
    m_preview_timer->stop();
    // The last time is reset only when a request was given up. After a finished frame the time
    // stays, so showing again within the threshold keeps the picture already on the label and asks
    // for nothing.
    if (m_extractor && m_extractor->busy()) {
        m_extractor->cancel();
        m_last_preview_time = -1.0;
    }
}

EffectsPanel::~EffectsPanel()
{
    m_preview_timer->stop();
    // Nothing started here may outlive the panel: the extractor ends its ffmpeg first, then the
    // folder goes with its frames.
    delete m_extractor;
    m_extractor = nullptr;
    // Removal is tried only for a folder that was made, and a failure is logged without stopping
    // the destructor.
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
    // Scaled contents stay off because show_frame scales the pixmap itself and keeps its aspect
    // ratio.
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
        // Every control reports through on_effect_changed, which emits the full list rather than
        // the one record that changed.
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
        // Searching from the back finds the last match, so with two "color" records the later one
        // is loaded.
        const auto last = std::find_if(effects.rbegin(), effects.rend(), same_name);
        if (last != effects.rend()) {
            control->set_settings(*last);
        } else {
            // The reset record has only its name set, not initial_settings, so no parameters are
            // present and the control's sliders stay where they are.
            EffectSettings empty;
            empty.name = control->effect_name();
            control->set_settings(empty);
        }
    }
}

void EffectsPanel::set_video_info(const std::optional<QString>& video_path, double position)
{
    // The position is stored even without a video, so it is ready when one arrives.
    m_current_position = position;
    if (!video_path || video_path->isEmpty() || !QFileInfo::exists(*video_path)) {
        // Work is cancelled only when a video had been set, since only then can a request be
        // running.
        if (m_video_path)
            m_extractor->cancel();
        m_video_path.reset();
        m_last_preview_time = -1.0;
        show_no_video();
        return;
    }
    // When the path is the same and only the position is new, the last time is kept, so the next
    // tick makes a frame only if the position moved at least one threshold.
    if (m_video_path != video_path) {
        // Another video: what was on its way belongs to the old one, and the first tick makes a
        // frame wherever the new one stands.
        m_extractor->cancel();
        m_last_preview_time = -1.0;
        m_video_path = video_path;
    }
}

void EffectsPanel::set_filtergraph(const std::optional<QString>& filtergraph)
{
    const QString graph = filtergraph.value_or(QString());
    // Empty and absent count as the same. An empty graph while none is stored, or the same text as
    // stored, changes nothing and leaves a running request alone.
    if (graph.isEmpty() ? !m_filtergraph : m_filtergraph == graph)
        return;
    // Empty is stored as nullopt so that the comparison above and the request see a single form of
    // no graph.
    m_filtergraph = graph.isEmpty() ? std::nullopt : std::optional<QString>(graph);
    // Frames made with the old graph no longer show the project; make one afresh at the next tick.
    m_extractor->cancel();
    m_last_preview_time = -1.0;
}

QString EffectsPanel::frame_file_name(double time)
{
    // The time is truncated, not rounded: 12.37 s gives 123.69… tenths, truncated to 123, so
    // "preview_123.jpg". Any two times within the same tenth share a file.
    const auto tenths = static_cast<qint64>(std::trunc(time * 10.0));
    return QStringLiteral("preview_%1.jpg").arg(tenths);
}

void EffectsPanel::show_no_video()
{
    // clear() drops the pixmap, so make_frame later finds no picture and can show its loading
    // text.
    m_preview_label->clear();
    m_preview_label->setText(no_video_text());
    m_shown_frame.clear();
}

void EffectsPanel::update_preview()
{
    // Existence is checked again on every tick, so requests stop once the file disappears after
    // set_video_info, and the last picture stays.
    if (!m_video_path || !QFileInfo::exists(*m_video_path))
        return;
    // After a reset to -1 any position of 0 or more passes. Otherwise, with last 10.0 and now
    // 10.6, the 0.6 s gap is under 1.0 and no frame is asked for.
    if (std::abs(m_current_position - m_last_preview_time) < preview_threshold_seconds)
        return;
    // The time is recorded before the request, so a failed or timed-out frame is not asked for
    // again until the position moves or a reset sets -1.
    m_last_preview_time = m_current_position;
    make_frame(m_current_position);
}

void EffectsPanel::make_frame(double time)
{
    try {
        // Throwing sends a missing folder to the same log line as any other request error.
        if (!m_temp_frame_dir.isValid())
            throw RuntimeError(QStringLiteral("no hay carpeta temporal: ") + m_temp_frame_dir.errorString());
        const QString frame_path = QDir(m_temp_frame_dir.path()).filePath(frame_file_name(time));
        const FrameExtractor::Request request{*m_video_path, time, m_filtergraph, frame_path};
        // A frame that is there already is shown from inside the request.
        const bool cached = m_extractor->request(request) == FrameExtractor::Outcome::cached;
        // An existing picture stays while the new one is made.
        if (!cached && m_preview_label->pixmap().isNull())
            m_preview_label->setText(QStringLiteral("Cargando preview..."));
    } catch (const std::exception& e) {
        // Errors end here so that a timer tick never throws into Qt's event loop.
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ") + error_text(e));
    }
}

void EffectsPanel::on_frame_failed(
    const QString& /*output_path*/, double time, FrameExtractor::Failure failure, const QString& detail)
{
    // The failing path is unused: a timeout logs only its time, and any other failure logs the
    // extractor's detail.
    if (failure == FrameExtractor::Failure::timed_out)
        get_logger().debug(QStringLiteral("Timeout cargando frame en tiempo ") + format_number(time));
    else
        get_logger().debug(QStringLiteral("Error extrayendo frame de preview: ") + detail);
}

void EffectsPanel::show_frame(const QString& frame_path)
{
    try {
        // The existence check logs a clearer reason for a missing file than a null pixmap would
        // give.
        if (!QFileInfo::exists(frame_path))
            throw FileNotFoundError(QStringLiteral("no existe ") + frame_path);
        const QPixmap pixmap(frame_path);
        if (pixmap.isNull())
            throw ValueError(QStringLiteral("imagen no válida: ") + frame_path);
        // The frame is scaled to the label's size at this moment with its aspect ratio kept, and a
        // later resize does not scale it again.
        const QPixmap scaled = pixmap.scaled(m_preview_label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_preview_label->clear();
        m_preview_label->setPixmap(scaled);
        m_preview_label->setAlignment(Qt::AlignCenter);
        // The path is recorded only on success, so a failure leaves the previous picture and path
        // in place.
        m_shown_frame = frame_path;
    } catch (const std::exception& e) {
        get_logger().debug(QStringLiteral("Error cargando frame de preview: ") + error_text(e));
    }
}
