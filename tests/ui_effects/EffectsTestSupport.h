#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <signal.h>
#include <sys/types.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "core/model/EditGraph.h"
#include "core/media/FFmpeg.h"
#include "core/base/Logger.h"
#include "ui/effects/EffectControl.h"
#include "ui/effects/EffectsPanel.h"

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const EffectSettings& e, std::ostream* out)
{
    *out << "{" << e.name.toStdString() << ", " << (e.enabled ? "on" : "off") << ", " << e.params.dump() << "}";
}

namespace effects_test {

using json = nlohmann::ordered_json;

// The panel's preview logs at debug level; the logger is configured once per process.
inline void debug_logging()
{
    Logger::instance().setup(QString(), Log::Level::Debug);
}

// Runs the event loop until `done` holds or `timeout_ms` passes; returns whether it holds.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Clicks a check box on its indicator, as a user does (a box stretched across a layout only
// reacts to clicks on its indicator and text).
inline void click_check(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

inline QSlider* slider_of(const QWidget* control, const char* object_name)
{
    return control->findChild<QSlider*>(QLatin1String(object_name));
}

inline EffectControl* control_of(const EffectsPanel& panel, const char* effect_name)
{
    return panel.findChild<EffectControl*>(QLatin1String(effect_name));
}

inline EffectSettings record(const char* name, bool enabled, json params = json::object())
{
    EffectSettings e;
    e.name = QLatin1String(name);
    e.enabled = enabled;
    e.params = std::move(params);
    return e;
}

// Records every frame extraction the panel starts, and runs it for real or runs a replacement
// command in its place (for hangs and failures).
struct StartRecorder {
    std::vector<QStringList> commands;
    std::vector<qint64> pids;
    // The command that runs in place of the one asked for; none: the one asked for.
    std::function<QStringList(const QStringList&)> replace;

    void attach(EffectsPanel& panel) { attach(panel.frame_extractor()); }
    void attach(FrameExtractor& extractor)
    {
        extractor.set_command_builder([this](const FrameExtractor::Request& request) {
            const QStringList cmd = FrameExtractor::frame_command(request);
            commands.push_back(cmd);
            return replace ? replace(cmd) : cmd;
        });
        QObject::connect(&extractor, &FrameExtractor::started, &extractor, [this](qint64 pid) { pids.push_back(pid); });
    }
    int count() const { return static_cast<int>(commands.size()); }
};

// A child that runs far longer than any frame extraction.
inline QStringList sleeper_command(const QStringList&)
{
    return {QStringLiteral("sleep"), QStringLiteral("60")};
}

// Whether a process id still names a live (or unreaped) process.
inline bool process_alive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace effects_test
