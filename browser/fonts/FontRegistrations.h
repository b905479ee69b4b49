#pragma once

// browser::fonts font registrations: each distinct web font file (and each distinct instance of a
// variable one) is registered with the system once for the process and shared by every page, tab
// and FontFace that loads the same bytes. A registration is told by its content: the SHA-256 of the
// bytes as they arrived (and of the instance's axis values) with their length. The family name it
// is registered under follows from that key and a secret of the process, so that reloading the
// same file makes the same sfnt bytes (and the same ink twin) while no page can guess the name.
//
// The system never frees a private registration under Wine (RemoveFontMemResourceEx frees
// nothing), so a registration per load grew the process by the font's size at every page that used
// it. Now a registration lives while a loaded font holds it and, unused, is kept for the next page
// that asks for it, up to KeptUnusedFontBytes of font data; past that the least recently used
// unused ones are removed (which frees them where the system does). Safe from any thread.

#include "browser/fonts/CodePointSet.h"
#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/VariableFontInstancer.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace vyr::graphics
{
    class GDITypeface;
}

namespace browser::fonts
{
    // Unused registrations are kept while they hold no more than this much font data.
    inline constexpr uint64_t KeptUnusedFontBytes = 32 * 1024 * 1024;

    struct FontContentKey
    {
        static constexpr uint32_t DigestSize = 32;
        uint8_t digest[DigestSize] = {};
        uint64_t length = 0;

        friend bool operator==(const FontContentKey&, const FontContentKey&) = default;
    };

    // The key of a file's bytes, and of one instance of it at the axis values.
    FontContentKey FileContentKey(const uint8_t* data, uint64_t length);
    FontContentKey InstanceContentKey(const FontContentKey& file, const core::Array<AxisSetting>& settings);

    // "WebFont" and 20 upper-case hexadecimal digits: the name the content is registered under.
    core::String RegisteredFamilyName(const FontContentKey& key);

    // One registration: the typeface, the name it was registered under, the decoration metrics of
    // its file and how many bytes it registered. Counted: every loaded font that draws with it holds
    // a reference, and the store another.
    struct FontRegistration : core::detail::AtomicCountedRecord
    {
        FontRegistration();
        ~FontRegistration();
        FontRegistration(const FontRegistration&) = delete;
        FontRegistration& operator=(const FontRegistration&) = delete;

        core::Ptr<vyr::graphics::GDITypeface> typeface;
        core::String familyName;
        DecorationMetrics metrics;
        uint64_t bytes = 0;
    };

    // What loading a file found, kept with its key so that a second load decodes nothing: whether it
    // could be used at all, the characters it maps and its axes when it is variable.
    struct FontFileFacts
    {
        bool usable = false;
        bool coverageKnown = false;
        bool variable = false;
        CodePointSet coverage;
        core::Array<FontAxis> axes;
    };

    // The registration of the key, made before and kept; null when there is none (never made, removed
    // or refused by the system: a refusal is remembered as refused).
    core::RCPtr<FontRegistration> FindRegistration(const FontContentKey& key, bool& refused);

    // Registers the sfnt bytes (named RegisteredFamilyName(key)) for the key, or answers the
    // registration another thread made for it meanwhile; null, remembered, when the system refuses
    // them. Only core::OutOfMemory escapes.
    core::RCPtr<FontRegistration> Register(const FontContentKey& key, const core::Array<uint8_t>& sfnt);

    bool FindFileFacts(const FontContentKey& key, FontFileFacts& out);
    void KeepFileFacts(const FontContentKey& key, const FontFileFacts& facts);

    // The registrations the store holds (used or kept), and how many times the system was asked to
    // register: for tests.
    uint64_t RegistrationCount();
    uint64_t RegistrationsMade();
}
