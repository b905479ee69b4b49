/*
 * Dropping the last reference deletes the record; acquire-release ordering makes other holders'
 * earlier writes visible before that.
 */
#include "vyr/video/CountedBytes.h"

namespace vyr::video
{
    void CountedBytes::Release(CountedBytes** holder) noexcept
    {
        CountedBytes* record = *holder;
        if (record == nullptr)
            return;
        if (__atomic_sub_fetch(&record->refCount, 1u, __ATOMIC_ACQ_REL) != 0)
            return;
        delete record;
    }
}
