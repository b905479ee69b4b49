/*
 * Turns the bytes of a web font into registered typefaces and lists those of loaded faces for the
 * text measurer. LoadWebFont works from content keys: it looks up facts and registrations under
 * them first and decodes the file only when one of them is missing. For a variable font,
 * ChooseInstanceWeights picks the weights and VariationAxisValues gives the axis values at each
 * weight, which also form that instance's key. If no instance results, the file itself is
 * registered. MakeFaceEntries later reads the finished LoadedFont through the page's WebFace
 * records.
 */
#include "browser/fonts/WebFontLoading.h"

#include "browser/css/CssText.h"
#include "browser/css/Token.h"
#include "browser/fonts/FontTables.h"

#include "core/Exception.h"
#include "core/Random.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace browser::fonts
{
    namespace
    {
        using css::Token;
        using css::TokenKind;

        // With whitespace gone, callers can test positions and counts directly: "oblique 10deg
        // 20deg" is three tokens however it is spaced.
        core::Array<Token> WebFontTokens(core::StringView text)
        {
            core::Array<Token> out;
            for (Token& token : css::Tokenize(text))
                if (token.kind != TokenKind::Whitespace)
                    out.PushBack(std::move(token));
            return out;
        }

        // A font-stretch value as a percentage; false for anything else.
        bool StretchValue(const Token& token, float& percentage) noexcept
        {
            for (const StretchKeyword& keyword : StretchKeywords)
                if (token.MatchesIdent(keyword.name))
                {
                    percentage = keyword.percentage;
                    return true;
                }
            if (token.kind == TokenKind::Percentage)
            {
                percentage = float(token.number);
                return true;
            }
            return false;
        }

        // Leaves degrees untouched when the token is not an angle, so a caller's default survives
        // a failed parse.
        bool AngleDegrees(const Token& token, float& degrees) noexcept
        {
            double value = 0;
            if (!AngleTokenDegrees(token, value))
                return false;
            degrees = float(value);
            return true;
        }

        // Packs the first four characters with the first in the top byte and pads short text with
        // spaces: "ab" gives 0x61622020. Characters past the fourth are ignored.
        uint32_t PackTag(core::StringView tag) noexcept
        {
            uint32_t packed = 0;
            for (uint64_t i = 0; i < 4; ++i)
                packed = packed << 8 | (i < tag.Length() ? uint8_t(tag[i]) : uint8_t(' '));
            return packed;
        }

        // A linear search is enough for these few weights. A repeated weight would cost
        // LoadWebFont a second instance of the same design.
        void AppendWeightOnce(core::Array<int32_t>& weights, int32_t weight)
        {
            if (!weights.Contains(weight))
                weights.PushBack(weight);
        }

    }

    core::String MakeUniqueFamilyName()
    {
        uint8_t bytes[10];
        core::RandomBytes(bytes, sizeof bytes);
        core::String name("WebFont");
        for (uint8_t b : bytes)
        {
            // The high nibble comes first, so byte 0xA7 is written as "A7"; ten bytes give the
            // twenty digits.
            const char digits[2] = {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
            name.AppendView(core::StringView(digits, digits + 2));
        }
        return name;
    }

    // The order matters, because LoadWebFont works through the list until its byte budget is used
    // up, so weights near the front are the ones sure to be tried. Without a wght axis the list
    // holds the representative weight alone.
    core::Array<int32_t> ChooseInstanceWeights(const FaceDescriptors& descriptors, const core::Array<FontAxis>& axes)
    {
        core::Array<int32_t> weights;
        weights.PushBack(descriptors.RepresentativeWeight());
        for (const FontAxis& axis : axes)
        {
            if (axis.tag != FontTag("wght"))
                continue;
            // Rounding inwards keeps whole weights inside the axis, and the limits 1 and 1000
            // bound it further: an axis of 250 to 650.5 becomes 250 to 650.
            const float low = std::ceil(axis.minimum > 1 ? axis.minimum : 1.0f);
            const float high = std::floor(axis.maximum < 1000 ? axis.maximum : 1000.0f);
            const int32_t lo = descriptors.weightMin > int32_t(low) ? descriptors.weightMin : int32_t(low);
            const int32_t hi = descriptors.weightMax < int32_t(high) ? descriptors.weightMax : int32_t(high);
            // For a face range of 300 to 900 on an axis of 250 to 650, lo is 300 and hi is 650.
            // The loop adds 500, 600 and 300 in that order, then the ends add only 650, since 300
            // is already present.
            for (int32_t common : {700, 500, 600, 300, 800, 200, 900, 100})
                if (common >= lo && common <= hi)
                    AppendWeightOnce(weights, common);
            // When the face and the axis do not overlap, lo exceeds hi; then neither common
            // weights nor ends are added and the representative weight stands alone.
            if (lo <= hi)
            {
                AppendWeightOnce(weights, lo);
                AppendWeightOnce(weights, hi);
            }
        }
        return weights;
    }

    // Answers 100 for "auto" and for text that does not parse, so callers need no failure path.
    float StretchPercentage(core::StringView text)
    {
        const core::Array<Token> tokens = WebFontTokens(text);
        if (tokens.Count() == 1 && tokens[0].MatchesIdent("auto"))
            return 100;
        float a = 0;
        float b = 0;
        if (tokens.Count() == 1 && StretchValue(tokens[0], a))
            return a;
        if (tokens.Count() == 2 && StretchValue(tokens[0], a) && StretchValue(tokens[1], b))
        {
            // The ends may come in either order. The result is the point of the range closest to
            // 100: "75% 90%" gives 90, "125% 110%" gives 110 and "75% 125%" gives 100.
            const float low = a < b ? a : b;
            const float high = a < b ? b : a;
            return 100 < low ? low : 100 > high ? high : 100;
        }
        return 100;
    }

    // The order of the settings carries meaning, as the last setting of a tag wins:
    // font-variation-settings come at the end so that they override the values derived from the
    // other descriptors.
    core::Array<AxisSetting> VariationAxisValues(const FaceDescriptors& descriptors, int32_t weight)
    {
        core::Array<AxisSetting> settings;
        settings.PushBack(AxisSetting{FontTag("wght"), float(weight)});
        settings.PushBack(AxisSetting{FontTag("wdth"), StretchPercentage(descriptors.Text(Descriptor::FontStretch))});

        const core::Array<Token> style = WebFontTokens(descriptors.Text(Descriptor::FontStyle));
        if (!style.IsEmpty() && style[0].MatchesIdent("italic"))
            settings.PushBack(AxisSetting{FontTag("ital"), 1});
        else if (!style.IsEmpty() && style[0].MatchesIdent("oblique"))
        {
            // This angle stands for a bare "oblique" and for any form that the two branches below
            // do not accept.
            float angle = 14;
            float a = 0;
            float b = 0;
            if (style.Count() == 2 && AngleDegrees(style[1], a))
                angle = a;
            else if (style.Count() == 3 && AngleDegrees(style[1], a) && AngleDegrees(style[2], b))
            {
                // A range is reduced to the angle in it nearest to h. For an italic face "oblique
                // 20deg 30deg" gives 20, while "oblique 0deg 20deg" gives 14.
                const float h = descriptors.italic ? 14.0f : 0.0f;
                const float low = a < b ? a : b;
                const float high = a < b ? b : a;
                angle = h < low ? low : h > high ? high : h;
            }
            // The slnt axis counts a forward lean as negative, the reverse of the CSS angle, so
            // oblique 14deg becomes slnt -14.
            settings.PushBack(AxisSetting{FontTag("slnt"), -angle});
        }

        const core::StringView variations = descriptors.Text(Descriptor::FontVariationSettings);
        if (!variations.Equals("normal"))
        {
            const core::Array<Token> tokens = WebFontTokens(variations);
            // Looks for a string directly followed by a number; commas match neither, so they are
            // passed over. Writing i + 1 < Count() rather than subtracting from the count keeps an
            // empty list from wrapping round.
            for (uint64_t i = 0; i + 1 < tokens.Count(); ++i)
                if (tokens[i].kind == TokenKind::String && tokens[i + 1].kind == TokenKind::Number)
                    settings.PushBack(AxisSetting{PackTag(tokens[i].value), float(tokens[i + 1].number)});
        }
        return settings;
    }

    // The result is null only when the file is unusable or when neither an instance nor the file
    // itself could be registered.
    core::RCPtr<LoadedFont> LoadWebFont(const uint8_t* data, uint64_t length, const FaceDescriptors* given)
    {
        const FaceDescriptors defaults;
        const FaceDescriptors& descriptors = given != nullptr ? *given : defaults;
        const FontContentKey fileKey = FileContentKey(data, length);

        // The file decoded and named for its registration, made only when something it holds is not
        // known yet.
        core::Array<uint8_t> decoded;
        // Separate flags for tried and succeeded make a failed decode final for this call, so the
        // several places that call decode() run the decoder at most once.
        bool decodeTried = false;
        bool decodedOk = false;
        const auto decode = [&]() -> bool {
            if (!decodeTried)
            {
                decodeTried = true;
                decodedOk = WebFontDecoder(data, length, RegisteredFamilyName(fileKey), decoded);
            }
            return decodedOk;
        };

        FontFileFacts facts;
        if (!FindFileFacts(fileKey, facts))
        {
            // A failed decode is recorded too, as usable = false, so a later load that finds these
            // facts returns null without decoding.
            facts.usable = decode();
            if (facts.usable)
            {
                CodePointSet coverage;
                facts.coverageKnown = ReadCharacterCoverage(decoded.Data(), decoded.Count(), coverage);
                if (facts.coverageKnown)
                    facts.coverage = std::move(coverage);
                uint32_t version = 0;
                FontTableList tables;
                // The order of the conditions matters: the table list is filled by ReadSfnt, and
                // ReadAxes runs only once an fvar table is found. A font whose axes cannot be read
                // is treated as static.
                facts.variable = ReadSfnt(decoded.Data(), decoded.Count(), version, tables) &&
                                 FindTable(tables, FontTag("fvar")) != nullptr &&
                                 ReadAxes(FindTable(tables, FontTag("fvar")), facts.axes);
            }
            KeepFileFacts(fileKey, facts);
        }
        if (!facts.usable)
            return nullptr;

        core::RCPtr<LoadedFont> font(new LoadedFont);
        if (facts.coverageKnown)
            font->coverage = facts.coverage;
        // The registration is moved in last because the fields above it are read through it. The
        // instance then keeps it referenced, which the raw typeface pointer relies on.
        const auto add = [&font](core::RCPtr<FontRegistration>&& registration, int32_t weight) {
            FaceInstance instance;
            instance.typeface = registration->typeface.Get();
            instance.familyName = registration->familyName;
            instance.metrics = registration->metrics;
            instance.weight = weight;
            instance.registration = std::move(registration);
            font->instances.PushBack(std::move(instance));
        };

        if (facts.variable)
        {
            uint64_t instanceBytes = 0;
            for (int32_t weight : ChooseInstanceWeights(descriptors, facts.axes))
            {
                // The budget is tested before each instance and only once one exists, so a large
                // font still gets its first weight and the last instance may carry the sum past
                // the limit.
                if (!font->instances.IsEmpty() && instanceBytes >= MaxInstanceBytes)
                    break;
                const core::Array<AxisSetting> settings = VariationAxisValues(descriptors, weight);
                const FontContentKey key = InstanceContentKey(fileKey, settings);
                bool refused = false;
                core::RCPtr<FontRegistration> registration = FindRegistration(key, refused);
                // An instance is built only if its key has neither a registration nor a recorded
                // refusal, so a rejected instance is not made again.
                if (!registration && !refused && decode())
                {
                    core::Array<uint8_t> instanced;
                    core::Array<uint8_t> renamed;
                    // The instanced font goes through the decoder again to receive the family name
                    // belonging to its own key; the name in decoded belongs to the file's key.
                    if (VariableFontInstancer(decoded.Data(), decoded.Count(), settings, instanced) &&
                        WebFontDecoder(instanced.Data(), instanced.Count(), RegisteredFamilyName(key), renamed))
                        registration = Register(key, renamed);
                }
                if (!registration)
                    continue;
                instanceBytes += registration->bytes;
                add(std::move(registration), weight);
            }
        }
        // True only when instances were really made. MakeFaceEntries uses it to choose between
        // instance weights and the face's declared range, so the fallback below must leave it
        // false.
        font->variable = !font->instances.IsEmpty();
        if (font->instances.IsEmpty())
        {
            bool refused = false;
            core::RCPtr<FontRegistration> registration = FindRegistration(fileKey, refused);
            if (!registration && !refused && decode())
                registration = Register(fileKey, decoded);
            if (!registration)
                return nullptr;
            add(std::move(registration), descriptors.RepresentativeWeight());
        }
        return font;
    }

    // Entries keep the order of the faces and, within a face, the order in which its instances
    // were made.
    core::Array<MeasurerFace> MakeFaceEntries(const core::Array<WebFace>& faces)
    {
        core::Array<MeasurerFace> entries;
        for (const WebFace& face : faces)
        {
            if (face.state != 2 || !face.font)
                continue;
            CodePointSet unicodeRange;
            if (!face.descriptors.unicodeRanges.IsEmpty())
            {
                core::Array<CodePointRange> ranges;
                for (const UnicodeRangePair& pair : face.descriptors.unicodeRanges)
                    ranges.PushBack(CodePointRange{pair.first, pair.last});
                unicodeRange = CodePointSet::FromRanges(ranges);
            }
            const CodePointSet glyphs = CodePointSet::Intersect(face.font->coverage, unicodeRange);
            for (const FaceInstance& instance : face.font->instances)
            {
                MeasurerFace entry;
                entry.family = face.descriptors.family;
                entry.typeface = instance.typeface;
                // A variable face gives one entry per instance with weight and weightMax equal. A
                // static face declared as 400 to 700 gives one entry whose weightMax is 700.
                entry.weight = uint32_t(face.font->variable ? instance.weight : face.descriptors.RepresentativeWeight());
                // A static file claiming a weight range is bold enough for the range's heavy end.
                entry.weightMax = face.font->variable ? entry.weight
                                                      : uint32_t(std::max<int32_t>(face.descriptors.weightMax, 1));
                entry.italic = face.descriptors.italic ? 1 : 0;
                entry.decoration = instance.metrics;
                entry.glyphs = glyphs;
                entry.unicodeRange = unicodeRange;
                // The counted reference keeps the LoadedFont, and through it the registration
                // behind the raw typeface pointer, alive as long as the entry.
                entry.owner = face.font;
                entries.PushBack(std::move(entry));
            }
        }
        return entries;
    }

    bool IsSupportedFontFormat(core::StringView format) noexcept
    {
        if (format.IsEmpty())
            return true;
        for (const char* known : {"truetype", "opentype", "woff", "woff2", "font-woff", "font-woff2"})
            if (format.Equals(known))
                return true;
        return false;
    }
}
