#pragma once

#include <QColor>
#include <QIcon>

// The player's control icons, drawn here rather than taken from the style: the style's media
// icons are dark grey, nearly invisible on the dark theme's buttons, and a font glyph such as
// "⏸" shows as an empty box where the installed fonts lack it.
namespace player_icons {

enum class Kind { Play, Pause, Volume, Muted };

// The light colour the icons are drawn in, and the dimmer one of a disabled button.
inline const QColor light{0xe8, 0xee, 0xf8};
inline const QColor dimmed{0x6f, 0x7d, 0x8f};

// The icon of `kind`, in the light colour (dimmed when its button is disabled), sharp at the
// usual button sizes. The same icon (same cacheKey) every time for a kind.
QIcon icon(Kind kind);

} // namespace player_icons
