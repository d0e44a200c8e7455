// The editor session: one place for the project, its metadata, the state and the language, each
// change reported once.
#include <memory>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/model/EditorSession.h"

namespace {

VideoMetadata metadata_of(double duration)
{
    // Only the duration varies; width and height are fixed at 320x240.
    VideoMetadata metadata;
    metadata.duration = duration;
    metadata.width = 320;
    metadata.height = 240;
    return metadata;
}

// A fresh project whose metadata is set or left empty.
std::shared_ptr<Project> project_with(std::optional<VideoMetadata> metadata)
{
    auto project = std::make_shared<Project>();
    project->metadata = std::move(metadata);
    return project;
}

} // namespace

TEST(EditorSession, TheMetadataIsTheProjectsOwn)
{
    EditorSession session;
    // A new session has no project, so it has no metadata either.
    EXPECT_FALSE(session.current_metadata());
    session.set_metadata(metadata_of(3.0));
    EXPECT_FALSE(session.current_metadata()) << "without a project there is no metadata to keep";

    const auto project = project_with(std::nullopt);
    // The project starts with no metadata, so set_metadata must create it inside the project.
    session.set_project(project);
    session.set_metadata(metadata_of(4.0));
    ASSERT_TRUE(project->metadata);
    EXPECT_DOUBLE_EQ(project->metadata->duration, 4.0) << "the session writes into the project";

    project->metadata->duration = 5.0;
    ASSERT_TRUE(session.current_metadata());
    EXPECT_DOUBLE_EQ(session.current_metadata()->duration, 5.0) << "and reads from it: there is no copy";

    // Dropping the project drops the metadata with it.
    session.set_project(nullptr);
    EXPECT_FALSE(session.current_metadata());
}

TEST(EditorSession, EachRealChangeIsReportedOnce)
{
    EditorSession session;
    QSignalSpy project_spy(&session, &EditorSession::project_changed);
    QSignalSpy metadata_spy(&session, &EditorSession::metadata_changed);
    QSignalSpy state_spy(&session, &EditorSession::state_changed);

    // Each step sets one project and gives the number of project_changed and metadata_changed
    // signals that call alone must emit.
    struct Step {
        const char* name;
        std::shared_ptr<Project> project;
        int project_signals;
        int metadata_signals;
    };
    const auto without = project_with(std::nullopt);
    const auto with = project_with(metadata_of(2.0));
    const auto other_with = project_with(metadata_of(6.0));
    // Setting the same pointer again emits nothing. In these steps, metadata_changed fires when
    // either the old or the new project has metadata. Going from a project without metadata to one
    // with it fires once, and so does going from one with metadata to none.
    const Step steps[] = {
        {"a project without metadata", without, 1, 0},
        {"the same project again", without, 0, 0},
        {"a project with metadata", with, 1, 1},
        {"another project with metadata", other_with, 1, 1},
        {"no project", nullptr, 1, 1},
        {"still no project", nullptr, 0, 0},
    };
    for (const Step& step : steps) {
        // The spies are cleared before each step so the counts are per call.
        project_spy.clear();
        metadata_spy.clear();
        session.set_project(step.project);
        EXPECT_EQ(project_spy.count(), step.project_signals) << step.name;
        EXPECT_EQ(metadata_spy.count(), step.metadata_signals) << step.name;
        EXPECT_EQ(session.current_project(), step.project) << step.name;
    }

    // A new session already is in SIN_PROYECTO, so setting it again emits nothing.
    session.set_app_state(AppState::SIN_PROYECTO);
    EXPECT_EQ(state_spy.count(), 0) << "the state it already has";
    session.set_app_state(AppState::PROYECTO_CARGADO);
    EXPECT_EQ(state_spy.count(), 1);
    EXPECT_EQ(session.app_state(), AppState::PROYECTO_CARGADO);
}

TEST(EditorSession, LanguageIsSpanishUnlessEnglish)
{
    struct Case {
        QString asked;
        QString kept;
    } const cases[] = {
        {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("es"), QStringLiteral("es")},
        {QStringLiteral("fr"), QStringLiteral("es")},
        {QStringLiteral("EN"), QStringLiteral("es")},
        {QString(), QStringLiteral("es")},
    };
    // Only the exact lowercase "en" is kept; every other value, "EN" and the empty string
    // included, becomes "es".
    for (const Case& c : cases) {
        // The same rule holds through the constructor and through set_language.
        EXPECT_EQ(EditorSession(c.asked).language(), c.kept) << c.asked.toStdString();
        EditorSession session(QStringLiteral("es"));
        QSignalSpy spy(&session, &EditorSession::language_changed);
        session.set_language(c.asked);
        EXPECT_EQ(session.language(), c.kept) << c.asked.toStdString();
        // Starting from "es", language_changed fires only when the kept value differs, which here
        // means only for "en".
        EXPECT_EQ(spy.count(), c.kept == QLatin1String("es") ? 0 : 1) << c.asked.toStdString();
    }
}
