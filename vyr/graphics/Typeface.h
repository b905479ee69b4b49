#pragma once

// Typefaces: TrueType font files registered privately with GDI, from which
// sized fonts are made. vyr::graphics::Typeface is the interface;
// vyr::graphics::GDITypeface its realisation. The typeface reads just enough
// of the file to validate its table directory and to learn its family name
// (name 1) and full name (name 4); every font of it is created under the full
// name.

#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

// windows.h renames CreateFont to its wide form; our member keeps its name. A
// file that needs both includes core/Windows.h first.
#ifdef CreateFont
#undef CreateFont
#endif

namespace core
{
    class Stream;
}

namespace vyr::graphics
{
    class Font;

    struct FontParameters
    {
        // 96 for the user interface; 72 where sizes are pixels.
        float dotsPerInch = 96.0f;
        float pointSize = 12.0f;
        // Part of a font's identity in the interface's font cache; GDI fonts
        // do not read it.
        uint32_t variant = 1;
        // ClearType when set, no anti-aliasing otherwise.
        bool smooth = true;

        friend bool operator==(const FontParameters&, const FontParameters&) = default;
    };

    class Typeface
    {
    public:
        virtual ~Typeface() = default;
        // A new sized font, owned by the caller.
        virtual core::Ptr<Font> CreateFont(const FontParameters& parameters) = 0;
        // The line spacing, in pixels, of a font of these parameters.
        virtual float LineSpacing(const FontParameters& parameters) = 0;

    protected:
        Typeface() = default;
    };

    // The names a TrueType file gives itself.
    struct TrueTypeNames
    {
        core::String familyName;
        core::String fullName;
    };

    // Validates the offset table, the table directory (sorted by offset: no
    // duplicate tags, no overlaps, 4-byte aligned, inside the data; the nine
    // tables GDI needs present, "head" 54 and "maxp" 32 bytes long) and reads
    // names 1 and 4, preferring Windows US English over Unicode over other
    // Windows records. Raises core::EndOfStream for data cut short,
    // core::ElementDoesNotExist when name 1 or 4 is missing and a plain
    // core::Exception for anything else malformed.
    TrueTypeNames ReadTrueTypeNames(const uint8_t* data, uint64_t size);

    class GDITypeface final : public Typeface
    {
    public:
        // Reads the whole stream (from its position), checks it with
        // ReadTrueTypeNames and registers it privately with GDI. Throws on any
        // failure, leaving nothing registered.
        explicit GDITypeface(core::Stream& fontFile);
        GDITypeface(const GDITypeface&) = delete;
        GDITypeface& operator=(const GDITypeface&) = delete;
        ~GDITypeface() override;

        core::Ptr<Font> CreateFont(const FontParameters& parameters) override;
        // Creates and destroys a font of these parameters to ask it.
        float LineSpacing(const FontParameters& parameters) override;

        const core::String& FamilyName() const noexcept { return m_familyName; }
        const core::String& FullName() const noexcept { return m_fullName; }

    private:
        void* m_fontResource = nullptr;
        core::String m_familyName;
        core::String m_fullName;
    };
}
