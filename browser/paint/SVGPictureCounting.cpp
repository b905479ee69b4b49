#include "browser/paint/DisplayList.h"

// The SVG render tree's record lives with the SVG renderer. Until it is part
// of the build, no picture can be made, so items only ever hold null
// references and these two are never reached with a picture; once the record
// is present its own atomic count is used.
#if __has_include("browser/svg/Picture.h")
#include "browser/svg/Picture.h"

namespace browser::paint
{
    void SVGPictureCounter::AddRef(svg::Picture* picture) noexcept
    {
        core::detail::DefaultRefCounter<svg::Picture>::AddRef(picture);
    }

    void SVGPictureCounter::Release(svg::Picture* picture) noexcept
    {
        core::detail::DefaultRefCounter<svg::Picture>::Release(picture);
    }
}
#else
namespace browser::paint
{
    void SVGPictureCounter::AddRef(svg::Picture*) noexcept {}

    void SVGPictureCounter::Release(svg::Picture*) noexcept {}
}
#endif
