#pragma once

#include <QString>

// The image files that ship with the program, found by their resource path ("ui/assets/x.png").
//
// Packaged, they lie under the resource folder exactly as named. In a source checkout the
// interface's files live under `src/`, so "ui/..." is looked up below `<base>/src/` and anything
// else below `<base>/`.
//
// Every lookup logs where it searched (debug) and throws FileNotFoundError, after an error line,
// when the file is not there; in packaged mode without a known resource folder it throws
// RuntimeError.
QString resource_path(const QString& relative_path);

// The application icon and the splash's application logo.
QString get_app_icon_path();
// The maker's logo on the splash.
QString get_brs_logo_path();
