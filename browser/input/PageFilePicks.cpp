// A page's file inputs: the user activation that a pick needs, the request handed to the
// application's file picker, and the answer applied to the input.

#include "browser/Page.h"

#include "browser/input/FilePicker.h"
#include "browser/dom/Element.h"
#include "browser/forms/ControlValue.h"
#include "browser/forms/FormState.h"

#include "core/Platform.h"

namespace browser
{
    bool Page::HasTransientActivation() const noexcept
    {
        const int64_t last = TopPage()->lastActivation;
        if (last == 0 || core::Clock::Frequency == 0)
            return false;
        const float seconds = static_cast<float>(static_cast<int64_t>(core::Clock::Now()) - last) /
                              static_cast<float>(core::Clock::Frequency);
        return seconds <= 5.0f;
    }

    void Page::PickFiles(dom::Element* element)
    {
        if (element == nullptr || !HasTransientActivation() || !forms::IsMutable(element))
            return;
        Page* top = TopPage();
        top->lastActivation = 0;
        if (top->filePicker == nullptr || pendingFilePick != nullptr || !element->IsHTML("input") ||
            !forms::NormaliseInputType(forms::AttributeValue(element, "type")).Equals("file"))
            return;
        const bool multiple = forms::AttributeValue(element, "multiple").Data() != nullptr;
        const bool folders = forms::AttributeValue(element, "webkitdirectory").Data() != nullptr;
        // The request outlives neither its page nor its element unnoticed: the page's destructor
        // tells it, and the document count check drops an answer for a replaced document.
        core::RCPtr<FilePick> pick(new FilePick(this, FileTypeFilters(element), multiple, folders, documentCount,
                                                [this](FilePick& answered) {
                                                    // A script runner would queue this as a page task.
                                                    if (answered.DocumentCount() == documentCount)
                                                        DeliverPickedFiles(answered);
                                                }));
        pick->SetElement(element);
        pick->SetUnlink([this](FilePick& leaving) {
            if (pendingFilePick == &leaving)
                pendingFilePick = nullptr;
        });
        pendingFilePick = pick.Get();
        // A script runner would make sure the element has its wrapper here; no page has one yet.
        top->filePicker->Pick(static_cast<core::RCPtr<FilePick>&&>(pick));
    }

    void Page::DeliverPickedFiles(FilePick& pick)
    {
        if (pick.DocumentCount() != documentCount)
            return;
        if (pick.IsCancelled())
        {
            // "cancel" goes to the element through the script runner; without one nothing changes.
            return;
        }
        dom::Element* element = pick.Element();
        if (element == nullptr)
            return;
        core::Array<forms::PickedFile> files;
        for (const PickedFile& picked : pick.Picks())
        {
            forms::PickedFile& file = files.PushBack(forms::PickedFile());
            file.path = picked.path.ToString();
            file.name = picked.name;
            file.contentType = picked.type;
            file.lastModified = picked.lastModified;
            file.hasLastModified = true;
            file.parts = BlobData(picked.parts);
            file.relativePath = picked.relativePath;
        }
        forms::SetSelectedFiles(element, static_cast<core::Array<forms::PickedFile>&&>(files));
        element->EnsureRareData().userValidity = 1;
        // "input" and "change" go to script through the runner; without one the page is updated.
        Update();
    }
}
