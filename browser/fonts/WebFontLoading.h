#pragma once

// Web font loading: the bytes of a web font become typefaces the font cache
// can use. LoadWebFont decodes the data (bare TrueType, WOFF, WOFF2), makes
// static instances of a variable font at the weights its face can be asked
// for, registers each with the system once for the process (the same bytes
// loaded again share the registration: FontRegistrations.h) and returns a
// counted LoadedFont; MakeFaceEntries turns a document's loaded faces into
// the records from which the font cache derives the page's text measurer.
// WebFace is the page's record of one @font-face rule; the page drives it
// from unloaded to loaded or error.
//
// LoadWebFont answers null for data that cannot be used (undecodable, CFF
// outlines, refused by the system); a failed instance is skipped. Only
// core::OutOfMemory escapes. Under Wine, RemoveFontMemResourceEx frees
// nothing and fonts without an OS/2 table are refused; the real calls stay.

#include "browser/fonts/FontFaces.h"
#include "browser/fonts/LoadedFont.h"
#include "browser/fonts/MeasurerFace.h"
#include "browser/fonts/VariableFontInstancer.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::fonts
{
    struct WebFace
    {
        uint64_t id = 0;
        FaceDescriptors descriptors;
        core::String baseURL;
        uint8_t state = 0; // 0 unloaded, 1 loading, 2 loaded, 3 error
        uint64_t nextSource = 0;
        core::RCPtr<LoadedFont> font;
    };

    // Instancing stops once the instances made hold this much font data.
    inline constexpr uint64_t MaxInstanceBytes = 16777216;

    // "WebFont" and 20 upper-case hexadecimal digits of random bytes.
    core::String MakeUniqueFamilyName();

    // Null descriptors mean the defaults.
    core::RCPtr<LoadedFont> LoadWebFont(const uint8_t* data, uint64_t length, const FaceDescriptors* descriptors);

    // The weights a variable font is instanced at: the representative weight
    // first, then the common weights and the ends of the range the face and
    // the wght axis allow.
    core::Array<int32_t> ChooseInstanceWeights(const FaceDescriptors& descriptors, const core::Array<FontAxis>& axes);
    // The axis values of the instance at weight w: wght, wdth, ital or slnt,
    // then font-variation-settings.
    core::Array<AxisSetting> VariationAxisValues(const FaceDescriptors& descriptors, int32_t weight);
    // The width axis value of a font-stretch text.
    float StretchPercentage(core::StringView text);

    core::Array<MeasurerFace> MakeFaceEntries(const core::Array<WebFace>& faces);

    // The empty text and truetype, opentype, woff, woff2, font-woff, font-woff2.
    bool IsSupportedFontFormat(core::StringView format) noexcept;
}
