/*
 * Copies a single named property from one computed style to another by offering the name to the
 * grid, legacy box, transform and SVG groups in turn, with CopyOtherProperty taking what is left;
 * the first group that claims the name ends the search.
 */
#include "browser/css/CssWideKeyword.h"
#include "browser/css/SvgPresentation.h"
#include "browser/css/Transform.h"
#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    namespace
    {
        template <typename T>
        void AssignStyleField(T& destination, const T& source)
        {
            destination = source;
        }

        // Arrays cannot be assigned whole, so this overload copies element by element; both must
        // have N elements.
        template <typename T, uint64_t N>
        void AssignStyleField(T (&destination)[N], const T (&source)[N])
        {
            for (uint64_t i = 0; i < N; ++i)
                destination[i] = source[i];
        }
    }

#include "browser/style/ComputedStyleCopies.inc"

    void ComputedStyle::CopyProperty(const ComputedStyle& source, core::StringView name)
    {
        // Onto itself nothing would change; skipping also spares the string and array copies.
        if (&source == this)
            return;
        if (CopyGridProperty(source, name) || CopyLegacyBoxProperty(source, name))
            return;
        if (CopyTransformProperty(*this, source, name))
            return;
        uint8_t svgIndex = 0;
        if (svg::FindPresentationProperty(name, svgIndex))
        {
            SVGStyle::CopyProperty(svgIndex, svg, source.svg);
            return;
        }
        CopyOtherProperty(source, name);
    }
}
