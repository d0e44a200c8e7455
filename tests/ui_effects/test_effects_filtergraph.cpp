/*
 * Checks end to end that the filter graph built from the effects panel's records changes a real
 * preview frame. The test shows an unfiltered frame, then switches every effect on through the
 * panel's controls, choosing a generated inverting LUT through a Prompter. It takes the record
 * list from the last effects_changed emission and builds the ffmpeg filter graph from it in an
 * EditGraph. It gives that graph back to the panel and compares the new frame with the first. The
 * prompter and the temporary LUT folder must stay alive until the load button has been clicked.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "EffectsTestSupport.h"
#include "TestSupport.h"
#include "ui/shell/Prompter.h"

using namespace effects_test;

namespace {

// A 2x2x2 LUT that inverts every colour.
QString write_inverting_lut(const QString& folder)
{
    // The file name contains a space, so the path is carried through the graph to the lut3d filter
    // with that space in it.
    const QString path = QDir(folder).filePath(QStringLiteral("invertir colores.cube"));
    QFile file(path);
    // Gives an empty path on failure; the caller asserts that it is not empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QByteArray text = "LUT_3D_SIZE 2\n";
    // In .cube order red varies fastest, then green, then blue. Each entry is the opposite corner
    // (1 - r, 1 - g, 1 - b), so black becomes white.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(1 - r) + ' ' + QByteArray::number(1 - g) + ' ' + QByteArray::number(1 - b) + '\n';
    file.write(text);
    return path;
}

class ChooseFile final : public Prompter {
public:
    // Installs itself when built and clears itself when destroyed. It answers every request with
    // the LUT path.
    explicit ChooseFile(QString path) : m_path(std::move(path)) { set_prompter(this); }
    ~ChooseFile() override { set_prompter(nullptr); }
    QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return m_path; }

private:
    QString m_path;
};

// Mean absolute difference per channel, 0 to 255.
double mean_difference(const QImage& a, const QImage& b)
{
    // Both images are converted so that pixel() gives comparable RGB values, whatever format each
    // was loaded in.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Images of different sizes count as the largest possible difference.
    if (x.size() != y.size())
        return 255.0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The sum covers three channels per pixel. Inverting a value v moves it by |2v - 255|, so
    // black and white pixels move by 255 and mid-grey ones barely move.
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

TEST(EffectsPanelFilterGraph, EveryEffectOnChangesThePreviewFrame)
{
    debug_logging();
    testsupport::ClipOptions options;
    options.width = 160;
    options.height = 120;
    options.audio = false;
    const QString video = testsupport::clip(options);
    ASSERT_FALSE(video.isEmpty());
    QTemporaryDir luts;
    const QString lut = write_inverting_lut(luts.path());
    ASSERT_FALSE(lut.isEmpty());
    ChooseFile prompts(lut);
    testsupport::LogCapture log;

    EffectsPanel panel;
    panel.resize(400, 1200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    StartRecorder starts;
    starts.attach(panel);
    QSignalSpy changed(&panel, &EffectsPanel::effects_changed);

    // The unfiltered frame first.
    panel.set_video_info(video, 2.0);
    panel.update_preview();
    // Waits until a frame is on screen and no extraction is still running.
    ASSERT_TRUE(wait_until([&] { return !panel.shown_frame().isEmpty() && panel.pending_frames() == 0; }));
    const QImage plain(panel.shown_frame());
    ASSERT_FALSE(plain.isNull());

    // Every effect on, each with a slider moved (or its LUT chosen).
    for (EffectControl* control : panel.effect_controls())
        click_check(control->enable_check());
    // Every slider is moved after enabling, so each record carries its parameters and companions.
    slider_of(control_of(panel, "sharpen"), "amount_slider")->setValue(180);
    slider_of(control_of(panel, "denoise"), "spatial_slider")->setValue(60);
    slider_of(control_of(panel, "deband"), "threshold_slider")->setValue(50);
    slider_of(control_of(panel, "color"), "brightness_slider")->setValue(10);
    slider_of(control_of(panel, "color"), "saturation_slider")->setValue(160);
    slider_of(control_of(panel, "color"), "red_slider")->setValue(30);
    slider_of(control_of(panel, "color"), "white_slider")->setValue(90);
    // The click asks ChooseFile, which answers with the inverting LUT's path.
    QTest::mouseClick(control_of(panel, "lut3d")->load_btn(), Qt::LeftButton);
    ASSERT_FALSE(changed.isEmpty());

    // What the main window does with the list: into the edit graph, out as the preview's graph.
    EditGraph graph;
    graph.input_path = video;
    // The first argument of the latest emission is the full five-record list.
    graph.effects = changed.last().at(0).value<std::vector<EffectSettings>>();
    ASSERT_EQ(graph.effects, panel.effects());
    // The graph is built for the clip's own size.
    const QString filtergraph = graph.build_ffmpeg_filtergraph(options.width, options.height);
    for (const char* filter : {"unsharp=", "hqdn3d=", "deband=", "eq=", "colorbalance=", "curves=", "lut3d="})
        EXPECT_TRUE(filtergraph.contains(QLatin1String(filter))) << filter << " in " << filtergraph.toStdString();

    panel.set_filtergraph(filtergraph);
    panel.update_preview();
    // Two extractions: the plain frame and the filtered one. The filtered one is made at the same
    // position because the graph changed.
    ASSERT_EQ(starts.count(), 2);
    ASSERT_TRUE(wait_until([&] { return panel.pending_frames() == 0; }));
    // These are the panel's log lines for a failed extraction or a frame that would not load.
    EXPECT_FALSE(log.contains(QStringLiteral("Error extrayendo frame de preview")));
    EXPECT_FALSE(log.contains(QStringLiteral("Error cargando frame de preview")));
    const QImage filtered(panel.shown_frame());
    ASSERT_FALSE(filtered.isNull());
    // The inverting LUT alone moves most pixels far.
    EXPECT_GT(mean_difference(plain, filtered), 40.0);
}
