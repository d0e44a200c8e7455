#pragma once

#include <QString>

// Whether the editor has a project loaded.
enum class AppState {
    SIN_PROYECTO,      // no project (the start)
    PROYECTO_CARGADO,  // a project is loaded
};

// The state's text: "sin_proyecto" or "proyecto_cargado".
inline QString app_state_value(AppState state)
{
    return state == AppState::PROYECTO_CARGADO ? QStringLiteral("proyecto_cargado") : QStringLiteral("sin_proyecto");
}
