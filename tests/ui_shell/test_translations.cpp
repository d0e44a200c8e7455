/*
 * Tests the translation table and the lookup built on it. `TRANSLATIONS` holds entries of key,
 * Spanish text and English text as UTF-16 pointers. `translate` picks the English text only for
 * exactly "en" and otherwise uses Spanish, returns the key itself when it is unknown, and fills
 * `{name}` placeholders from a `QVariantMap`. It throws `Error` when a placeholder in the text has
 * no value, and a table-taking overload shows the same rules over a caller's own entries.
 * `translator_for_language` binds a language into a `Translator` callable with the same behaviour,
 * and `identity_translator` returns keys unchanged.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "QtPrinters.h"
#include "core/base/Errors.h"
#include "ui/shell/Translations.h"

namespace {

// Returns the distinct placeholder names in a text, so "{x} {x}" gives one name. Only letters and
// underscores count, so "{1}" is not a placeholder here.
QSet<QString> placeholders(const QString& text)
{
    // Being static, the pattern is compiled once and shared by every call.
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z_]+)\\}"));
    QSet<QString> names;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// Builds the values argument for `translate` from literal pairs. A repeated name keeps its last
// value, because `insert` replaces.
QVariantMap values(std::initializer_list<std::pair<const char*, QVariant>> list)
{
    QVariantMap map;
    for (const auto& [name, value] : list)
        map.insert(QString::fromLatin1(name), value);
    return map;
}

} // namespace

TEST(TranslationTable, HoldsEveryKeyOnceInBothLanguagesGroupedByScreen)
{
    const QStringList keys = translation_keys();
    // The exact key count, so adding or removing any key requires updating this number and the one
    // below.
    ASSERT_EQ(keys.size(), 294);
    // Equal sizes of the list and its set prove no key appears twice.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 294) << "duplicate key";
    EXPECT_EQ(keys.first(), QStringLiteral("app_title"));
    EXPECT_EQ(keys.last(), QStringLiteral("status_needs_project"));

    // The first word names the screen; screens come in this order, each in one block.
    const QStringList screens = {QStringLiteral("app"), QStringLiteral("sidebar"), QStringLiteral("clip"),
        QStringLiteral("export"), QStringLiteral("footer"), QStringLiteral("menu"), QStringLiteral("lang"),
        QStringLiteral("player"), QStringLiteral("timeline"), QStringLiteral("crop"), QStringLiteral("dialog"),
        QStringLiteral("file"), QStringLiteral("status")};
    // Keys are lowercase words joined by single underscores, with no digits.
    const QRegularExpression key_shape(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
    // The screen index only moves forward. For keys app_title, sidebar_x, app_y, reaching app_y
    // runs the index past the end, because "app" is already behind it, and the assert fails.
    qsizetype screen = 0;
    for (const QString& key : keys) {
        EXPECT_TRUE(key_shape.match(key).hasMatch()) << key.toStdString();
        const QString first = key.section(QLatin1Char('_'), 0, 0);
        while (screen < screens.size() && screens[screen] != first)
            ++screen;
        ASSERT_LT(screen, screens.size()) << "out of order or unknown screen: " << key.toStdString();
        EXPECT_TRUE(has_translation_key(key));
    }
    EXPECT_FALSE(has_translation_key(QStringLiteral("menu_nonexistent")));
}

TEST(TranslationTable, TextsHaveOnlyNamedPlaceholdersAndTheSameOnesInBothLanguages)
{
    // Removing every well-formed placeholder first means any brace still left is a stray one.
    const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z_]+\\}"));
    for (const TranslationEntry& entry : TRANSLATIONS) {
        const QString key = QString::fromUtf16(entry.key);
        // Null text pointers are caught here, before `fromUtf16` reads them.
        ASSERT_NE(entry.es, nullptr) << key.toStdString();
        ASSERT_NE(entry.en, nullptr) << key.toStdString();
        const QString es = QString::fromUtf16(entry.es);
        const QString en = QString::fromUtf16(entry.en);
        EXPECT_FALSE(es.isEmpty()) << key.toStdString();
        EXPECT_FALSE(en.isEmpty()) << key.toStdString();
        for (const QString& text : {es, en}) {
            QString stripped = text;
            stripped.remove(placeholder);
            EXPECT_FALSE(stripped.contains(QLatin1Char('{')) || stripped.contains(QLatin1Char('}')))
                << "stray brace in " << key.toStdString() << ": " << text.toStdString();
            // A literal backslash followed by n means a line break was escaped instead of written;
            // real line breaks are allowed.
            EXPECT_FALSE(text.contains(QStringLiteral("\\n"))) << "escaped line break in " << key.toStdString();
        }
        // Only the set of names must match, so the two languages may order or repeat placeholders
        // differently.
        EXPECT_EQ(placeholders(es), placeholders(en)) << key.toStdString();
    }
}

TEST(TranslationTable, QuotedTextsAreExact)
{
    struct Case {
        const char* language;
        const char* key;
        QString expected;
    };
    const Case cases[] = {
        {"es", "app_title", QStringLiteral("Tavello")},
        {"en", "app_title", QStringLiteral("Tavello")},
        {"es", "timeline_cut_clips", QStringLiteral("CLIPS")},
        {"en", "timeline_cut_clips", QStringLiteral("CLIPS")},
        {"es", "menu_file", QStringLiteral("Archivo")},
        {"en", "lang_spanish", QStringLiteral("Español")},
        {"es", "clip_info_placeholder", QStringLiteral("Importa un video para ver información")},
        {"en", "export_preview_loading_message", QStringLiteral("Exporting video...\n\nLoading preview...")},
        {"es", "crop_apply_destructive_info",
            QStringLiteral("El archivo de video será recortado y reemplazado.\n\n"
                           "• La información fuera del área seleccionada se perderá permanentemente\n"
                           "• El archivo original será eliminado y reemplazado\n"
                           "• Esta acción NO se puede deshacer\n\n"
                           "Dimensiones del crop: {width}x{height} píxeles\n"
                           "Posición: ({x}, {y})\n\n"
                           "Esta herramienta está pensada para uso profesional.\n"
                           "¿Desea continuar?")},
        {"en", "dialog_delete_all_projects_warning",
            QStringLiteral("Are you sure you want to delete <b>all projects</b> ({count})?\n\n"
                           "This action will permanently delete all content from every project, including videos, "
                           "cache, exports and logs.\n\n<b>This action cannot be undone.</b>")},
        {"es", "file_videos_filter",
            QStringLiteral("Videos (*.mp4 *.mkv *.mov *.avi *.flv *.webm);;Todos los archivos (*)")},
    };
    // These quoted texts pin down exact wording, accents, bullets and line breaks in both
    // languages.
    for (const Case& c : cases)
        EXPECT_EQ(translate(QString::fromLatin1(c.language), QString::fromLatin1(c.key)), c.expected)
            << c.language << " " << c.key;
}

TEST(TranslationTable, FooterNamesTheMakerWithALink)
{
    for (const char* language : {"es", "en"}) {
        const QString text = translate(QString::fromLatin1(language), QStringLiteral("footer_copyright"));
        EXPECT_TRUE(text.contains(QStringLiteral("<a href=\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(">Brisolen</a>"))) << text.toStdString();
        // The footer text must hold no line break.
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    }
}

TEST(Translate, LanguageAndKeyFallbacks)
{
    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    // Language matching is exact and case-sensitive: "fr", "" and "EN" all get the Spanish text.
    // An unknown key comes back as itself in every language.
    const Case cases[] = {
        {"es", "player_play", "Reproducir"},
        {"en", "player_play", "Play"},
        {"fr", "menu_file", "Archivo"},
        {"", "menu_file", "Archivo"},
        {"EN", "menu_file", "Archivo"},
        {"es", "no_such_key", "no_such_key"},
        {"en", "no_such_key", "no_such_key"},
        {"fr", "no_such_key", "no_such_key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate(QString::fromLatin1(c.language), QString::fromLatin1(c.key)),
            QString::fromUtf8(c.expected))
            << c.language << " " << c.key;
}

TEST(Translate, KeyWithoutTextInTheLanguageTakesTheSpanishText)
{
    const TranslationEntry table[] = {
        {u"only_spanish", u"Solo {name}", nullptr},
        {u"both", u"Ambos", u"Both"},
    };
    // A null English text falls back to the Spanish one, and placeholders are still filled in that
    // Spanish text (3 becomes "3").
    EXPECT_EQ(translate(table, QStringLiteral("en"), QStringLiteral("only_spanish")), QStringLiteral("Solo {name}"));
    EXPECT_EQ(translate(table, QStringLiteral("en"), QStringLiteral("only_spanish"), values({{"name", 3}})),
        QStringLiteral("Solo 3"));
    EXPECT_EQ(translate(table, QStringLiteral("en"), QStringLiteral("both")), QStringLiteral("Both"));
    // This key is missing from the custom table, so its name comes back, which shows the overload
    // searches only the table it is given.
    EXPECT_EQ(translate(table, QStringLiteral("en"), QStringLiteral("app_title")), QStringLiteral("app_title"));
}

TEST(Translate, PlaceholdersFilledOnlyWhenValuesAreGiven)
{
    const QString key = QStringLiteral("status_project_created");
    EXPECT_EQ(translate(QStringLiteral("es"), key, values({{"name", QStringLiteral("Viaje")}})),
        QStringLiteral("Proyecto 'Viaje' creado exitosamente"));
    EXPECT_EQ(translate(QStringLiteral("en"), key, values({{"name", QStringLiteral("Trip")}})),
        QStringLiteral("Project 'Trip' created successfully"));
    // With no values at all, placeholders are left in the text as written.
    EXPECT_EQ(translate(QStringLiteral("es"), key), QStringLiteral("Proyecto '{name}' creado exitosamente"));

    // Unused values are ignored.
    EXPECT_EQ(translate(QStringLiteral("en"), key,
                  values({{"name", QStringLiteral("Trip")}, {"unused", 5}, {"error", QStringLiteral("x")}})),
        QStringLiteral("Project 'Trip' created successfully"));
    // Values given for a text with no placeholders leave that text unchanged.
    EXPECT_EQ(translate(QStringLiteral("en"), QStringLiteral("player_play"), values({{"name", 1}})),
        QStringLiteral("Play"));

    // A value is inserted as written, never read as a placeholder itself.
    EXPECT_EQ(translate(QStringLiteral("en"), key, values({{"name", QStringLiteral("{name} C:\\v\\{x}")}})),
        QStringLiteral("Project '{name} C:\\v\\{x}' created successfully"));

    // Every occurrence is filled.
    EXPECT_EQ(translate(QStringLiteral("es"), QStringLiteral("crop_apply_destructive_info"),
                  values({{"width", 640}, {"height", 360}, {"x", 0}, {"y", 60}}))
                  .section(QLatin1Char('\n'), 6, 7),
        QStringLiteral("Dimensiones del crop: 640x360 píxeles\nPosición: (0, 60)"));
}

TEST(Translate, MissingValueFailsNamingThePlaceholder)
{
    try {
        // This text also needs "duration", so supplying only "count" must throw.
        translate(QStringLiteral("es"), QStringLiteral("timeline_cut_confirm_info"), values({{"count", 2}}));
        FAIL() << "no error for a missing value";
    } catch (const Error& e) {
        // The message names the missing placeholder and not the one that was supplied.
        EXPECT_TRUE(e.message().contains(QStringLiteral("duration"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("{count}"))) << e.message().toStdString();
    }
    // The same through a translator handed to a widget.
    const Translator tr = translator_for_language(QStringLiteral("en"));
    // A bound translator applies the same missing-value check.
    EXPECT_THROW(tr(QStringLiteral("export_current_resolution"), values({{"width", 1}})), Error);
}

TEST(Translate, NumbersAreWrittenInPlainDecimal)
{
    struct Case {
        QVariant value;
        const char* expected;
    };
    // Integers print as they are. Doubles print in shortest round-trip form, with ".0" added when
    // integral and no exponent, so 1e21 is written out in full and 1e-05 becomes 0.00001. A float
    // prints from its own digits, and strings are inserted verbatim with no locale conversion.
    const Case cases[] = {
        {QVariant(42), "42"},
        {QVariant(-7), "-7"},
        {QVariant(qlonglong(123456789012345)), "123456789012345"},
        {QVariant(12.5), "12.5"},
        {QVariant(30.0), "30.0"},
        {QVariant(0.1 + 0.2), "0.30000000000000004"},
        {QVariant(-3.25), "-3.25"},
        {QVariant(1e-05), "0.00001"},
        {QVariant(1e21), "1000000000000000000000.0"},
        {QVariant(1.5f), "1.5"},
        {QVariant(QStringLiteral("1,5")), "1,5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate(QStringLiteral("en"), QStringLiteral("export_preview_progress_percent"),
                      values({{"percent", c.value}})),
            QStringLiteral("Exporting... ") + QString::fromLatin1(c.expected) + QStringLiteral("%"))
            << c.expected;
}

TEST(Translate, TranslatorForLanguageActsAsTranslate)
{
    const Translator es = translator_for_language(QStringLiteral("es"));
    const Translator en = translator_for_language(QStringLiteral("en"));
    // A translator is called with a key and a values map; an empty map behaves like `translate`
    // without values.
    EXPECT_EQ(es(QStringLiteral("player_pause"), {}), QStringLiteral("Pausar"));
    EXPECT_EQ(en(QStringLiteral("player_pause"), {}), QStringLiteral("Pause"));
    EXPECT_EQ(en(QStringLiteral("export_status_done"), values({{"name", QStringLiteral("a_1.mp4")}})),
        QStringLiteral("Exported: a_1.mp4"));
    EXPECT_EQ(en(QStringLiteral("unknown_key"), {}), QStringLiteral("unknown_key"));
    // The identity translator ignores any values and returns the key unchanged.
    EXPECT_EQ(identity_translator()(QStringLiteral("player_pause"), values({{"x", 1}})), QStringLiteral("player_pause"));
}
