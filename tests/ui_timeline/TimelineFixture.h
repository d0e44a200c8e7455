/*
 * Helpers for Google Test cases on the timeline widget. PrintTo makes failed QString comparisons
 * print quoted text, and the two key tables become a Translator through table_translator.
 * ShownTimeline owns a TimelineWidget and prepares it in a fixed order: resize, show, wait until
 * exposed, set the duration, then flush events. Its time-to-pixel helpers read the area's current
 * size on each call, so they follow any later resize.
 */
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QTest>

#include "ui/timeline/TimelineArea.h"
#include "ui/timeline/TimelineWidget.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace timeline_test {

// The Spanish texts of the keys the timeline looks up.
inline QHash<QString, QString> spanish_texts()
{
    // The Spanish table also carries the three timeline_alert_* keys. The English table has none
    // of them, so with table_translator an English lookup of those keys returns the key itself.
    return {
        {QStringLiteral("timeline_create_clip"), QStringLiteral("Crear clip")},
        {QStringLiteral("timeline_create_clip_tooltip"), QStringLiteral("Crear una selección tipo clip")},
        {QStringLiteral("timeline_crop"), QStringLiteral("Crop")},
        {QStringLiteral("timeline_crop_tooltip"), QStringLiteral("Recortar (Crop) - Abre el editor de recorte")},
        {QStringLiteral("timeline_apply_clips"), QStringLiteral("Aplicar clips")},
        {QStringLiteral("timeline_cancel"), QStringLiteral("Cancelar")},
        {QStringLiteral("timeline_zoom_out"), QStringLiteral("Alejar zoom (Ctrl + Scroll)")},
        {QStringLiteral("timeline_zoom_reset"), QStringLiteral("Restablecer zoom")},
        {QStringLiteral("timeline_zoom_in"), QStringLiteral("Acercar zoom (Ctrl + Scroll)")},
        {QStringLiteral("timeline_delete_clip"), QStringLiteral("Eliminar clip")},
        {QStringLiteral("timeline_alert_protected_area"),
            QStringLiteral("No se puede crear un clip dentro del área protegida de otro clip.")},
        {QStringLiteral("timeline_alert_no_space"),
            QStringLiteral("No hay suficiente espacio libre para crear un clip sin invadir otro.")},
        {QStringLiteral("timeline_alert_clip_overlap"),
            QStringLiteral("No se puede crear un clip sobre el tiempo que ya ocupa otro clip.")},
        {QStringLiteral("timeline_cut_start"), QStringLiteral("INICIO")},
        {QStringLiteral("timeline_cut_end"), QStringLiteral("FIN")},
        {QStringLiteral("timeline_cut_duration"), QStringLiteral("DURACION")},
    };
}

inline QHash<QString, QString> english_texts()
{
    return {
        {QStringLiteral("timeline_create_clip"), QStringLiteral("Create clip")},
        {QStringLiteral("timeline_create_clip_tooltip"), QStringLiteral("Create a clip-style selection")},
        {QStringLiteral("timeline_crop"), QStringLiteral("Crop")},
        {QStringLiteral("timeline_crop_tooltip"), QStringLiteral("Crop - Open the crop editor")},
        {QStringLiteral("timeline_apply_clips"), QStringLiteral("Apply clips")},
        {QStringLiteral("timeline_cancel"), QStringLiteral("Cancel")},
        {QStringLiteral("timeline_zoom_out"), QStringLiteral("Zoom out (Ctrl + Scroll)")},
        {QStringLiteral("timeline_zoom_reset"), QStringLiteral("Reset zoom")},
        {QStringLiteral("timeline_zoom_in"), QStringLiteral("Zoom in (Ctrl + Scroll)")},
        {QStringLiteral("timeline_delete_clip"), QStringLiteral("Delete clip")},
        {QStringLiteral("timeline_cut_start"), QStringLiteral("START")},
        {QStringLiteral("timeline_cut_end"), QStringLiteral("END")},
        {QStringLiteral("timeline_cut_duration"), QStringLiteral("DURATION")},
    };
}

// A translator over a table; an unknown key comes back as itself.
inline Translator table_translator(QHash<QString, QString> table)
{
    // The table moves into the lambda, so each translator keeps its own copy. The QVariantMap
    // argument is ignored, so no placeholder in a text is ever filled in.
    return [table = std::move(table)](const QString& key, const QVariantMap&) { return table.value(key, key); };
}

// A shown timeline of a known size, its drawing area laid out.
struct ShownTimeline {
    // Built before the constructor body runs, so the constructor can resize and show it at once.
    std::unique_ptr<TimelineWidget> widget = std::make_unique<TimelineWidget>();

    explicit ShownTimeline(double duration = 100.0, QSize size = QSize(1000, 220))
    {
        widget->resize(size);
        widget->show();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a constructor; a
        // window that never shows fails the test but setup still goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        // The duration is set only after the window is exposed, so the area already has its
        // laid-out width when the timeline reads it.
        widget->set_duration(duration);
        // Runs the events queued by show and set_duration, so the area's geometry is current
        // before a test reads it.
        QApplication::processEvents();
    }
    TimelineWidget& t() { return *widget; }
    TimelineArea* area() { return widget->timeline_area(); }
    int area_width() { return widget->timeline_area()->width(); }
    // Built anew on each call from the area's present width, so a mapper taken before a resize is
    // stale.
    timeline_math::TimeMapper mapper() { return widget->time_mapper(area_width()); }
    // Pixel point of a time, in the middle of the track.
    QPoint at(double time, int dx = 0)
    {
        // The x is rounded to the nearest pixel and then shifted by dx. The y is a third of the
        // area's height (50 for a 150-pixel area), a point on the track away from the bottom edge.
        return QPoint(int(std::lround(mapper().x_of(time))) + dx, area()->height() / 3);
    }
};

inline std::vector<Clip> clips(std::initializer_list<Clip> list)
{
    return std::vector<Clip>(list);
}

} // namespace timeline_test
