#pragma once

// browser::fonts::LoadedFont: the typefaces made from one web face's data
// (one per instance of a variable font, else one), the characters the font
// maps and whether it was variable. Counted: the page's face and every text
// measurer that names its typefaces hold a reference, so the typefaces live
// until the last of them lets go. Each typeface is a registration shared by
// every load of the same bytes (FontRegistrations.h). The count is atomic
// because the view painter's measurer clone may be released on the painting
// thread.

#include "browser/fonts/FontCoverage.h"
#include "browser/fonts/CodePointSet.h"
#include "browser/fonts/FontRegistrations.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "vyr/graphics/Typeface.h"

#include <cstdint>

namespace browser::fonts
{
    struct FaceInstance
    {
        int32_t weight = 400;
        core::RCPtr<FontRegistration> registration;
        vyr::graphics::GDITypeface* typeface = nullptr; // the registration's
        core::String familyName; // the name it was registered under
        DecorationMetrics metrics;
    };

    struct LoadedFont : core::detail::AtomicCountedRecord
    {
        core::Array<FaceInstance> instances;
        CodePointSet coverage; // unrestricted when the character map could not be read
        bool variable = false;
    };
}
