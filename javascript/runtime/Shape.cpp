/*
 * Grows and tears down the tree of shared layouts. AddTransition reuses a matching child or makes
 * one, lists it in m_children and, once a parent has more than eight, threads it into hash buckets
 * too. A child counts its parent while the parent keeps plain pointers to its children, so Destroy
 * must take a dying shape out of both list and buckets before its memory goes.
 */
#include "javascript/runtime/Shape.h"

#include "core/Exception.h"
#include "core/HashMap.h"

#include <new>

namespace javascript
{
    namespace
    {
        Shape** AllocateShapeBuckets(uint64_t count)
        {
            return static_cast<Shape**>(core::detail::AllocateBuckets(count));
        }

        // Must be a power of two, since ChildBucket masks the hash with the count less one;
        // doubling keeps it so.
        constexpr uint64_t InitialChildIndexBuckets = 4;
    }

    Shape::~Shape()
    {
        core::detail::FreeBuckets(m_indexBuckets);
    }

    ShapeRef Shape::MakeRoot()
    {
        Shape* shape = new (std::nothrow) Shape();
        if (shape == nullptr)
            core::detail::ThrowOutOfMemory();
        // A new shape starts at count 0 and this constructor raises it to 1; ShapeRef::Adopt would
        // leave it at 0.
        return ShapeRef(shape);
    }

    ShapeRef Shape::MakeUnshared(int32_t propertyCount)
    {
        Shape* shape = new (std::nothrow) Shape();
        if (shape == nullptr)
            core::detail::ThrowOutOfMemory();
        shape->m_unshared = true;
        shape->m_propertyCount = propertyCount;
        return ShapeRef(shape);
    }

    // Keys match by address, not text, so two string objects with equal characters lead to
    // different children.
    Shape* Shape::FindChild(const PrimitiveString* key, uint8_t attributes) const noexcept
    {
        if (m_indexBuckets != nullptr)
        {
            for (Shape* child = m_indexBuckets[ChildBucket(key, attributes, m_indexBucketCount)]; child != nullptr;
                 child = child->m_nextInBucket)
                if (child->m_key.Get() == key && child->m_attributes == attributes)
                    return child;
            return nullptr;
        }
        for (Shape* child : m_children)
            if (child->m_key.Get() == key && child->m_attributes == attributes)
                return child;
        return nullptr;
    }

    void Shape::RebuildIndex(uint64_t bucketCount)
    {
        // Allocated first, so a failure leaves the old buckets and chains intact; the loop below
        // then overwrites the links the old chains run through.
        Shape** buckets = AllocateShapeBuckets(bucketCount);
        for (Shape* child : m_children)
        {
            Shape*& head = buckets[ChildBucket(child->m_key.Get(), child->m_attributes, bucketCount)];
            child->m_nextInBucket = head;
            head = child;
        }
        core::detail::FreeBuckets(m_indexBuckets);
        m_indexBuckets = buckets;
        m_indexBucketCount = bucketCount;
    }

    void Shape::IndexChild(Shape* child)
    {
        // The child is already in m_children; grow at a load of one per bucket.
        if (m_children.Count() > m_indexBucketCount)
        {
            // The rebuild walks m_children and so threads the new child too. With no deaths, the
            // ninth child starts 4 buckets, the tenth makes 8, the eleventh 16 and the seventeenth
            // 32.
            RebuildIndex(m_indexBucketCount * 2);
            return;
        }
        Shape*& head = m_indexBuckets[ChildBucket(child->m_key.Get(), child->m_attributes, m_indexBucketCount)];
        for (Shape* other = head; other != nullptr; other = other->m_nextInBucket)
            if (other->m_key.Get() == child->m_key.Get() && other->m_attributes == child->m_attributes)
                throw core::ElementAlreadyExists();
        child->m_nextInBucket = head;
        head = child;
    }

    // The bucket comes from the child's key, so this must run before the key is released. A child
    // in no chain, as after a failed growth of the index, changes nothing.
    void Shape::UnindexChild(Shape* child) noexcept
    {
        Shape** link = &m_indexBuckets[ChildBucket(child->m_key.Get(), child->m_attributes, m_indexBucketCount)];
        for (Shape* other = *link; other != nullptr; link = &other->m_nextInBucket, other = other->m_nextInBucket)
            if (other == child)
            {
                *link = child->m_nextInBucket;
                child->m_nextInBucket = nullptr;
                return;
            }
    }

    ShapeRef Shape::AddTransition(PrimitiveString* key, uint8_t attributes)
    {
        if (m_unshared)
        {
            ++m_propertyCount;
            ++m_version;
            return ShapeRef(this);
        }
        if (Shape* child = FindChild(key, attributes))
            return ShapeRef(child);
        // Tested after the search, so a full shape still hands out the children it has. A shared
        // shape of 64 properties gives an unshared one of 65.
        if (m_propertyCount >= MaxSharedProperties || m_children.Count() >= MaxChildren)
            return MakeUnshared(m_propertyCount + 1);

        Shape* child = new (std::nothrow) Shape();
        if (child == nullptr)
            core::detail::ThrowOutOfMemory();
        ShapeRef result(child);
        child->m_key = StringRef(key);
        child->m_attributes = attributes;
        child->m_propertyCount = m_propertyCount + 1;
        // Listed before the parent link is counted, so a failure here frees
        // the child without touching this shape's list.
        m_children.PushBack(child);
        child->m_parent = ShapeRef(this);
        try
        {
            if (m_indexBuckets != nullptr)
                IndexChild(child);
            else if (m_children.Count() > LinearChildLimit)
                RebuildIndex(InitialChildIndexBuckets);
        }
        catch (...)
        {
            result.Release();  // the dying child leaves the list again
            throw;
        }
        return result;
    }

    void Shape::Destroy(Shape* shape) noexcept
    {
        if (Shape* parent = shape->m_parent.Get())
        {
            core::Array<Shape*>& siblings = parent->m_children;
            for (uint64_t i = 0; i < siblings.Count(); ++i)
                if (siblings[i] == shape)
                {
                    siblings[i] = siblings[siblings.Count() - 1];
                    siblings.SetCount(siblings.Count() - 1);
                    break;
                }
            if (parent->m_indexBuckets != nullptr)
                parent->UnindexChild(shape);
        }
        core::detail::FreeBuckets(shape->m_indexBuckets);
        // Nulled because the destructor run by the delete below frees m_indexBuckets again.
        shape->m_indexBuckets = nullptr;
        shape->m_children.FreeStorage();
        shape->m_key.Release();
        // May drop the parent's last count and destroy it in turn; the climb ends at a root after
        // at most 64 parents.
        shape->m_parent.Release();
        delete shape;
    }
}
