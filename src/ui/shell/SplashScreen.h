#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QPixmap>
#include <QString>

class QApplication;
class QSplashScreen;

// Maps a relative resource path ("ui/assets/x.png") to an absolute file path; throws
// FileNotFoundError (or any Error) when the file is not there. Start-up passes resource_path.
using ResourceLookup = std::function<QString(const QString& relative_path)>;

inline constexpr int SPLASH_WIDTH = 760;
inline constexpr int SPLASH_HEIGHT = 360;
inline constexpr int FALLBACK_SPLASH_WIDTH = 600;
inline constexpr int FALLBACK_SPLASH_HEIGHT = 400;

// Resource paths of the two images the splash shows.
QString app_logo_resource();  // "ui/assets/tavello_logo.png"
QString brs_logo_resource();  // "ui/assets/logoBRS.png"

// The composed 760 x 360 picture: the maker's logo left of the application logo, a soft blue
// glow box below them with the shadowed title "Tavello" and subtitle "Brisolen".
// Both images must be valid (ValueError otherwise).
QPixmap compose_splash_pixmap(const QImage& app_logo, const QImage& brs_logo);

// The plain 600 x 400 picture used when an image is missing: "Tavello\nBrisolen" in white on black.
QPixmap compose_fallback_splash_pixmap();

// The start-up splash: the composed picture, or the fallback when a logo cannot be found or
// read (logged at error level). Frameless, stays on top, already centred. Not shown yet.
std::unique_ptr<QSplashScreen> create_splash_screen(QApplication& app, const ResourceLookup& resource_lookup);

// Moves the splash to the middle of the primary screen's available area (its size only).
QSplashScreen& center_splash(QApplication& app, QSplashScreen& splash);
