// The opt-in geometry lines that let scripts outside the process find and click child widgets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/shell/GeometryDump.h"

namespace {

// Upper bound in milliseconds for each QTRY wait on the dump's output.
constexpr int WAIT_MS = 5000;

class GeometryDumpTest : public ::testing::Test {
protected:
    // The dump's sink appends every printed line to lines, so the tests read its output without
    // capturing stdout; lines is declared before dump, so the list exists before the dump is built
    // and outlives it.
    GeometryDumpTest() : dump([this](const QByteArray& line) { lines.append(line); })
    {
        // latest() picks this window's description by this title, skipping any other window the
        // dump prints.
        window.setWindowTitle(QStringLiteral("Probe window"));
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Create clip"), &window);
        // The object name lets widget_with find the button through the "name" key.
        button->setObjectName(QStringLiteral("primaryButton"));
        // Markup in the label lets the test check that rich text is reported without its tags.
        label = new QLabel(QStringLiteral("Se conservarán <b>2</b> clips"), &window);
        label->setTextFormat(Qt::RichText);
        list = new QListWidget(&window);
        // The first item holds a newline, which must come through unchanged in the "items" array.
        list->addItems({QStringLiteral("holiday\nCreated: 2025-01-31T14:05:09"), QStringLiteral("other")});
        // A current row and index other than 0 make the "current" and "index" checks meaningful.
        list->setCurrentRow(1);
        combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("Original"), QStringLiteral("16:9"), QStringLiteral("1:1")});
        combo->setCurrentIndex(2);
        // Laid out like the others but hidden, so its absence from the description shows that
        // hidden widgets are left out.
        hidden = new QPushButton(QStringLiteral("Hidden"), &window);
        hidden->hide();
        for (QWidget* widget : {static_cast<QWidget*>(button), static_cast<QWidget*>(label),
                 static_cast<QWidget*>(list), static_cast<QWidget*>(combo), static_cast<QWidget*>(hidden)})
            layout->addWidget(widget);
        // Placing the window away from the screen origin makes the screen coordinates differ from
        // window-local ones.
        window.move(40, 30);
        window.resize(400, 300);
    }

    // The newest description printed for the window, or an empty object.
    QJsonObject latest() const
    {
        // Walks from the newest line back, so the first description of the probe window found is
        // the latest one.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            // A line without the prefix is reported as a failure, but the search still goes on to
            // older lines.
            EXPECT_TRUE(it->startsWith("TAVELLO_GEOMETRY {")) << it->constData();
            // sizeof counts the terminating null, so 17 characters are skipped: the 16-character
            // tag plus the space after it, leaving the JSON that starts at "{". Text that does not
            // parse gives an empty object, whose title never matches.
            const QJsonObject entry = QJsonDocument::fromJson(it->mid(int(sizeof("TAVELLO_GEOMETRY")))).object();
            if (entry.value(QStringLiteral("title")).toString() == QLatin1String("Probe window"))
                return entry;
        }
        // Empty when no line describes the probe window yet; the tests poll on isEmpty().
        return {};
    }

    // Returns the first entry of "widgets" whose string under key equals value, or an empty object
    // when none matches.
    static QJsonObject widget_with(const QJsonObject& window, const QString& key, const QString& value)
    {
        for (const QJsonValue& entry : window.value(QStringLiteral("widgets")).toArray())
            if (entry.toObject().value(key).toString() == value)
                return entry.toObject();
        return {};
    }

    QList<QByteArray> lines;
    GeometryDump dump;
    QWidget window;
    QPushButton* button = nullptr;
    QLabel* label = nullptr;
    QListWidget* list = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* hidden = nullptr;
};

TEST_F(GeometryDumpTest, DescribesAShownWindowWithScreenRectanglesAndTexts)
{
    // The dump starts before the window is shown, so the first exposure is among the things it
    // observes.
    dump.start();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!latest().isEmpty(), WAIT_MS);
    const QJsonObject entry = latest();

    // The id is expected as lowercase hex after "0x", without padding.
    EXPECT_EQ(entry.value(QStringLiteral("window")).toString(),
        QStringLiteral("0x%1").arg(static_cast<qulonglong>(window.winId()), 0, 16));
    EXPECT_GT(entry.value(QStringLiteral("seq")).toInt(), 0);

    const QJsonObject pressed = widget_with(entry, QStringLiteral("name"), QStringLiteral("primaryButton"));
    ASSERT_FALSE(pressed.isEmpty());
    // x and y are compared with the button's top-left corner mapped to screen coordinates.
    const QPoint origin = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(pressed.value(QStringLiteral("class")).toString(), QStringLiteral("QPushButton"));
    EXPECT_EQ(pressed.value(QStringLiteral("text")).toString(), QStringLiteral("Create clip"));
    EXPECT_EQ(pressed.value(QStringLiteral("x")).toInt(), origin.x());
    EXPECT_EQ(pressed.value(QStringLiteral("y")).toInt(), origin.y());
    EXPECT_EQ(pressed.value(QStringLiteral("w")).toInt(), button->width());
    EXPECT_EQ(pressed.value(QStringLiteral("h")).toInt(), button->height());
    EXPECT_TRUE(pressed.value(QStringLiteral("enabled")).toBool());

    // Rich text is given as the user reads it.
    EXPECT_FALSE(widget_with(entry, QStringLiteral("text"), QStringLiteral("Se conservarán 2 clips")).isEmpty());

    const QJsonObject rows = widget_with(entry, QStringLiteral("class"), QStringLiteral("QListWidget"));
    EXPECT_EQ(rows.value(QStringLiteral("items")).toArray(),
        QJsonArray({QStringLiteral("holiday\nCreated: 2025-01-31T14:05:09"), QStringLiteral("other")}));
    EXPECT_EQ(rows.value(QStringLiteral("current")).toInt(), 1);

    const QJsonObject choice = widget_with(entry, QStringLiteral("class"), QStringLiteral("QComboBox"));
    EXPECT_EQ(choice.value(QStringLiteral("text")).toString(), QStringLiteral("1:1"));
    EXPECT_EQ(choice.value(QStringLiteral("index")).toInt(), 2);

    EXPECT_TRUE(widget_with(entry, QStringLiteral("text"), QStringLiteral("Hidden")).isEmpty());
}

TEST_F(GeometryDumpTest, PrintsAgainOnlyWhenSomethingChanged)
{
    dump.start();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(!latest().isEmpty(), WAIT_MS);
    // Waits three poll intervals for output to settle, then three more with nothing changed,
    // during which no line may be added.
    QTest::qWait(3 * GeometryDump::POLL_INTERVAL_MS);
    const qsizetype settled = lines.size();
    QTest::qWait(3 * GeometryDump::POLL_INTERVAL_MS);
    EXPECT_EQ(lines.size(), settled) << "nothing changed, nothing printed";

    button->setText(QStringLiteral("Apply clips"));
    button->setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(
        !widget_with(latest(), QStringLiteral("text"), QStringLiteral("Apply clips")).isEmpty(), WAIT_MS);
    EXPECT_FALSE(widget_with(latest(), QStringLiteral("text"), QStringLiteral("Apply clips"))
                     .value(QStringLiteral("enabled"))
                     .toBool());

    // A window shown again is described again, even when nothing in it changed.
    const qsizetype before_hide = lines.size();
    // The window is kept hidden for two polls so the dump can see it gone before it is shown
    // again.
    window.hide();
    QTest::qWait(2 * GeometryDump::POLL_INTERVAL_MS);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(lines.size() > before_hide, WAIT_MS);
}

// The variable is saved and put back afterwards; a null saved value means it was unset, which is
// different from set but empty.
TEST(GeometryDumpRequest, OnlyANonEmptyValueOtherThanZeroTurnsItOn)
{
    const QByteArray saved = qgetenv("TAVELLO_DUMP_GEOMETRY");
    qunsetenv("TAVELLO_DUMP_GEOMETRY");
    EXPECT_FALSE(GeometryDump::requested());
    qputenv("TAVELLO_DUMP_GEOMETRY", "0");
    EXPECT_FALSE(GeometryDump::requested());
    qputenv("TAVELLO_DUMP_GEOMETRY", "1");
    EXPECT_TRUE(GeometryDump::requested());
    if (saved.isNull())
        qunsetenv("TAVELLO_DUMP_GEOMETRY");
    else
        qputenv("TAVELLO_DUMP_GEOMETRY", saved);
}

} // namespace
