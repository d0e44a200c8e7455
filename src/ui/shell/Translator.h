#pragma once

#include <functional>

#include <QString>
#include <QVariantMap>

// Text lookup handed to widgets and dialogs: (key, named values) -> text.
// An empty map means "no values given": placeholders then stay visible with their braces.
using Translator = std::function<QString(const QString& key, const QVariantMap& values)>;

// What a widget uses before it receives the main window's translator: the key itself.
inline Translator identity_translator()
{
    return [](const QString& key, const QVariantMap&) { return key; };
}
