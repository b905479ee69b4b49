#pragma once

// javascript::Shape: the layout of an object's property table (its keys, in
// order, with their attribute bytes). Objects built the same way share one
// shape, reached from a root through memoised transitions, one per added
// (key, attributes) pair; an inline cache that recorded a (shape, version)
// pair may trust the table positions it found for as long as the object still
// shows that pair. An object whose layout the tree cannot express (an
// attribute change, a removal, past 64 properties or 4096 children) gets an
// unshared shape of its own whose version it raises at every change; the
// version is 64 bits wide and never wraps.
//
// Shapes are counted (plain integers, one thread): objects, children, the
// runtime's roots and caches hold them; a parent lists its children without
// counting them, and a dying child leaves its parent's list.
// Failures: core::OutOfMemory from allocation; a duplicate (key, attributes)
// in a child index raises core::ElementAlreadyExists (unreachable while the
// children are distinct).

#include "core/Array.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    class Shape;

    // One counted reference to a shape, or null.
    class ShapeRef
    {
    public:
        constexpr ShapeRef() noexcept = default;
        explicit ShapeRef(Shape* shape) noexcept;
        ShapeRef(const ShapeRef& other) noexcept : ShapeRef(other.m_shape) {}
        ShapeRef(ShapeRef&& other) noexcept : m_shape(other.m_shape) { other.m_shape = nullptr; }
        ~ShapeRef() { Release(); }
        ShapeRef& operator=(const ShapeRef& other) noexcept;
        ShapeRef& operator=(ShapeRef&& other) noexcept;

        // Takes over a count the caller holds.
        static ShapeRef Adopt(Shape* shape) noexcept
        {
            ShapeRef result;
            result.m_shape = shape;
            return result;
        }
        inline void Release() noexcept;

        Shape* Get() const noexcept { return m_shape; }
        Shape* operator->() const noexcept { return m_shape; }
        explicit operator bool() const noexcept { return m_shape != nullptr; }

    private:
        Shape* m_shape = nullptr;
    };

    class Shape
    {
    public:
        // Past these, additions give unshared shapes instead of new children.
        static constexpr int32_t MaxSharedProperties = 64;
        static constexpr uint64_t MaxChildren = 4096;
        // Children are found by a linear scan up to this many, by an index above.
        static constexpr uint64_t LinearChildLimit = 8;

        Shape(const Shape&) = delete;
        Shape& operator=(const Shape&) = delete;

        // A new empty root (count 1).
        static ShapeRef MakeRoot();
        // A new unshared shape describing propertyCount properties (count 1).
        static ShapeRef MakeUnshared(int32_t propertyCount);

        // The shape of the same object after appending (key, attributes):
        // an unshared shape grows in place (version up); a shared one takes or
        // makes its child.
        ShapeRef AddTransition(PrimitiveString* key, uint8_t attributes);

        // An unshared shape's object changed: every cache holding the old
        // version misses from now on.
        void BumpVersion() noexcept { ++m_version; }

        void AddRef() noexcept { ++m_count; }
        void Release() noexcept
        {
            if (--m_count == 0)
                Destroy(this);
        }

        int32_t Count() const noexcept { return m_count; }
        Shape* Parent() const noexcept { return m_parent.Get(); }
        PrimitiveString* Key() const noexcept { return m_key.Get(); }
        uint8_t Attributes() const noexcept { return m_attributes; }
        int32_t PropertyCount() const noexcept { return m_propertyCount; }
        bool IsUnshared() const noexcept { return m_unshared; }
        uint64_t Version() const noexcept { return m_version; }
        uint64_t ChildCount() const noexcept { return m_children.Count(); }
        bool HasChildIndex() const noexcept { return m_indexBuckets != nullptr; }

    private:
        Shape() noexcept = default;
        ~Shape();
        static void Destroy(Shape* shape) noexcept;

        static uint64_t ChildBucket(const PrimitiveString* key, uint8_t attributes, uint64_t bucketCount) noexcept
        {
            const uint32_t hash =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 4) * 31u + static_cast<uint32_t>(attributes);
            return hash & (bucketCount - 1);
        }
        Shape* FindChild(const PrimitiveString* key, uint8_t attributes) const noexcept;
        void IndexChild(Shape* child);
        void UnindexChild(Shape* child) noexcept;
        void RebuildIndex(uint64_t bucketCount);

        int32_t m_count = 0;
        ShapeRef m_parent;
        StringRef m_key;
        uint8_t m_attributes = 0;
        int32_t m_propertyCount = 0;
        core::Array<Shape*> m_children;
        // The child index: bucket heads, chained through the children's
        // m_nextInBucket, so indexing a child never allocates a node.
        Shape** m_indexBuckets = nullptr;
        uint64_t m_indexBucketCount = 0;
        Shape* m_nextInBucket = nullptr;
        bool m_unshared = false;
        uint64_t m_version = 0;
    };

    inline ShapeRef::ShapeRef(Shape* shape) noexcept : m_shape(shape)
    {
        if (shape != nullptr)
            shape->AddRef();
    }

    inline void ShapeRef::Release() noexcept
    {
        if (m_shape != nullptr)
        {
            Shape* shape = m_shape;
            m_shape = nullptr;
            shape->Release();
        }
    }

    inline ShapeRef& ShapeRef::operator=(const ShapeRef& other) noexcept
    {
        if (this != &other)
        {
            Shape* shape = other.m_shape;
            if (shape != nullptr)
                shape->AddRef();
            Release();
            m_shape = shape;
        }
        return *this;
    }

    inline ShapeRef& ShapeRef::operator=(ShapeRef&& other) noexcept
    {
        if (this != &other)
        {
            auto* taken = other.m_shape;
            other.m_shape = nullptr;
            Release();
            m_shape = taken;
        }
        return *this;
    }

    // The shapes a runtime keeps for results of a fixed layout.
    using ShapeArray = core::Array<ShapeRef>;
}
