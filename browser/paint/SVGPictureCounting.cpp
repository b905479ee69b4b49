#include "browser/paint/DisplayList.h"
#include "browser/svg/RenderTree.h"

// Items hold pictures through the picture's own atomic count; the render tree's
// header stays out of the display list's.
namespace browser::paint
{
    void SVGPictureCounter::AddRef(svg::Picture* picture) noexcept
    {
        if (picture != nullptr)
            picture->AddRef();
    }

    void SVGPictureCounter::Release(svg::Picture* picture) noexcept
    {
        if (picture != nullptr)
            picture->Release();
    }
}
