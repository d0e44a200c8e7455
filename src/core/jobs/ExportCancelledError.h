#pragma once

#include "core/base/Errors.h"

// An export stopped at the user's request. A runtime error, so code that only knows runtime
// errors still handles it; the export job tells it apart to report a cancellation.
class ExportCancelledError : public RuntimeError {
public:
    ExportCancelledError() : RuntimeError(default_message()) {}
    using RuntimeError::RuntimeError;

    static QString default_message() { return QStringLiteral("Exportación cancelada por el usuario"); }
};
