#pragma once

#include <array>
#include <cstddef>
#include <span>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "ui/shell/Translator.h"

// One row of the compiled-in translation table: a key and its Spanish and English texts.
// An absent English text (nullptr) falls back to the Spanish one.
struct TranslationEntry {
    const char16_t* key;
    const char16_t* es;
    const char16_t* en;
};

inline constexpr std::size_t TRANSLATION_KEY_COUNT = 294;

// Every text of the interface that depends on the language, in the table's fixed order.
// Languages: "es" (the default) and "en".
extern const std::array<TranslationEntry, TRANSLATION_KEY_COUNT> TRANSLATIONS;

// The text of `key` in `language`, with its `{name}` placeholders filled from `values`.
// - a language other than "es" and "en" reads the Spanish texts;
// - a key without a text in the language takes the Spanish text; a key in no language is
//   returned as it is;
// - with no values the placeholders stay visible with their braces; with values, every
//   placeholder is replaced once (values that no placeholder names are ignored) and a
//   placeholder without a value throws ValueError naming it.
QString translate(const QString& language, const QString& key, const QVariantMap& values = {});

// The same lookup on another table (the rules do not depend on the table's content).
QString translate(std::span<const TranslationEntry> table, const QString& language, const QString& key,
    const QVariantMap& values = {});

// Fills `{name}` placeholders as `translate` does. Numbers are written in plain decimal:
// integers as digits, doubles in the shortest form that reads back (a whole value keeps ".0"),
// never with an exponent or group separators.
QString fill_placeholders(const QString& text, const QVariantMap& values);

// The textual form of one value in a translated text.
QString placeholder_value_text(const QVariant& value);

// A translator bound to one language, for widgets and dialogs that keep the language they
// were built with.
Translator translator_for_language(const QString& language);

// Whether `key` has a text in the table.
bool has_translation_key(const QString& key);

// Every key, in table order.
QStringList translation_keys();
