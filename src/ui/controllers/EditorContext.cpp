/*
 * Looks up translated text in the editor session's language, either at once or through a reusable
 * translator.
 */
#include "ui/controllers/EditorContext.h"

#include "core/model/EditorSession.h"
#include "ui/shell/Translations.h"

QString EditorContext::tr(const QString& key, const QVariantMap& values) const
{
    return translate(session.language(), key, values);
}

Translator EditorContext::translator() const
{
    // The lambda keeps a pointer to the session, so the session must outlive every translator
    // handed out.
    const EditorSession* current = &session;
    return [current](const QString& key, const QVariantMap& values) {
        return translate(current->language(), key, values);
    };
}
