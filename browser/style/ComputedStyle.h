#pragma once

// browser::style::ComputedStyle: the computed value of every supported CSS
// property of one element or pseudo-element, as one plain record. The style
// builder writes its members while declarations are applied; layout, painting
// and the computed-value serialiser read them directly.
//
// The members, their types and initial values come from one generated list
// (tools/generate-style-tables over style/tables/computed-style-members.md),
// which also drives equality, copy and move. Records share only calc()
// holders and custom-property nodes; everything else is owned and copied.
// The transform group uses the transform code's value types and the SVG
// group is that code's SVGStyle, which also copy their own properties.
// Copies raise core::OutOfMemory only (a failed copy construction leaves no
// partial record); moves and equality never throw or allocate.
//
// Each record carries a reference count (a copy starts with its own, at 0), so
// that styled nodes with equal styles can hold one record through
// ComputedStyleRef. The count is atomic: a styled tree may be read on another
// thread than the one that made it.

#include "browser/css/Transform.h"
#include "browser/style/ComputedStyleMembers.h"
#include "browser/style/ComputedValues.h"
#include "browser/style/CustomProperties.h"
#include "browser/style/SVGStyle.h"

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::style
{
    // A tagged length-percentage of the given kind with a zero value.
    inline TaggedLP TaggedKind(uint8_t kind) noexcept
    {
        TaggedLP value;
        value.kind = kind;
        return value;
    }

    class ComputedStyle : public core::detail::AtomicCountedRecord
    {
    public:
#define BROWSER_STYLE_DECLARE_MEMBER(type, name, init) type name = init;
#define BROWSER_STYLE_DECLARE_GUARDED(type, name, init, flag) type name = init;
        BROWSER_STYLE_COMPUTED_MEMBERS(BROWSER_STYLE_DECLARE_MEMBER, BROWSER_STYLE_DECLARE_GUARDED)
#undef BROWSER_STYLE_DECLARE_MEMBER
#undef BROWSER_STYLE_DECLARE_GUARDED

        // Every member at its initial value.
        ComputedStyle() = default;
        // Member by member in declaration order; calc() holders and the
        // custom-property chain and registry are shared, the rest copied deeply.
        ComputedStyle(const ComputedStyle& other) = default;
        ComputedStyle(ComputedStyle&& other) noexcept = default;
        ~ComputedStyle() = default;

        // A new record as a copy of the source.
        static ComputedStyle CopyFrom(const ComputedStyle& source) { return ComputedStyle(source); }

        // Self-assignment changes nothing; an array member whose copy fails stays as it was.
        ComputedStyle& operator=(const ComputedStyle& other);
        // The source's strings and arrays are left empty, its holders null.
        ComputedStyle& operator=(ComputedStyle&& other) noexcept;

        // Member by member in declaration order, stopping at the first
        // difference; guarded values count only when both flags are set.
        friend bool operator==(const ComputedStyle& a, const ComputedStyle& b) noexcept;

        // Copies from source exactly the fields that make up the named
        // property's computed value (a shorthand: those of its longhands).
        // Names compare byte for byte; an unknown name copies nothing. Copying
        // a record onto itself changes nothing.
        void CopyProperty(const ComputedStyle& source, core::StringView name);
        // Steps of CopyProperty: alignment, order and grid names; the -webkit-box names.
        bool CopyGridProperty(const ComputedStyle& source, core::StringView name);
        bool CopyLegacyBoxProperty(const ComputedStyle& source, core::StringView name);
        // The ten transform names: true after copying their fields; false, with nothing changed, for any other.
        static bool CopyTransformProperty(ComputedStyle& destination, const ComputedStyle& source,
                                          core::StringView name)
        {
            return css::CopyTransformProperty(destination, source, name);
        }

        // The colour a ComputedColour member stands for in this record.
        Rgba ResolveColour(const ComputedColour& colour) const { return colour.Resolve(color); }
        // background-color with its currentcolor flag and text.
        Rgba ResolvedBackgroundColor() const;

    private:
        bool CopyOtherProperty(const ComputedStyle& source, core::StringView name);
    };

    // A hash of the members equality compares cheaply (numbers, colours, flags, strings, lengths
    // without their calc() trees, the custom-property chain's identity, array lengths): equal
    // records hash equally; records that differ only inside arrays or calc() trees collide,
    // which equality sorts out.
    uint64_t HashScalarMembers(const ComputedStyle& style) noexcept;

    // The computed style a styled node holds: one counted record, which nodes with equal
    // styles share. Readers get the record const; a writer asks for Mutable(), which first
    // copies a record that anyone else holds, so a change never reaches another node.
    // Never null: a new holder has the process-wide initial-value record.
    // Copying shares; assigning a ComputedStyle puts it into a record of its own.
    // Only core::OutOfMemory is raised (by assigning a value and by Mutable()).
    class ComputedStyleRef
    {
    public:
        ComputedStyleRef() noexcept;
        explicit ComputedStyleRef(core::RCPtr<ComputedStyle> record) noexcept;
        ComputedStyleRef(const ComputedStyleRef&) noexcept = default;
        ComputedStyleRef(ComputedStyleRef&& other) noexcept : m_record(other.m_record) {}
        ComputedStyleRef& operator=(const ComputedStyleRef&) noexcept = default;
        ComputedStyleRef& operator=(ComputedStyleRef&& other) noexcept
        {
            m_record = other.m_record;
            return *this;
        }
        ComputedStyleRef& operator=(ComputedStyle&& style);
        ComputedStyleRef& operator=(const ComputedStyle& style);

        const ComputedStyle& operator*() const noexcept { return *m_record; }
        const ComputedStyle* operator->() const noexcept { return m_record.Get(); }
        const ComputedStyle* Get() const noexcept { return m_record.Get(); }
        operator const ComputedStyle&() const noexcept { return *m_record; }

        // The record for writing, copied first when it is shared.
        ComputedStyle& Mutable();
        // Whether another holder (or cache) holds the same record.
        bool IsShared() const noexcept { return m_record->RefCount() > 1; }
        bool SameRecord(const ComputedStyleRef& other) const noexcept { return m_record == other.m_record; }
        const core::RCPtr<ComputedStyle>& Record() const noexcept { return m_record; }

    private:
        core::RCPtr<ComputedStyle> m_record;
    };
}
