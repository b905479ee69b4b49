/*
 * Carries out the ownership rules of the render tree. Groups and clip paths delete their children
 * and a Picture deletes the records in its tables, while new objects enter through one helper that
 * also covers a failed append. Release sets off the whole teardown when the last reference goes.
 */
#include "browser/svg/RenderTree.h"

#include "browser/svg/PictureRef.h"

#include "vyr/graphics/Image.h"

#include <algorithm>
#include <new>

namespace browser::svg
{
    namespace
    {
        template <typename T>
        T* AdoptIntoPictureTable(core::Array<T*>& table, T* record)
        {
            // Ownership passed with the call, so a failed append deletes the record here and the
            // caller must not delete it again.
            try
            {
                table.PushBack(record);
            }
            catch (...)
            {
                delete record;
                throw;
            }
            return record;
        }

        template <typename T>
        void DestroyPictureTable(core::Array<T*>& table) noexcept
        {
            for (uint64_t i = 0; i < table.Count(); ++i)
                delete table[i];
            table.Clear();
        }
    }

    Group::~Group()
    {
        for (uint64_t i = 0; i < children.Count(); ++i)
            delete children[i];
    }

    void Group::AddChild(Node* child) { AdoptIntoPictureTable(children, child); }

    ClipPath::~ClipPath()
    {
        for (uint64_t i = 0; i < children.Count(); ++i)
            delete children[i];
    }

    void ClipPath::AddChild(Shape* child) { AdoptIntoPictureTable(children, child); }

    Picture::~Picture()
    {
        // The root group is a member, destroyed after this body, so its nodes briefly point at
        // deleted records. Node destructors must therefore not read those pointers.
        DestroyPictureTable(images);
        DestroyPictureTable(filters);
        DestroyPictureTable(masks);
        DestroyPictureTable(clipPaths);
        DestroyPictureTable(gradients);
    }

    void Picture::Release() noexcept
    {
        // fetch_sub returns the count before the drop, so 1 means the last reference. The acquire
        // half lets the deleting thread see what other holders did before their release.
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    Gradient* Picture::Adopt(Gradient* record) { return AdoptIntoPictureTable(gradients, record); }
    ClipPath* Picture::Adopt(ClipPath* record) { return AdoptIntoPictureTable(clipPaths, record); }
    Mask* Picture::Adopt(Mask* record) { return AdoptIntoPictureTable(masks, record); }
    Filter* Picture::Adopt(Filter* record) { return AdoptIntoPictureTable(filters, record); }
    vyr::graphics::Image* Picture::Adopt(vyr::graphics::Image* record) { return AdoptIntoPictureTable(images, record); }

    Picture* NewPicture() { return new Picture(); }

    void PictureCounter::AddRef(Picture* picture) noexcept { picture->AddRef(); }
    void PictureCounter::Release(Picture* picture) noexcept { picture->Release(); }
}
