#pragma once

// Computed-value texts of the composite values getComputedStyle reports:
// the transform matrix and origins, the individual translate, rotate and
// scale properties, shadow, filter and counter lists, text-decoration lines
// and lengths, vertical-align and list-style-type. Numbers, lengths, angles
// and colours inside them are written by the writers of ComputedValueText.h.
//
// Nothing is rejected; only core::OutOfMemory is raised.

#include "browser/css/Matrix3D.h"
#include "browser/css/Transform.h"
#include "browser/style/ComputedValues.h"

#include "core/String.h"

#include <cstdint>

namespace browser::layout
{
    class LayoutBox;
    struct LayoutRect;
}

namespace browser::style
{
    class ComputedStyle;
}

namespace browser::css
{
    // matrix(a, b, c, d, e, f) for a 2D matrix, else matrix3d() of all sixteen values.
    core::String SerializeMatrix(const Matrix3D& matrix);
    // "none" for an empty list; else the list multiplied for the box's
    // transform reference box (zero size without a box) as one matrix.
    core::String SerializeComputedTransform(const style::ComputedStyle& style, const layout::LayoutBox* box);
    // x and y resolved against the rectangle's width and height, in px; z only when not 0.
    core::String SerializeTransformOrigin(const style::LengthPercentage& x, const style::LengthPercentage& y, float z,
                                          const layout::LayoutRect& reference);
    core::String SerializeTranslate(const TranslateValue& value);
    core::String SerializeRotate(const RotateValue& value);
    core::String SerializeScale(const ScaleValue& value);

    // Colour first, then x, y, blur and (box-shadow only) the spread; " inset" last.
    core::String SerializeShadowList(const core::Array<style::Shadow>& shadows, const style::ComputedStyle& style,
                                     bool writeSpread);
    core::String SerializeFilterList(const core::Array<style::FilterFunction>& filters,
                                     const style::ComputedStyle& style);
    // Entries still waiting for their computed start value are left out; nothing written gives "none".
    core::String SerializeCounterList(const core::Array<style::CounterEntry>& entries);
    core::String SerializeTextDecorationLine(uint32_t lines);
    // text-decoration-thickness and text-underline-offset: 0 auto, 1 from-font, else the length.
    core::String SerializeDecorationLength(const style::TaggedLP& value);
    core::String SerializeVerticalAlign(const style::TaggedLP& value);
    core::String SerializeListStyleType(const style::ComputedStyle& style);
}
