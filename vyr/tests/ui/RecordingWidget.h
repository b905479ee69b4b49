#pragma once

// A widget that writes every call the toolkit makes on it into a shared
// list as "name:Operation", and that can take part in input routing.

#include "core/Exception.h"
#include "core/Function.h"
#include "vyr/input/Source.h"
#include "vyr/ui/Canvas.h"
#include "vyr/ui/Widget.h"

#include <string>
#include <vector>

namespace vyr::ui::test
{
    using Events = std::vector<std::string>;

    struct RecordingOptions
    {
        bool clickable = false;
        bool hoverable = false;
        bool focusable = false;
        // Whether OnDetach unregisters (a careless widget does not).
        bool unregister = true;
    };

    class RecordingWidget : public Widget, public IInputCaptureHandler, public FocusableWidget
    {
    public:
        using Options = RecordingOptions;

        RecordingWidget(std::string name, Events* events, Options options = {})
            : FocusableWidget(this), name(std::move(name)), events(events), options(options)
        {
        }
        ~RecordingWidget() override
        {
            if (destroyed != nullptr)
                destroyed->push_back(name);
        }

        void Note(const std::string& what)
        {
            if (events != nullptr)
                events->push_back(name + ":" + what);
        }
        static std::string NameOf(Widget* widget)
        {
            auto* recording = dynamic_cast<RecordingWidget*>(widget);
            return widget == nullptr ? "null" : recording != nullptr ? recording->name : "?";
        }

        void OnAdding() override { Note("Adding"); }
        void OnAttach(Canvas* canvas) override
        {
            Note("Attach");
            if (options.clickable)
                canvas->RegisterClickable(this);
            if (options.hoverable)
                canvas->RegisterHoverable(this);
            if (options.focusable)
                canvas->RegisterFocusable(this);
        }
        void OnDetach(Canvas* canvas) override
        {
            Note("Detach");
            if (!options.unregister)
                return;
            if (options.clickable)
                canvas->UnregisterClickable(this);
            if (options.hoverable)
                canvas->UnregisterHoverable(this);
            if (options.focusable)
                canvas->UnregisterFocusable(this);
        }
        void ApplyTheme(const Theme*) override { Note("Theme"); }
        void Draw() override
        {
            Note("Draw");
            if (onDraw)
                onDraw();
        }
        void OnInserted(Widget* container) override { Note("Inserted(" + NameOf(container) + ")"); }
        void OnChildAdded(Widget* child) override { Note("ChildAdded(" + NameOf(child) + ")"); }
        void OnDescendantAdded(Widget* descendant) override { Note("DescendantAdded(" + NameOf(descendant) + ")"); }
        void OnShown() override { Note("Shown"); }
        void OnHidden() override { Note("Hidden"); }
        void OnPointerEnter() override { Note("Enter"); }
        void OnPointerLeave() override { Note("Leave"); }
        bool OnPointerUp(Float2) override
        {
            Note("PointerUp");
            if (onPointerUp)
                onPointerUp();
            return handlesUp;
        }
        bool OnPointerDown(Float2) override
        {
            Note("PointerDown");
            return true;
        }
        void OnFocusGained(Widget* previous) override { Note("FocusGained(" + NameOf(previous) + ")"); }
        void OnFocusLost(Widget* next) override { Note("FocusLost(" + NameOf(next) + ")"); }
        void OnKeyDown(input::Source*, input::KeyCode key) override { Note("KeyDown(" + std::to_string(key) + ")"); }
        void OnCharacter(uint32_t codePoint) override { Note("Character(" + std::to_string(codePoint) + ")"); }
        bool WantsKeyRepeat(input::KeyCode) override { return wantsRepeat; }
        bool OnWheel(float delta) override
        {
            Note("Wheel(" + std::to_string(int(delta)) + ")");
            return takesWheel;
        }
        void SetAnimatedColour(uint8_t property, const Colour& colour) override
        {
            Note("Colour(" + std::to_string(property) + ")");
            lastColour = colour;
        }

        uint8_t OnCapturedPointerUp(Float2) override
        {
            Note("CapturedUp");
            return captureResult;
        }
        void OnCapturedPointerMove(Float2) override { Note("CapturedMove"); }
        bool OnCapturedButtonDown(input::KeyCode key) override
        {
            Note("CapturedDown(" + std::to_string(key) + ")");
            return consumesButtons;
        }
        void OnCaptureReleased() override { Note("CaptureReleased"); }

        std::string name;
        Events* events;
        Options options;
        Events* destroyed = nullptr;
        bool handlesUp = true;
        bool wantsRepeat = false;
        bool takesWheel = false;
        bool consumesButtons = false;
        uint8_t captureResult = CaptureResult::Release;
        Colour lastColour{0, 0, 0, 0};
        core::Function<void()> onPointerUp;
        core::Function<void()> onDraw;
    };

    inline core::Ptr<RecordingWidget> Recording(const char* name, Events* events,
                                                RecordingOptions options = {})
    {
        return core::MakePtr<RecordingWidget>(name, events, options);
    }

    inline RecordingOptions Interactive()
    {
        RecordingOptions options;
        options.clickable = options.hoverable = options.focusable = true;
        return options;
    }
}
