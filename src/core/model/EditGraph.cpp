/*
 * Builds one FFmpeg filter chain from an edit description and converts crop presets to and from
 * their stored text. build_ffmpeg_filtergraph puts the crop filter first, then one filter per
 * enabled effect in list order. effect_filter picks a builder by the effect's lowercased name, and
 * each builder reads its parameters through a ParamReader. The reader falls back to defaults and
 * clamps values to the filter's limits, logging a warning for each value it replaces. crop_box is
 * shared by the chain and by output_frame_size, so the reported frame size is the size the crop
 * filter writes. Bad parameters are replaced rather than thrown; a ratio crop throws ValueError
 * for a frame it cannot hold.
 */
#include "core/model/EditGraph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <QFileInfo>
#include <QStringList>

#include "core/base/Errors.h"
#include "core/base/Logger.h"
#include "core/base/JsonText.h"
#include "core/base/NumberFormat.h"

using nlohmann::ordered_json;

QString crop_preset_value(CropPreset preset)
{
    switch (preset) {
    case CropPreset::ORIGINAL: return QStringLiteral("original");
    case CropPreset::WIDE_16_9: return QStringLiteral("16:9");
    case CropPreset::VERTICAL_9_16: return QStringLiteral("9:16");
    case CropPreset::SQUARE_1_1: return QStringLiteral("1:1");
    case CropPreset::CLASSIC_4_3: return QStringLiteral("4:3");
    case CropPreset::CUSTOM: return QStringLiteral("custom");
    }
    // Reached only for a value outside the six enumerators, which is then stored as a custom crop.
    return QStringLiteral("custom");
}

QString crop_preset_log_name(CropPreset preset)
{
    switch (preset) {
    case CropPreset::ORIGINAL:
        return QStringLiteral("CropPreset.ORIGINAL");
    case CropPreset::WIDE_16_9:
        return QStringLiteral("CropPreset.WIDE_16_9");
    case CropPreset::VERTICAL_9_16:
        return QStringLiteral("CropPreset.VERTICAL_9_16");
    case CropPreset::SQUARE_1_1:
        return QStringLiteral("CropPreset.SQUARE_1_1");
    case CropPreset::CLASSIC_4_3:
        return QStringLiteral("CropPreset.CLASSIC_4_3");
    case CropPreset::CUSTOM:
        break;
    }
    // CUSTOM breaks out of the switch so it shares this return with any value outside the
    // enumerators.
    return QStringLiteral("CropPreset.CUSTOM");
}

// A linear search that inverts crop_preset_value, so every text that function writes reads back to
// the same preset. The compare is exact and case-sensitive, so "Original" or " 16:9" give nullopt.
std::optional<CropPreset> crop_preset_from_value(const QString& value)
{
    static const CropPreset all[] = {CropPreset::ORIGINAL, CropPreset::WIDE_16_9, CropPreset::VERTICAL_9_16,
        CropPreset::SQUARE_1_1, CropPreset::CLASSIC_4_3, CropPreset::CUSTOM};
    for (CropPreset preset : all)
        if (crop_preset_value(preset) == value)
            return preset;
    return std::nullopt;
}

// Width over height of the preset, e.g. about 1.778 for WIDE_16_9 and 0.5625 for VERTICAL_9_16.
// ratio_crop_box compares it with the frame's own width/height.
std::optional<double> CropSettings::get_aspect_ratio() const
{
    switch (preset) {
    case CropPreset::WIDE_16_9: return 16.0 / 9.0;
    case CropPreset::VERTICAL_9_16: return 9.0 / 16.0;
    case CropPreset::SQUARE_1_1: return 1.0;
    case CropPreset::CLASSIC_4_3: return 4.0 / 3.0;
    case CropPreset::ORIGINAL:
    case CropPreset::CUSTOM: return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// A parameter value as it goes into the filter text: integers stay digits, doubles take the
// shortest exact form.
struct Number {
    double value = 0.0;
    // Set only when the value came from an integer source, so text() prints digits such as 7
    // rather than the double's form.
    std::optional<std::int64_t> integer;

    static Number of(double value) { return {value, std::nullopt}; }
    // Keeps both forms: value for comparisons and clamping, integer for the written text.
    static Number of_integer(std::int64_t value) { return {static_cast<double>(value), value}; }
    QString text() const { return integer ? QString::number(*integer) : format_number(value); }
};

// "12", " 1.5 ", "+3", "1e-3"; nothing for other texts or non-finite values.
std::optional<Number> parse_number_text(const std::string& raw)
{
    // Whatever number_text returns is tried first as a whole int64, then as a general-format
    // double, and each parse must consume every character. So "12" stays an integer, while "1.5"
    // and "1e-3" stop the integer parse at '.' or 'e' and become doubles.
    const std::optional<std::string> trimmed = number_text(raw);
    if (!trimmed)
        return std::nullopt;
    const std::string& text = *trimmed;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    std::int64_t integer = 0;
    // An integer too large for int64 fails here with result_out_of_range and falls through to the
    // double parse, e.g. "99999999999999999999" becomes about 1e20.
    auto [int_end, int_error] = std::from_chars(begin, end, integer);
    if (int_error == std::errc() && int_end == end)
        return Number::of_integer(integer);
    double value = 0.0;
    auto [dbl_end, dbl_error] = std::from_chars(begin, end, value, std::chars_format::general);
    // Rejects infinities and NaN, which from_chars can produce from texts such as "inf" or "nan".
    if (dbl_error == std::errc() && dbl_end == end && std::isfinite(value))
        return Number::of(value);
    return std::nullopt;
}

// Accepts JSON integers, finite floats and numeric strings. Booleans, null, arrays and objects
// give nullopt, which callers turn into a warning and a default.
std::optional<Number> number_from_json(const ordered_json& value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // An unsigned value above int64's maximum, e.g. 2^63, cannot keep its digits and
            // survives only as a double.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Number::of(static_cast<double>(u));
            return Number::of_integer(static_cast<std::int64_t>(u));
        }
        return Number::of_integer(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return Number::of(d);
    }
    if (value.is_string())
        return parse_number_text(value.get<std::string>());
    return std::nullopt;
}

// A parameter value as a warning quotes it, numbers in the program's one form.
QString value_text(const ordered_json& value)
{
    // Quotes the offending JSON value itself, whatever its kind, through the shared json_text
    // formatter.
    return QString::fromStdString(json_text(value, -1));
}

// Reads one effect's parameters. A missing key takes its default silently; a value of the
// wrong kind (a text that is no number, a list, null, a flag where a number belongs) takes the
// default with a warning, so a hand-edited project never yields a malformed filter.
class ParamReader {
public:
    // Holds a reference to the effect, so the reader must not outlive the EffectSettings it was
    // given; each builder uses it within one effect_filter call.
    explicit ParamReader(const EffectSettings& effect) : m_effect(effect) {}

    // Null when params is not an object or lacks the key. Every read treats that as missing, which
    // takes the default with no warning.
    const ordered_json* find(const char* key) const
    {
        if (!m_effect.params.is_object())
            return nullptr;
        auto it = m_effect.params.find(key);
        return it == m_effect.params.end() ? nullptr : &*it;
    }

    Number number(const char* key, Number fallback) const
    {
        const ordered_json* value = find(key);
        if (!value)
            return fallback;
        if (auto number = number_from_json(*value))
            return *number;
        // The warning names the fallback's own text as the value used instead.
        invalid(key, *value, fallback.text());
        return fallback;
    }

    // The value clamped into what the filter accepts, so the tool never refuses the chain.
    Number bounded(const char* key, Number fallback, double low, double high) const
    {
        return clamped(key, number(key, fallback), low, high);
    }

    // Bounds are inclusive, and a value outside them gets the nearer limit as a double:
    // luma_amount 7 becomes 5 and -3 becomes -2, each with an out-of-range warning. It is public
    // so callers that read first can clamp only some values, as the colour balance does.
    Number clamped(const char* key, Number read, double low, double high) const
    {
        if (read.value >= low && read.value <= high)
            return read;
        const Number limit = Number::of(read.value < low ? low : high);
        out_of_range(key, read.text(), limit.text());
        return limit;
    }

    // Accepts a JSON boolean, the texts "true"/"false" in any case with surrounding spaces, or any
    // number or numeric text, where only zero is false: "0" is false and 2.5 is true. Anything
    // else, such as "yes" or null, warns and keeps the fallback.
    bool flag(const char* key, bool fallback) const
    {
        const ordered_json* value = find(key);
        if (!value)
            return fallback;
        if (value->is_boolean())
            return value->get<bool>();
        if (value->is_string()) {
            const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
        if (auto number = number_from_json(*value))
            return number->value != 0.0;
        invalid(key, *value, fallback ? QStringLiteral("true") : QStringLiteral("false"));
        return fallback;
    }

    // Unlike number and flag, a JSON null counts as missing here and gives nullopt silently; any
    // non-string value warns and also gives nullopt.
    std::optional<QString> text(const char* key) const
    {
        const ordered_json* value = find(key);
        if (!value || value->is_null())
            return std::nullopt;
        if (value->is_string())
            return QString::fromStdString(value->get<std::string>());
        invalid(key, *value, QStringLiteral("ninguno"));
        return std::nullopt;
    }

    // Public so bound_unsharp_sizes can report its own corrections in the same form.
    void out_of_range(const char* key, const QString& value, const QString& used) const
    {
        get_logger().warning(QStringLiteral("Parámetro %1 del efecto %2 fuera de rango (%3), se usa %4")
                                 .arg(QLatin1String(key), m_effect.name, value, used));
    }

private:
    void invalid(const char* key, const ordered_json& value, const QString& used) const
    {
        get_logger().warning(QStringLiteral("Parámetro %1 del efecto %2 no válido (%3), se usa %4")
                                 .arg(QLatin1String(key), m_effect.name, value_text(value), used));
    }

    const EffectSettings& m_effect;
};

// FFmpeg's unsharp takes odd matrix sizes from 3 to 23 whose two half-sizes add up to at most
// 12 (larger matrices overflow its fixed-point sums and it refuses them).
void bound_unsharp_sizes(const ParamReader& reader, Number& size_x, Number& size_y)
{
    // Truncates, clamps into 3..23 and steps an even result down to the odd number below: 8
    // becomes 7, 2.5 becomes 3, 24 becomes 23 and 7.5 becomes 7.
    auto to_odd = [&](const char* key, Number n) {
        const double whole = std::trunc(n.value);
        std::int64_t v = whole < 3.0 ? 3 : whole > 23.0 ? 23 : static_cast<std::int64_t>(whole);
        if (v % 2 == 0)
            --v;
        if (n.value == static_cast<double>(v))
            return n; // valid as written: keep its form (7 or 7.0)
        reader.out_of_range(key, n.text(), QString::number(v));
        return Number::of_integer(v);
    };
    size_x = to_odd("luma_msize_x", size_x);
    size_y = to_odd("luma_msize_y", size_y);
    // Two odd sizes a and b have half-sizes (a-1)/2 and (b-1)/2, whose sum is at most 12 exactly
    // when a+b is at most 26. Only y is reduced: x = 23 with y = 7 sums to 30, so y becomes 3.
    // Since x is odd and at most 23, 26 - x is odd and at least 3, so y stays a valid size.
    if (size_x.value + size_y.value > 26.0) {
        const std::int64_t v = 26 - static_cast<std::int64_t>(size_x.value);
        reader.out_of_range("luma_msize_y", size_y.text(), QString::number(v));
        size_y = Number::of_integer(v);
    }
}

std::optional<QString> sharpen_filter(const ParamReader& reader)
{
    // Read unclamped because bound_unsharp_sizes does its own odd-size correction; missing or
    // invalid sizes start at 7 and the amount at 1.
    Number size_x = reader.number("luma_msize_x", Number::of_integer(7));
    Number size_y = reader.number("luma_msize_y", Number::of_integer(7));
    bound_unsharp_sizes(reader, size_x, size_y);
    const Number amount = reader.bounded("luma_amount", Number::of(1.0), -2.0, 5.0);
    return QStringLiteral("unsharp=") + size_x.text() + QLatin1Char(':') + size_y.text() + QLatin1Char(':')
        + amount.text();
}

std::optional<QString> denoise_filter(const ParamReader& reader)
{
    // Only negative strengths are clamped (to 0). The upper bound is the largest double, so any
    // finite positive value passes unchanged.
    const double max = std::numeric_limits<double>::max();
    const Number luma_spatial = reader.bounded("luma_spatial", Number::of(4.0), 0.0, max);
    const Number chroma_spatial = reader.bounded("chroma_spatial", Number::of(3.0), 0.0, max);
    const Number luma_temporal = reader.bounded("luma_temporal", Number::of(6.0), 0.0, max);
    const Number chroma_temporal = reader.bounded("chroma_temporal", Number::of(4.5), 0.0, max);
    return QStringLiteral("hqdn3d=") + luma_spatial.text() + QLatin1Char(':') + chroma_spatial.text()
        + QLatin1Char(':') + luma_temporal.text() + QLatin1Char(':') + chroma_temporal.text();
}

std::optional<QString> deband_filter(const ParamReader& reader)
{
    // One threshold, clamped once to 0.00003..0.5, is written for all three planes; blur is
    // written as 1 or 0.
    const QString threshold = reader.bounded("threshold", Number::of(0.02), 0.00003, 0.5).text();
    const bool blur = reader.flag("blur", true);
    return QStringLiteral("deband=1thr=") + threshold + QStringLiteral(":2thr=") + threshold
        + QStringLiteral(":3thr=") + threshold + QStringLiteral(":blur=")
        + (blur ? QLatin1Char('1') : QLatin1Char('0'));
}

std::optional<QString> color_filter(const ParamReader& reader)
{
    QStringList filters;

    QStringList eq_parts;
    const struct {
        const char* key;
        double fallback;
    } eq_keys[] = {{"brightness", 0.0}, {"contrast", 1.0}, {"saturation", 1.0}, {"gamma", 1.0}};
    for (const auto& item : eq_keys) {
        // eq takes expressions and clips them itself, so any number is accepted.
        const Number value = reader.number(item.key, Number::of(item.fallback));
        // Keys equal to their neutral default are left out, so brightness 0 with contrast 1.2
        // gives an eq filter carrying only contrast.
        if (value.value != item.fallback)
            eq_parts << QLatin1String(item.key) + QLatin1Char('=') + value.text();
    }
    if (!eq_parts.isEmpty())
        filters << QStringLiteral("eq=") + eq_parts.join(QLatin1Char(':'));

    QStringList balance_parts;
    const struct {
        const char* key;
        const char* option;
    } balance_keys[] = {{"red", "rs"}, {"green", "gs"}, {"blue", "bs"}};
    for (const auto& item : balance_keys) {
        const Number value = reader.number(item.key, Number::of(0.0));
        // Zero shifts are skipped before clamping, so only non-zero values can warn; red 1.5 is
        // written as the limit 1 with a warning.
        if (value.value == 0.0)
            continue;
        const Number used = reader.clamped(item.key, value, -1.0, 1.0);
        balance_parts << QLatin1String(item.option) + QLatin1Char('=') + used.text();
    }
    if (!balance_parts.isEmpty())
        filters << QStringLiteral("colorbalance=") + balance_parts.join(QLatin1Char(':'));

    const double white = reader.number("white", Number::of(1.0)).value;
    const double black = reader.number("black", Number::of(0.0)).value;
    // The curve maps input 0 to the black level and input 1 to the white level. Unlike the other
    // keys, out-of-range levels are clamped into 0..1 silently.
    if (white != 1.0 || black != 0.0) {
        const double white_level = std::clamp(white, 0.0, 1.0);
        const double black_level = std::clamp(black, 0.0, 1.0);
        filters << QStringLiteral("curves=all='0/") + format_number(black_level) + QStringLiteral(" 1/")
                + format_number(white_level) + QLatin1Char('\'');
    }

    // All-neutral colour settings give nullopt, which build_ffmpeg_filtergraph logs as an effect
    // that produced no filter.
    if (filters.isEmpty())
        return std::nullopt;
    return filters.join(QLatin1Char(','));
}

// Backslash before every character that ends or changes a token at one parsing level of
// FFmpeg; whitespace is escaped too so leading and trailing spaces survive the trimming.
QString escape_with(const QString& text, QLatin1String specials)
{
    QString out;
    // Reserves for the worst case, where every character gets a backslash.
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Non-ASCII characters are never escaped. The u < 128 test also stops the cast to char
        // from folding a higher code point onto a special ASCII character.
        if (u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f'
            || (u < 128 && specials.contains(QLatin1Char(static_cast<char>(u)))))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The lut3d file name escaped first as an option value, then as text inside a filter chain.
QString lut3d_file_option(const QString& path)
{
    const QString as_option_value = escape_with(path, QLatin1String("\\':"));
    return QStringLiteral("lut3d=file=") + escape_with(as_option_value, QLatin1String("\\'[],;"));
}

std::optional<QString> lut3d_filter(const ParamReader& reader)
{
    const std::optional<QString> path = reader.text("lut_path");
    // A missing, empty or non-file path gives nullopt without a warning of its own; the caller
    // then logs its generic one.
    if (!path || path->isEmpty() || !QFileInfo(*path).isFile())
        return std::nullopt;
    // lut3d picks its reader from the extension and refuses any other file.
    const qsizetype dot = path->lastIndexOf(QLatin1Char('.'));
    // Whatever follows the last dot, lowercased, so "look.CUBE" is accepted; a path with no dot
    // gives an empty extension, which is refused.
    const QString extension = dot < 0 ? QString() : path->mid(dot + 1).toLower();
    static const QStringList readable{QStringLiteral("cube"), QStringLiteral("3dl"), QStringLiteral("dat"),
        QStringLiteral("m3d"), QStringLiteral("csp")};
    if (!readable.contains(extension)) {
        get_logger().warning(QStringLiteral("Archivo LUT con extensión no reconocida: %1").arg(*path));
        return std::nullopt;
    }
    return lut3d_file_option(*path);
}

std::optional<QString> effect_filter(const EffectSettings& effect)
{
    const ParamReader reader(effect);
    // Names match case-insensitively. An unknown name gives nullopt, which the caller warns about
    // like a failed effect.
    const QString name = effect.name.toLower();
    if (name == QLatin1String("sharpen"))
        return sharpen_filter(reader);
    if (name == QLatin1String("denoise"))
        return denoise_filter(reader);
    if (name == QLatin1String("deband"))
        return deband_filter(reader);
    if (name == QLatin1String("color"))
        return color_filter(reader);
    if (name == QLatin1String("lut3d"))
        return lut3d_filter(reader);
    return std::nullopt;
}

// Size w by h with top-left corner x, y in the source frame, in the order crop=w:h:x:y writes
// them.
struct CropBox {
    std::int64_t w = 0;
    std::int64_t h = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

QString crop_text(const CropBox& box)
{
    return QStringLiteral("crop=%1:%2:%3:%4").arg(box.w).arg(box.h).arg(box.x).arg(box.y);
}

std::optional<CropBox> custom_crop_box(const CropSettings& crop, std::int64_t W, std::int64_t H)
{
    // A missing or zero width or height means no custom crop.
    if (!crop.width || !crop.height || *crop.width == 0 || *crop.height == 0)
        return std::nullopt;
    // A negative size is raised to the 2-pixel minimum and a negative offset to 0.
    std::int64_t w = std::max<std::int64_t>(2, *crop.width);
    std::int64_t h = std::max<std::int64_t>(2, *crop.height);
    std::int64_t x = std::max<std::int64_t>(0, crop.x);
    std::int64_t y = std::max<std::int64_t>(0, crop.y);
    // An origin at or past the frame's edge is moved back to leave 2 pixels, e.g. x = 2000 on a
    // 1920-wide frame becomes 1918.
    if (x >= W)
        x = std::max<std::int64_t>(0, W - 2);
    if (y >= H)
        y = std::max<std::int64_t>(0, H - 2);
    // Fits inside the frame, then cuts down to even with a floor of 2: width 101 at x = 0 becomes
    // 100, and width 100 at x = 1900 on 1920 pixels becomes 20.
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    w = std::max<std::int64_t>(2, w - w % 2);
    h = std::max<std::int64_t>(2, h - h % 2);
    // The floor of 2 can exceed the room left, so the size is fitted again; on a 1-pixel-wide
    // frame w ends at 1 and the crop is dropped.
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    if (w < 2 || h < 2)
        return std::nullopt;
    return CropBox{w, h, x, y};
}

// Full height (or full width) at the preset's ratio, both sides cut down to even: the encoder
// only takes even sizes, and a 9:16 crop of 1920x1080 is written 606 wide, not 607.
CropBox ratio_crop_box(const CropSettings& crop, double ratio, std::int64_t W, std::int64_t H)
{
    // Checked on its own before the division W / H below.
    if (H == 0)
        throw ValueError(QStringLiteral("No se puede aplicar el recorte %1: el video tiene una altura de 0 píxeles")
                             .arg(crop_preset_value(crop.preset)));
    if (W <= 0 || H < 0)
        throw ValueError(QStringLiteral("No se puede aplicar el recorte %1: tamaño de video no válido (%2x%3)")
                             .arg(crop_preset_value(crop.preset))
                             .arg(W)
                             .arg(H));
    std::int64_t new_w = W;
    std::int64_t new_h = H;
    // A frame wider than the ratio keeps its height and takes width H*ratio; otherwise it keeps
    // its width and takes height W/ratio. For example, 1:1 on 1920x1080 gives 1080x1080.
    if (static_cast<double>(W) / static_cast<double>(H) > ratio)
        new_w = static_cast<std::int64_t>(std::floor(static_cast<double>(H) * ratio));
    else
        new_h = static_cast<std::int64_t>(std::floor(static_cast<double>(W) / ratio));
    // 9:16 on a 1000x1 frame gives width floor(0.5625) = 0 and throws.
    if (new_w < 1 || new_h < 1)
        throw ValueError(QStringLiteral("No se puede aplicar el recorte %1 a un video de %2x%3 píxeles")
                             .arg(crop_preset_value(crop.preset))
                             .arg(W)
                             .arg(H));
    // A side of 1 stays 1, since cutting it to even would leave 0.
    if (new_w >= 2)
        new_w -= new_w % 2;
    if (new_h >= 2)
        new_h -= new_h % 2;
    // Offsets are clamped so the box stays in the frame: 1080x1080 on 1920x1080 limits x to 0..840
    // and y to 0.
    const std::int64_t x = std::max<std::int64_t>(0, std::min<std::int64_t>(crop.x, W - new_w));
    const std::int64_t y = std::max<std::int64_t>(0, std::min<std::int64_t>(crop.y, H - new_h));
    return CropBox{new_w, new_h, x, y};
}

std::optional<CropBox> crop_box(const CropSettings& crop, int original_width, int original_height)
{
    if (crop.preset == CropPreset::ORIGINAL)
        return std::nullopt;
    if (crop.preset == CropPreset::CUSTOM)
        return custom_crop_box(crop, original_width, original_height);
    // Every preset other than ORIGINAL and CUSTOM has a ratio, so the dereference holds.
    return ratio_crop_box(crop, *crop.get_aspect_ratio(), original_width, original_height);
}

std::optional<QString> crop_filter(const CropSettings& crop, int original_width, int original_height)
{
    if (const auto box = crop_box(crop, original_width, original_height))
        return crop_text(*box);
    return std::nullopt;
}

} // namespace

// Uses the same crop_box as the chain, so it throws on the same frames and returns exactly the
// crop's size; without a crop it returns the input size.
std::pair<int, int> EditGraph::output_frame_size(int original_width, int original_height) const
{
    if (const auto box = crop_box(crop, original_width, original_height))
        return {static_cast<int>(box->w), static_cast<int>(box->h)};
    return {original_width, original_height};
}

QString EditGraph::build_ffmpeg_filtergraph(int original_width, int original_height) const
{
    QStringList filters;
    Log& log = get_logger();

    // The crop goes first so the effects run on the cropped frame. A custom crop that does not fit
    // adds nothing and logs nothing.
    if (crop.preset != CropPreset::ORIGINAL) {
        if (auto filter = crop_filter(crop, original_width, original_height)) {
            log.debug(QStringLiteral("Filtro crop agregado: ") + *filter);
            filters << *filter;
        }
    }

    // Effects run in list order, which is the order the filters apply; disabled ones are skipped
    // without a log line.
    for (const EffectSettings& effect : effects) {
        if (!effect.enabled)
            continue;
        if (auto filter = effect_filter(effect)) {
            log.debug(QStringLiteral("Filtro %1 agregado: %2").arg(effect.name, *filter));
            filters << *filter;
        } else {
            log.warning(QStringLiteral("Efecto %1 activado pero no generó filtro válido").arg(effect.name));
        }
    }

    // An empty string tells callers to pass no filter at all.
    if (filters.isEmpty())
        return QString();
    const QString chain = filters.join(QLatin1Char(','));
    log.debug(QStringLiteral("Filtergraph final: ") + chain);
    return chain;
}
