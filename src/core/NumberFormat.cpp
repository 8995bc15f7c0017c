#include "core/NumberFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace norvik {

namespace {

// Digits kept of a value: more than any precision we round to, plus the deciding digit.
constexpr int kMaxDigits = 40;
constexpr int kMaxPrecision = 30;
constexpr int kMaxDecimals = 20;
constexpr int kFixedDigits = 6;

// A non-negative decimal: digits[0].digits[1]... x 10^exponent, no leading or trailing zeros.
// count == 0 is zero. Digits past kMaxDigits are cut off, not rounded: rounding halves away
// from zero only ever looks at the first digit dropped, so a cut tail cannot change a result.
struct Decimal
{
    char digits[kMaxDigits];
    int count = 0;
    int exponent = 0;
};

// Fills `d` from the decimal text of an exact value: its digits (a '.' may sit among them) and
// the number of those digits that stand before the point.
void takeDigits(Decimal &d, const char *begin, const char *end, int integerDigits)
{
    const char *p = begin;
    while (p != end && (*p == '0' || *p == '.'))
        ++p;
    if (p == end)
        return;
    int index = static_cast<int>(p - begin);
    if (index > integerDigits && std::find(begin, p, '.') != p)
        --index; // the point is not a digit
    d.exponent = integerDigits - 1 - index;
    for (; p != end && d.count < kMaxDigits; ++p) {
        if (*p != '.')
            d.digits[d.count++] = *p;
    }
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
}

// The exact digits of a finite, positive double. A double is m * 2^e; with m odd and e < 0 its
// decimal expansion ends exactly -e places after the point: m * 5^-e is the integer of its
// digits. Most values (all single-precision readings of a sane size) take the integer way;
// the rest is printed by std::to_chars with that many decimals, which is exact as well.
Decimal exactDecimal(double magnitude)
{
    int binaryExponent = 0;
    const double fraction = std::frexp(magnitude, &binaryExponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    const int exponent = binaryExponent - 53 + zeros;

    Decimal d;
    if (exponent >= -27 && exponent <= 10) {
        // m < 2^53 and 5^27 < 2^63: the product fits in 128 bits.
        static constexpr auto powersOfFive = [] {
            std::array<std::uint64_t, 28> p{};
            p[0] = 1;
            for (std::size_t i = 1; i < p.size(); ++i)
                p[i] = p[i - 1] * 5;
            return p;
        }();
        const int decimals = exponent < 0 ? -exponent : 0;
        const unsigned __int128 digits = exponent < 0
            ? static_cast<unsigned __int128>(mantissa) * powersOfFive[std::size_t(decimals)]
            : static_cast<unsigned __int128>(mantissa) << exponent;
        char text[48];
        char *end = text;
        constexpr std::uint64_t tenTo19 = 10'000'000'000'000'000'000ULL;
        if (digits >> 64 == 0) {
            end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(digits)).ptr;
        } else {
            const auto high = static_cast<std::uint64_t>(digits / tenTo19);
            const auto low = static_cast<std::uint64_t>(digits % tenTo19);
            end = std::to_chars(text, text + sizeof text, high).ptr;
            char *const lowEnd = std::to_chars(end, text + sizeof text, low).ptr;
            const auto lowLength = lowEnd - end;
            std::memmove(end + (19 - lowLength), end, std::size_t(lowLength));
            std::memset(end, '0', std::size_t(19 - lowLength));
            end += 19;
        }
        takeDigits(d, text, end, static_cast<int>(end - text) - decimals);
        return d;
    }

    // Worst cases: 309 integer digits (DBL_MAX), 1074 decimals (the smallest subnormal).
    char text[1100 + 320];
    const int decimals = exponent < 0 ? -exponent : 0;
    const char *const end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, decimals).ptr;
    const char *const begin = text;
    takeDigits(d, begin, end, static_cast<int>(std::find(begin, end, '.') - begin));
    return d;
}

// Rounds to the decimal place 10^place, halves away from zero.
void roundAt(Decimal &d, int place)
{
    const int keep = d.exponent - place + 1;
    if (d.count == 0 || keep >= d.count)
        return;
    if (keep < 0) {
        d.count = 0;
        return;
    }
    const bool up = d.digits[keep] >= '5';
    d.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9')
            --i;
        if (i < 0) { // all nines (or nothing kept): the value becomes the next power of ten
            d.digits[0] = '1';
            d.count = 1;
            d.exponent += 1;
            return;
        }
        ++d.digits[i];
        d.count = i + 1;
        return;
    }
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
}

// Small output buffer; the longest text is a 30-digit scientific form with its exponent.
class Writer
{
public:
    void put(char16_t c) { m_text[m_size++] = c; }
    void put(QChar c) { m_text[m_size++] = c.unicode(); }
    void put(const char16_t *text)
    {
        while (*text)
            put(*text++);
    }
    void putExponent(int exponent)
    {
        put(u'E');
        if (exponent < 0)
            put(u'-');
        char digits[8];
        const auto result = std::to_chars(digits, digits + sizeof digits, std::abs(exponent));
        for (const char *p = digits; p != result.ptr; ++p)
            put(char16_t(*p));
    }
    QString text() const { return QString(reinterpret_cast<const QChar *>(m_text), m_size); }

private:
    char16_t m_text[96];
    qsizetype m_size = 0;
};

void writeScientific(Writer &w, bool negative, const Decimal &d, QChar separator)
{
    if (negative)
        w.put(u'-');
    w.put(char16_t(d.digits[0]));
    if (d.count > 1) {
        w.put(separator);
        for (int i = 1; i < d.count; ++i)
            w.put(char16_t(d.digits[i]));
    }
    w.putExponent(d.exponent);
}

// Integer digits of a rounded value: at least "0", zero-filled past its last significant digit.
void writeIntegerPart(Writer &w, const Decimal &d)
{
    if (d.count == 0 || d.exponent < 0) {
        w.put(u'0');
        return;
    }
    for (int i = 0; i <= d.exponent; ++i)
        w.put(i < d.count ? char16_t(d.digits[i]) : u'0');
}

// "INF", "-INF", "NAN"; false for finite values.
bool writeSpecial(Writer &w, double value)
{
    if (std::isnan(value)) {
        w.put(u"NAN");
        return true;
    }
    if (std::isinf(value)) {
        w.put(value < 0 ? u"-INF" : u"INF");
        return true;
    }
    return false;
}

} // namespace

QString FormatFixed(double value, int decimals, QChar decimalSeparator)
{
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    Writer w;
    if (writeSpecial(w, value))
        return w.text();

    Decimal d;
    if (value != 0) {
        d = exactDecimal(std::fabs(value));
        // At most 6 significant digits and at most `decimals` decimals: the coarser place wins.
        roundAt(d, std::max(-decimals, d.exponent - (kFixedDigits - 1)));
    }
    const bool negative = value < 0 && d.count > 0;
    if (d.count > 0 && d.exponent >= kFixedDigits) {
        writeScientific(w, negative, d, decimalSeparator);
        return w.text();
    }
    if (negative)
        w.put(u'-');
    writeIntegerPart(w, d);
    if (decimals > 0) {
        w.put(decimalSeparator);
        for (int place = 1; place <= decimals; ++place) {
            const int i = d.exponent + place;
            w.put(d.count > 0 && i >= 0 && i < d.count ? char16_t(d.digits[i]) : u'0');
        }
    }
    return w.text();
}

QString FormatGeneral(double value, int precision, QChar decimalSeparator)
{
    precision = std::clamp(precision, 1, kMaxPrecision);
    Writer w;
    if (writeSpecial(w, value))
        return w.text();
    if (value == 0) {
        w.put(u'0');
        return w.text();
    }

    Decimal d = exactDecimal(std::fabs(value));
    roundAt(d, d.exponent - precision + 1);
    // The notation follows the rounded value: 0.00009999995 with 6 digits is 0.0001, fixed.
    const bool negative = value < 0;
    if (d.exponent >= precision || d.exponent < -4) {
        writeScientific(w, negative, d, decimalSeparator);
        return w.text();
    }
    if (negative)
        w.put(u'-');
    writeIntegerPart(w, d);
    const int fractionStart = std::max(d.exponent + 1, 0);
    if (d.count > fractionStart) {
        w.put(decimalSeparator);
        for (int place = d.exponent + 1; place < 0; ++place)
            w.put(u'0');
        for (int i = fractionStart; i < d.count; ++i)
            w.put(char16_t(d.digits[i]));
    }
    return w.text();
}

namespace {

// The regional grammar, rewritten into the plain form std::from_chars reads ("123.45e-6",
// without sign). `magnitude` estimates the power of ten of the value, to tell an overflow from
// an underflow when the conversion reports the value out of range.
struct ScannedNumber
{
    std::string plain; // short entries stay in the string's own buffer
    bool negative = false;
    bool zero = true;
    long long magnitude = 0;
};

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<ScannedNumber> scanNumber(QStringView text, QChar separator)
{
    const char16_t sep = separator.unicode();
    const qsizetype size = text.size();
    qsizetype i = 0;
    auto at = [&](qsizetype k) { return k < size ? text[k].unicode() : char16_t(0); };

    while (at(i) == u' ')
        ++i;

    ScannedNumber n;
    if (at(i) == u'+' || at(i) == u'-')
        n.negative = at(i++) == u'-';

    int digits = 0;
    long long integerDigits = 0; // significant digits before the separator
    long long leadingFractionZeros = 0;
    bool seenSeparator = false;
    for (;; ++i) {
        const char16_t c = at(i);
        if (isDigit(c)) {
            ++digits;
            n.plain.push_back(char(c));
            if (c != u'0' && n.zero) {
                n.zero = false;
            }
            if (!seenSeparator && !n.zero)
                ++integerDigits;
            else if (seenSeparator && n.zero)
                ++leadingFractionZeros;
        } else if (c == sep && !seenSeparator && i < size) {
            seenSeparator = true;
            n.plain.push_back('.');
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;

    long long exponent = 0;
    if (at(i) == u'e' || at(i) == u'E') {
        ++i;
        bool negativeExponent = false;
        if (at(i) == u'+' || at(i) == u'-')
            negativeExponent = at(i++) == u'-';
        if (!isDigit(at(i)))
            return std::nullopt;
        n.plain.push_back('e');
        if (negativeExponent)
            n.plain.push_back('-');
        for (; isDigit(at(i)); ++i) {
            n.plain.push_back(char(at(i)));
            exponent = std::min(exponent * 10 + (at(i) - u'0'), 1'000'000'000LL);
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (at(i) == u' ')
        ++i;
    if (i != size)
        return std::nullopt;

    n.magnitude = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
    return n;
}

template<typename T>
std::optional<T> parseRegional(QStringView text, QChar separator)
{
    const auto scanned = scanNumber(text, separator);
    if (!scanned)
        return std::nullopt;
    T value = 0;
    const char *const first = scanned->plain.data();
    const char *const last = first + scanned->plain.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (scanned->magnitude > 0)
            return std::nullopt; // beyond the range of T
        value = 0; // too small for T: reads as zero
    } else if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return scanned->negative ? -value : value;
}

} // namespace

std::optional<double> ParseRegionalNumber(QStringView text, QChar decimalSeparator)
{
    return parseRegional<double>(text, decimalSeparator);
}

std::optional<float> ParseRegionalFloat(QStringView text, QChar decimalSeparator)
{
    return parseRegional<float>(text, decimalSeparator);
}

} // namespace norvik
