/*
 * Reads typed text back into a plain value by learning how the parameter's own text function
 * writes values. split normalises a text and cuts it into prefix, number and suffix. learn applies
 * split to 401 evenly spaced positions, keeps word texts with a value, and groups numbers by
 * prefix and suffix into units, each with a fitted scale. parse picks a unit, then multiplies by
 * its scale or bisects, and clamps and snaps the result. The table is learnt once, on the first
 * learnt() call.
 */
#include "brim/params/ReadoutReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace brim::params
{
namespace
{
// Units that convert into each other, each with its factor in the family's
// base unit.
struct UnitFamily
{
    std::vector<std::pair<juce::String, double>> members;

    // Zero marks a suffix outside the family, and callers test for a positive factor. Suffixes
    // compare as split leaves them: lower case, hence "hz" and "khz".
    double factorOf (const juce::String& suffix) const
    {
        for (auto& [name, factor] : members)
            if (name == suffix)
                return factor;
        return 0.0;
    }
};

// Factors are relative to seconds and hertz, so a ratio of two factors converts between members:
// typed "s" against a shown "ms" gives 1.0 / 0.001 = 1000.
const std::vector<UnitFamily>& unitFamilies()
{
    // A function-local static: built once, thread-safe.
    static const std::vector<UnitFamily> families {
        { { { "ms", 0.001 }, { "s", 1.0 } } },
        { { { "hz", 1.0 }, { "khz", 1000.0 } } },
    };
    return families;
}

bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isSign (juce::juce_wchar c) noexcept
{
    return c == '+' || c == '-';
}

bool holdsDigit (const juce::String& s)
{
    return s.containsAnyOf ("0123456789");
}

// Reads the characters of a number made of an optional sign, digits and at
// most one point. A number too long for a double overflows to infinity (which
// the range's clamp then takes care of) or underflows to zero.
double readNumber (const std::string& digits)
{
    // The sign is stripped and applied afterwards because std::from_chars takes a leading '-' but
    // not a '+'; "+2.5" thus reads 2.5.
    const bool negative = ! digits.empty() && digits.front() == '-';
    const auto* first = digits.data() + (! digits.empty() && isSign (static_cast<juce::juce_wchar> (digits.front())) ? 1 : 0);
    const auto* last = digits.data() + digits.size();

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);

    // On out-of-range std::from_chars leaves value untouched, so the digits decide: a non-zero
    // digit before the point means overflow to infinity; otherwise the text was a tiny fraction
    // that underflowed to zero.
    if (error == std::errc::result_out_of_range)
    {
        const std::string_view unsignedDigits (first, static_cast<std::size_t> (last - first));
        const auto wholePart = unsignedDigits.substr (0, unsignedDigits.find ('.'));
        const bool huge = wholePart.find_first_not_of ('0') != std::string_view::npos;
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -value : value;
    }

    if (error != std::errc())
        return 0.0;

    return negative ? -value : value;
}

// The learnt sample of a text that showed a number.
struct Sample
{
    // An index into Table::units rather than an iterator, because later push_back calls may
    // reallocate the vector.
    std::size_t unit;
    double number;
    float value;
    int decimals;
};

// True when the sample's value is number x scale within half a step of the
// last shown digit, plus a small relative margin. A NaN never fits.
bool fits (const Sample& s, double scale)
{
    const auto value = static_cast<double> (s.value);
    if (std::isnan (value))
        return false;

    // 0.501 is half a step of the last shown digit plus a margin for ties. With scale 0.001 (value
    // in seconds, shown in ms) and no decimals, "250 ms" allows 0.000502 around 0.25; the relative
    // term absorbs float rounding of large values.
    const auto tolerance = std::abs (scale) * 0.501 * std::pow (10.0, -s.decimals)
                         + std::max (std::abs (value), 1.0) * 0.000001;
    return std::abs (value - s.number * scale) <= tolerance;
}

bool sameUnit (const ReadoutReader::Unit& u, const juce::String& prefix, const juce::String& suffix)
{
    return u.prefix == prefix && u.suffix == suffix;
}
}

// The table starts empty and is held by shared_ptr, so copies of the reader share one table and
// its once flag.
ReadoutReader::ReadoutReader (TextFunction textFunction, juce::NormalisableRange<float> parameterRange)
    : text (std::move (textFunction)),
      range (std::move (parameterRange)),
      table (std::make_shared<Table>())
{
    // Without a text there is nothing to learn from: every entry keeps the value.
    if (text == nullptr)
        text = [] (float, int) { return juce::String(); };
}

ReadoutReader::Reading ReadoutReader::split (const juce::String& input)
{
    // Typed and shown text are made to compare alike: " 2,5 KHz" becomes "2.5khz", and the minus
    // sign U+2212 becomes '-'.
    auto cleaned = input.trim()
                        .toLowerCase()
                        .removeCharacters (" \t")
                        .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x2212)), "-");

    // A comma is a decimal point only when no point is present; in "1,000.5" it stays, so the
    // number ends at 1 and the suffix ",000.5" holds digits, which makes the reading not ok.
    if (! cleaned.containsChar ('.'))
        cleaned = cleaned.replaceCharacter (',', '.');

    Reading reading;
    // Empty text reads with ok false, so parse keeps the current value.
    if (cleaned.isEmpty())
        return reading;

    std::vector<juce::juce_wchar> c;
    for (auto p = cleaned.getCharPointer(); ! p.isEmpty();)
        c.push_back (p.getAndAdvance());

    const auto n = c.size();
    const auto digitAt = [&] (std::size_t i) { return i < n && isDigit (c[i]); };

    auto start = n;
    // A number starts at the first digit, at a sign or point just before a digit, or at a sign,
    // point, digit: "-.5ms" starts at '-', "l50" at '5'.
    for (std::size_t i = 0; i < n; ++i)
    {
        const bool here = digitAt (i)
                       || ((isSign (c[i]) || c[i] == '.') && digitAt (i + 1))
                       || (isSign (c[i]) && i + 1 < n && c[i + 1] == '.' && digitAt (i + 2));
        if (here)
        {
            start = i;
            break;
        }
    }

    if (start == n)
    {
        reading.ok = true;
        reading.prefix = cleaned;
        return reading;
    }

    std::string digits;
    auto end = start;
    if (isSign (c[end]))
        digits += static_cast<char> (c[end++]);

    // One leading sign, digits and a single point are taken; a second point ends the number, so
    // "1.2.3" reads 1.2 with suffix ".3", which the digit test below rejects.
    bool seenPoint = false;
    while (end < n)
    {
        if (isDigit (c[end]))
        {
            if (seenPoint)
                ++reading.decimals;
        }
        else if (c[end] == '.' && ! seenPoint)
        {
            seenPoint = true;
        }
        else
        {
            break;
        }
        digits += static_cast<char> (c[end++]);
    }

    reading.prefix = cleaned.substring (0, static_cast<int> (start));
    reading.suffix = cleaned.substring (static_cast<int> (end));
    reading.number = readNumber (digits);
    reading.hasNumber = true;
    // A digit on either side means the text held more than one number, which no unit describes.
    reading.ok = ! holdsDigit (reading.prefix) && ! holdsDigit (reading.suffix);
    return reading;
}

const ReadoutReader::Table& ReadoutReader::learnt() const
{
    std::call_once (table->once, [this] { learn (*table); });
    return *table;
}

void ReadoutReader::learn (Table& into) const
{
    std::vector<Sample> samples;
    samples.reserve (learningSamples);

    // The positions are p = j / 400 for j = 0 to 400, mapped and snapped, so both range ends are
    // sampled and every learnt value is one the parameter can hold.
    for (int j = 0; j < learningSamples; ++j)
    {
        const auto p = static_cast<float> (j) / static_cast<float> (learningSamples - 1);
        const auto v = range.snapToLegalValue (range.convertFrom0to1 (p));
        const auto r = split (text (v, 0));

        if (! r.ok)
            continue;

        // Samples run from the low end upward, so each word keeps the value at the lowest
        // normalised position that showed it.
        if (! r.hasNumber)
        {
            const bool known = std::any_of (into.words.begin(), into.words.end(), [&] (auto& w) { return w.first == r.prefix; });
            if (! known)
                into.words.emplace_back (r.prefix, v);
            continue;
        }

        auto found = std::find_if (into.units.begin(), into.units.end(), [&] (auto& u) { return sameUnit (u, r.prefix, r.suffix); });
        if (found == into.units.end())
        {
            Unit u;
            u.prefix = r.prefix;
            u.suffix = r.suffix;
            u.minValue = v;
            u.maxValue = v;
            into.units.push_back (u);
            found = into.units.end() - 1;
        }

        auto& u = *found;
        u.minValue = std::min (u.minValue, v);
        u.maxValue = std::max (u.maxValue, v);
        u.sumValueNumber += static_cast<double> (v) * r.number;
        u.sumNumberSquared += r.number * r.number;
        samples.push_back ({ static_cast<std::size_t> (found - into.units.begin()), r.number, v, r.decimals });
    }

    for (std::size_t index = 0; index < into.units.size(); ++index)
    {
        auto& u = into.units[index];
        const auto allFit = [&] (double scale)
        {
            return std::all_of (samples.begin(), samples.end(), [&] (const Sample& s) { return s.unit != index || fits (s, scale); });
        };

        // When every shown number was zero there is no slope; the unit is marked non-linear, so
        // parse bisects.
        if (! (u.sumNumberSquared > 0.0))
        {
            u.scale = 0.0;
            u.linear = false;
            continue;
        }

        // The least-squares slope through zero...
        const auto o = u.sumValueNumber / u.sumNumberSquared;
        if (o == 0.0)
        {
            u.scale = 0.0;
            u.linear = false;
            continue;
        }

        // ...preferring the power of ten near it when every sample agrees, so
        // that percent is exactly 0.01 and milliseconds exactly 0.001.
        const auto e = std::copysign (std::pow (10.0, std::round (std::log10 (std::abs (o)))), o);
        if (e != 0.0 && std::abs (o / e - 1.0) < 0.05 && allFit (e))
        {
            u.scale = e;
            continue;
        }

        // Otherwise the fitted slope is the scale, and a sample that misses it beyond the shown
        // precision sends this unit to bisection.
        u.scale = o;
        if (! allFit (o))
            u.linear = false;
    }
}

double ReadoutReader::shownNumber (double x) const
{
    return split (text (static_cast<float> (x), 0)).number;
}

double ReadoutReader::search (const Unit& unit, double target) const
{
    const bool rising = shownNumber (unit.maxValue) >= shownNumber (unit.minValue);

    const auto bisect = [&] (bool strict)
    {
        double lo = unit.minValue, hi = unit.maxValue;
        // Each step halves the interval, so the result stays within [minValue, maxValue]; a target
        // beyond the unit lands at its nearer end.
        for (int i = 0; i < bisectionSteps; ++i)
        {
            const auto mid = (lo + hi) / 2.0;
            const auto f = shownNumber (mid);
            const bool above = strict ? (rising ? f > target : f < target)
                                      : (rising ? f >= target : f <= target);
            (above ? hi : lo) = mid;
        }
        return (lo + hi) / 2.0;
    };

    // The middle of the values that show the target, or the edge where the
    // shown number crosses it.
    const auto first = bisect (false);
    // For a rising readout, the non-strict pass converges to the lowest value showing at least
    // target, and the strict pass to the highest showing at most target. With wholeCentsText, 25.5
    // and 26.5 both show "26", so target 26 gives about 25.5 and 26.5, averaging 26.
    const auto second = bisect (true);
    return (first + second) / 2.0;
}

float ReadoutReader::parse (const juce::String& typed, float current) const
{
    const auto& learntTable = learnt();
    const auto& units = learntTable.units;
    const auto r = split (typed);

    if (! r.ok)
        return current;

    if (! r.hasNumber)
    {
        for (auto& [word, value] : learntTable.words)
            if (word == r.prefix)
                return value;
        return current;
    }

    const auto shown = split (text (current, 0));
    const bool shownNumber = shown.ok && shown.hasNumber;
    const auto findUnit = [&] (const juce::String& prefix, const juce::String& suffix) -> const Unit*
    {
        for (auto& u : units)
            if (sameUnit (u, prefix, suffix))
                return &u;
        return nullptr;
    };

    const Unit* chosen = nullptr;
    double value = 0.0;
    bool haveValue = false;

    const bool typedPrefix = r.prefix.isNotEmpty();
    const bool typedSuffix = r.suffix.isNotEmpty();

    if (! typedPrefix && ! typedSuffix)
    {
        // A bare number is read in the unit shown now, else in the unit whose
        // learnt values lie nearest the current value.
        if (shownNumber)
            chosen = findUnit (shown.prefix, shown.suffix);

        if (chosen == nullptr)
        {
            // Distance is zero inside a unit's learnt range, and ties go to the unit with the
            // larger minValue. This runs when the readout is a word, as when a level shows "Off"
            // and "-12" is typed.
            auto bestDistance = std::numeric_limits<float>::infinity();
            for (auto& u : units)
            {
                const auto distance = current < u.minValue ? u.minValue - current
                                    : current > u.maxValue ? current - u.maxValue
                                                           : 0.0f;
                if (chosen == nullptr || distance < bestDistance
                    || (distance == bestDistance && u.minValue > chosen->minValue))
                {
                    chosen = &u;
                    bestDistance = distance;
                }
            }
        }

        if (chosen == nullptr)
            return current;
    }
    else if ((chosen = findUnit (r.prefix, r.suffix)) != nullptr)
    {
    }
    else if (typedPrefix && typedSuffix)
    {
        return current;
    }
    else
    {
        // Only one side was typed, so the candidates are the units sharing that side. The shown
        // unit wins, then the first with a positive scale, then the first learnt.
        std::vector<const Unit*> candidates;
        for (auto& u : units)
            if (typedPrefix ? u.prefix == r.prefix : u.suffix == r.suffix)
                candidates.push_back (&u);

        if (! candidates.empty())
        {
            if (shownNumber)
                for (auto* u : candidates)
                    if (sameUnit (*u, shown.prefix, shown.suffix))
                    {
                        chosen = u;
                        break;
                    }

            if (chosen == nullptr)
                for (auto* u : candidates)
                    if (u->scale > 0.0)
                    {
                        chosen = u;
                        break;
                    }

            if (chosen == nullptr)
                chosen = candidates.front();
        }
        else if (typedSuffix)
        {
            // A unit the parameter never showed, but of the same family as
            // one it did ("0.3 s" on a range shown only in ms).
            for (auto& u : units)
            {
                if (u.prefix.isNotEmpty())
                    continue;

                double v = 0.0;
                for (auto& family : unitFamilies())
                {
                    const auto typedFactor = family.factorOf (r.suffix);
                    const auto unitFactor = family.factorOf (u.suffix);
                    if (typedFactor > 0.0 && unitFactor > 0.0)
                    {
                        // For example, a unit shown in "ms" with scale 0.001 and typed "0.3s" give
                        // v = 1000 and w = 1, so the value is 0.3. Only units without a prefix are
                        // tried, in learnt order.
                        v = typedFactor / unitFactor;
                        break;
                    }
                }

                if (v > 0.0)
                {
                    chosen = &u;
                    const auto w = v * u.scale;
                    if (w != 0.0)
                    {
                        value = w * r.number;
                        haveValue = true;
                    }
                    break;
                }
            }

            if (chosen == nullptr)
                return current;
        }
        else
        {
            return current;
        }
    }

    if (! haveValue)
        value = chosen->linear ? r.number * chosen->scale
                               : search (*chosen, r.number);

    auto result = static_cast<float> (value);
    // A NaN keeps the current value; infinities from overlong digits pass on and clamp to the
    // range ends.
    if (std::isnan (result))
        return current;

    // Clamping first keeps the result inside the range, and snapToLegalValue then moves it onto
    // the range's interval.
    result = result < range.start ? range.start : (result > range.end ? range.end : result);
    return range.snapToLegalValue (result);
}
}
