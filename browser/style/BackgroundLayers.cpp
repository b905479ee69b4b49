/*
 * Reads a finished ComputedStyle and hands layout and painting resolved values. Layer() takes the
 * image at its own index and passes the other longhands through one cyclic lookup, while
 * BorderColours() resolves four colours through the style itself. Neither changes the style or
 * keeps state between calls.
 */
#include "browser/style/BackgroundLayers.h"

#include "browser/style/ComputedStyle.h"

namespace browser::style
{
    namespace
    {
        // Entry index of a cyclically repeated longhand list, or the fallback when it is empty.
        template <typename T>
        const T& CycledBackgroundEntry(const core::Array<T>& list, uint64_t index, const T& fallback) noexcept
        {
            // The empty test also keeps the modulo from dividing by zero. With three images and
            // two sizes, layer 2 takes size 2 % 2 = 0, the first one again.
            return list.IsEmpty() ? fallback : list[index % list.Count()];
        }
    }

    uint64_t ComputedBackground::ImageCount() const noexcept { return style_.backgroundImage.Count(); }

    BackgroundLayer ComputedBackground::Layer(uint64_t index) const
    {
        BackgroundLayer layer;
        if (index < style_.backgroundImage.Count())
        {
            layer.hasImage = 1;
            layer.image = style_.backgroundImage[index];
        }
        // A default-built layer supplies the initial values, so they live in one place, the member
        // initialisers of BackgroundLayer. It must stay alive through the lookups, which may
        // return references into it.
        const BackgroundLayer initial;
        layer.size = CycledBackgroundEntry(style_.backgroundSize, index, initial.size);
        layer.repeatX = CycledBackgroundEntry(style_.backgroundRepeatX, index, initial.repeatX);
        layer.repeatY = CycledBackgroundEntry(style_.backgroundRepeatY, index, initial.repeatY);
        layer.attachment = CycledBackgroundEntry(style_.backgroundAttachment, index, initial.attachment);
        layer.positionX = CycledBackgroundEntry(style_.backgroundPositionX, index, initial.positionX);
        layer.positionY = CycledBackgroundEntry(style_.backgroundPositionY, index, initial.positionY);
        layer.clip = CycledBackgroundEntry(style_.backgroundClip, index, initial.clip);
        layer.origin = CycledBackgroundEntry(style_.backgroundOrigin, index, initial.origin);
        layer.blendMode = CycledBackgroundEntry(style_.backgroundBlendMode, index, initial.blendMode);
        return layer;
    }

    std::array<Rgba, 4> BorderColours(const ComputedStyle& style)
    {
        return {style.ResolveColour(style.borderTopColor), style.ResolveColour(style.borderRightColor),
                style.ResolveColour(style.borderBottomColor), style.ResolveColour(style.borderLeftColor)};
    }
}
