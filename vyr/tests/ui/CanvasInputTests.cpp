// The canvas's input routing: presses and releases to clickable widgets in
// their order, focus and its navigation, keys and characters to the focus,
// the wheel, hover, overlays, pointer capture, key repeat with its
// configured timing, and widgets released while a handler runs.

#include "vyr/tests/ui/RecordingWidget.h"
#include "vyr/tests/support/UiTestSupport.h"

#include "core/vdf/Node.h"
#include "vyr/foundation/EngineConfiguration.h"

using namespace core::literals;

namespace vyr::ui::test
{
    namespace canvas_input_tests
    {
    namespace
    {
        using input::KeyCode;
        namespace Key = input::Key;

        // Fixture shared by the routing tests. Widgets append what they receive to `events`, so a
        // test can compare the whole sequence; most tests clear the list after setting up the
        // pointer, because moving it already records hover events.
        struct Routing : ::testing::Test
        {
            // Before the canvas: its widgets write here until they are deleted.
            Events events;
            // Declared before the canvas, which receives its address: members are destroyed in
            // reverse order, so the theme outlives the canvas.
            Theme theme;
            Canvas canvas{nullptr, nullptr, &theme};
            Driver driver{canvas};

            // The canvas gets a size so that points such as 190,10 lie on it while still missing
            // the widgets.
            Routing() { canvas.SetSize({200, 200}); }

            // Adds a recording widget to `parent` and returns a borrowed pointer; the widget lives
            // in the tree. The position is relative to the parent: a child at 0,0 of a widget at
            // 50,50 is hit at 55,55. Unless told otherwise, the widget has the options from
            // Interactive().
            RecordingWidget* Place(Widget* parent, const char* name, float x, float y, float w, float h,
                                   RecordingOptions options = Interactive())
            {
                RecordingWidget* widget = parent->Add(Recording(name, &events, options));
                widget->SetPosition({x, y});
                widget->SetSize({w, h});
                return widget;
            }
        };

        // Depth decides before sibling order. The depths are a and b 1, a1 and b1 2, a2 3, so the
        // release visits a2, then a1 and b1, then a and b.
        TEST_F(Routing, ReleasesGoDeeperFirstThenInChildOrder)
        {
            RecordingWidget* a = Place(&canvas, "a", 0, 0, 100, 100);
            RecordingWidget* b = Place(&canvas, "b", 0, 0, 100, 100);
            RecordingWidget* a1 = Place(a, "a1", 0, 0, 100, 100);
            b->AddChild(core::MakePtr<Widget>()); // not clickable: b1 is b's second child
            RecordingWidget* b1 = Place(b, "b1", 0, 0, 100, 100);
            RecordingWidget* a2 = Place(a1, "a2", 0, 0, 100, 100);
            // With the release declined everywhere, it travels through the whole list; a widget
            // that handled it would end the walk and hide the rest of the order.
            for (RecordingWidget* w : {a, b, a1, b1, a2})
                w->handlesUp = false;
            // The release is routed by the pointer position, so the move comes first; clearing
            // afterwards drops the hover events it caused.
            driver.Move(50, 50);
            events.clear();
            EXPECT_FALSE(driver.Up(Key::LeftMouseButton));
            EXPECT_EQ(events, (Events{"a2:PointerUp", "a1:PointerUp", "b1:PointerUp", "a:PointerUp", "b:PointerUp"}));
        }

        // A press stops at the first widget that takes it. Back and front both contain 60,60 at
        // the same depth, and back wins as the earlier child, although front was added later.
        TEST_F(Routing, PressGoesToTheFirstClickableUnderThePointer)
        {
            Place(&canvas, "back", 0, 0, 100, 100);
            RecordingWidget* front = Place(&canvas, "front", 50, 50, 100, 100);
            Place(front, "deep", 120, 120, 10, 10); // outside the pointer
            driver.Move(60, 60);
            events.clear();
            EXPECT_TRUE(driver.Down(Key::LeftMouseButton));
            EXPECT_EQ(events, (Events{"back:PointerDown"}));
            // Hidden widgets take nothing.
            canvas.GetChild(0)->Hide();
            events.clear();
            // The second press comes without a release in between, so the choice of widget is made
            // anew for each press and respects the Hide() just before it.
            EXPECT_TRUE(driver.Down(Key::LeftMouseButton));
            EXPECT_EQ(events, (Events{"front:PointerDown"}));
            // Nothing under the pointer and no focus: not handled.
            driver.Move(190, 10);
            EXPECT_FALSE(driver.Down(Key::LeftMouseButton));
        }

        // Focus moves on the release, after the widget has handled it, not on the press. The name
        // in brackets is the other side of the change: the new focus in FocusLost, the old one in
        // FocusGained.
        TEST_F(Routing, HandledReleaseFocusesAndClickOnNothingUnfocuses)
        {
            RecordingWidget* a = Place(&canvas, "a", 0, 0, 50, 50);
            RecordingWidget* b = Place(&canvas, "b", 100, 0, 50, 50);
            driver.Click(10, 10);
            EXPECT_EQ(canvas.GetFocus(), a);
            events.clear();
            driver.Click(110, 10);
            EXPECT_EQ(events, (Events{"a:Leave", "b:Enter", "b:PointerDown", "b:PointerUp", "a:FocusLost(b)",
                                      "b:FocusGained(a)"}));
            EXPECT_EQ(canvas.GetFocus(), b);
            // The cast converts to the focusable base, so that both sides of the comparison have
            // the same pointer type.
            EXPECT_EQ(canvas.GetFocusFocusable(), static_cast<FocusableWidget*>(b));
            // Clicking the focus again changes nothing.
            events.clear();
            driver.Click(120, 10);
            EXPECT_EQ(events, (Events{"b:PointerDown", "b:PointerUp"}));
            // A click on empty space: no clickable handles it, the focus goes.
            events.clear();
            driver.Move(10, 150);
            // No press precedes this release, which shows that the release alone clears the focus.
            // The result is still false, because losing the focus does not count as handling the
            // button.
            EXPECT_FALSE(driver.Up(Key::LeftMouseButton));
            EXPECT_EQ(events, (Events{"b:Leave", "b:FocusLost(null)"}));
            EXPECT_EQ(canvas.GetFocus(), nullptr);
        }

        TEST_F(Routing, ReleaseNotHandledFallsThroughAndDoesNotFocus)
        {
            RecordingWidget* under = Place(&canvas, "under", 0, 0, 100, 100);
            RecordingWidget* over = Place(under, "over", 0, 0, 100, 100);
            // The deeper widget sees the release first and declines it, so the release goes on to
            // `under`, and the focus goes to the widget that handled it.
            over->handlesUp = false;
            driver.Click(10, 10);
            EXPECT_EQ(canvas.GetFocus(), under);
            // A widget that is clickable but not focusable handles without taking the focus.
            RecordingOptions clickOnly;
            clickOnly.clickable = true;
            // Placed outside `under`, so nothing else can take the click. It differs from a click
            // on empty space: the release is handled, so the old focus stays.
            RecordingWidget* plain = Place(&canvas, "plain", 150, 150, 20, 20, clickOnly);
            driver.Click(155, 155);
            EXPECT_EQ(canvas.GetFocus(), under);
            (void)plain;
        }

        // Each widget holds its own links for the directions, and a link that isn't set leaves the
        // focus where it is. The links needn't be symmetric: c has none, so nothing leads back
        // from it.
        TEST_F(Routing, FocusNavigationHappensOnRelease)
        {
            RecordingWidget* a = Place(&canvas, "a", 0, 0, 20, 20);
            RecordingWidget* b = Place(&canvas, "b", 30, 0, 20, 20);
            RecordingWidget* c = Place(&canvas, "c", 60, 0, 20, 20);
            a->next = b;
            b->next = c;
            b->previous = a;
            b->down = c;
            b->up = a;
            b->left = a;
            b->right = c;
            driver.Click(5, 5);
            ASSERT_EQ(canvas.GetFocus(), a);

            events.clear();
            EXPECT_TRUE(driver.Down(Key::Tab)); // the focus takes the key
            EXPECT_EQ(canvas.GetFocus(), a);
            // The release returns false even though it moved the focus, so the result can't be
            // used to detect navigation.
            EXPECT_FALSE(driver.Up(Key::Tab));
            EXPECT_EQ(canvas.GetFocus(), b);
            EXPECT_EQ(events, (Events{"a:KeyDown(9)", "a:FocusLost(b)", "b:FocusGained(a)"}));

            // The rows form one path and depend on their order. Starting from b: shift and Tab to
            // a, right shoulder to b, left shoulder to a, right shoulder to b, down to c, and down
            // again stays on c, which has no `down`.
            const struct
            {
                KeyCode key;
                bool shift;
                RecordingWidget* expected;
            } moves[] = {
                {Key::Tab, true, a},          {Key::PadRightShoulder, false, b}, {Key::PadLeftShoulder, false, a},
                {Key::PadRightShoulder, false, b}, {Key::PadDown, false, c},       {Key::PadDown, false, c},
            };
            for (const auto& move : moves)
            {
                // Shift is only marked as held in the input source, with no key event sent for it;
                // navigation sees it as state when Tab is released. It has to be erased again, or
                // the later rows would run with shift held.
                if (move.shift)
                    driver.source.held.insert(Key::Shift);
                driver.Up(move.key);
                driver.source.held.erase(Key::Shift);
                EXPECT_EQ(canvas.GetFocus(), move.expected) << "key " << move.key;
            }
            // From b the pad's up and left go to a, right to c.
            driver.Click(35, 5);
            driver.Up(Key::PadUp);
            EXPECT_EQ(canvas.GetFocus(), a);
            driver.Click(35, 5);
            driver.Up(Key::PadLeft);
            EXPECT_EQ(canvas.GetFocus(), a);
            driver.Click(35, 5);
            driver.Up(Key::PadRight);
            EXPECT_EQ(canvas.GetFocus(), c);
            // c has no next: nothing changes.
            driver.Up(Key::Tab);
            EXPECT_EQ(canvas.GetFocus(), c);
        }

        TEST_F(Routing, KeysAndCharactersGoToTheFocus)
        {
            RecordingWidget* a = Place(&canvas, "a", 0, 0, 20, 20);
            events.clear();
            // Before any click there is no focus, so the key is reported as not handled and the
            // character is dropped without a record.
            EXPECT_FALSE(driver.Down('A'));
            canvas.OnCharacter(&driver.source, 'x');
            EXPECT_TRUE(events.empty());
            driver.Click(5, 5);
            ASSERT_EQ(canvas.GetFocus(), a);
            events.clear();
            EXPECT_TRUE(driver.Down('A'));
            EXPECT_TRUE(driver.Down(Key::F12));
            EXPECT_TRUE(driver.Down(Key::Oem5));
            // Not keyboard keys: the right button, the numeric pad, controller buttons.
            EXPECT_FALSE(driver.Down(Key::RightMouseButton));
            EXPECT_FALSE(driver.Down(Key::NumPad0));
            EXPECT_FALSE(driver.Down(Key::PadA));
            // 0x263A is 9786 in decimal, the number in the expected event; a character beyond one
            // byte has to arrive whole.
            canvas.OnCharacter(&driver.source, 0x263A);
            // The three refused buttons leave no entry here: they never reached the focus, rather
            // than being declined by it.
            EXPECT_EQ(events, (Events{"a:KeyDown(65)", "a:KeyDown(123)", "a:KeyDown(220)", "a:Character(9786)"}));
        }

        // The total and the samples work together: the samples fix the ends of the runs, and the
        // total catches a code added or lost elsewhere. Single codes and runs add up as 9, 13, 16,
        // 17, 18, 27 (6), 32 to 40 (9), 44 and 46 (2), 48 to 57 (10), 65 to 90 (26), 112 to 123
        // (12), 165 and 220 (2), which makes 67.
        TEST(KeyboardKeys, ExactlyTheSixtySevenCodes)
        {
            int count = 0;
            // The counter is wider than 16 bits on purpose of the bound: a 16-bit one would wrap
            // from 0xFFFF to 0 and the loop would never end.
            for (uint32_t key = 0; key <= 0xFFFF; ++key)
            {
                if (Canvas::IsKeyboardKey(KeyCode(key)))
                    ++count;
            }
            EXPECT_EQ(count, 67);
            for (KeyCode key : {9, 13, 16, 17, 18, 27, 32, 40, 44, 46, 48, 57, 65, 90, 112, 123, 165, 220})
                EXPECT_TRUE(Canvas::IsKeyboardKey(key)) << key;
            // Mostly direct neighbours of accepted codes, such as 41 after 40 and 91 after 90, to
            // catch a bound that is off by one. 0x1000 is 4096, the left mouse button's code in
            // the capture test.
            for (KeyCode key : {8, 41, 45, 47, 58, 64, 91, 111, 124, 164, 0x1000, 0x2000})
                EXPECT_FALSE(Canvas::IsKeyboardKey(key)) << key;
        }

        // The wheel starts at the hovered widget and climbs through the parents until one takes
        // it. A widget that declines still records the event, hence two entries in the first case;
        // once inner takes it, outer hears nothing.
        TEST_F(Routing, WheelBubblesUpFromTheHoveredWidget)
        {
            RecordingOptions hover;
            hover.hoverable = true;
            RecordingWidget* outer = Place(&canvas, "outer", 0, 0, 100, 100, hover);
            RecordingWidget* inner = Place(outer, "inner", 10, 10, 20, 20, hover);
            outer->takesWheel = true;
            // Hover is set by pointer moves, so without this one the wheel would have no widget to
            // start from.
            driver.Move(15, 15);
            ASSERT_EQ(canvas.GetHovered(), inner);
            events.clear();
            canvas.OnWheel(&driver.source, 2);
            EXPECT_EQ(events, (Events{"inner:Wheel(2)", "outer:Wheel(2)"}));
            inner->takesWheel = true;
            events.clear();
            canvas.OnWheel(&driver.source, -1);
            EXPECT_EQ(events, (Events{"inner:Wheel(-1)"}));
        }

        TEST_F(Routing, TheDeeperOfOverlappingHoverablesIsHovered)
        {
            RecordingOptions hover;
            hover.hoverable = true;
            RecordingWidget* big = Place(&canvas, "big", 0, 0, 100, 100, hover);
            RecordingWidget* side = Place(&canvas, "side", 50, 0, 100, 100, hover);
            RecordingWidget* small = Place(big, "small", 40, 40, 20, 20, hover);
            driver.Move(10, 10);
            EXPECT_EQ(canvas.GetHovered(), big);
            // This point lies in all three widgets: big covers x 0 to 100, side 50 to 150 and
            // small 40 to 60. Small wins by depth, although side was added to the canvas after its
            // parent.
            driver.Move(55, 45);
            EXPECT_EQ(canvas.GetHovered(), small);
            events.clear();
            driver.Move(120, 10);
            EXPECT_EQ(canvas.GetHovered(), side);
            EXPECT_EQ(events, (Events{"small:Leave", "side:Enter"}));
            side->Hide();
            events.clear();
            // The events were cleared after Hide(), so the Leave recorded here comes from the
            // move: hover is worked out again when the pointer moves, not when a widget is hidden.
            // One pixel is enough.
            driver.Move(121, 10);
            EXPECT_EQ(canvas.GetHovered(), nullptr);
            EXPECT_EQ(events, (Events{"side:Leave"}));
        }

        // An overlay cuts off what lies beneath it, overriding the sibling order by which the
        // earlier child would win. Button covers 0 to 100 and popup 50 to 150, so they share the
        // area where the first click lands.
        TEST_F(Routing, OverlaysCatchThePointer)
        {
            RecordingWidget* button = Place(&canvas, "button", 0, 0, 100, 100);
            RecordingWidget* popup = Place(&canvas, "popup", 50, 50, 100, 100);
            popup->SetOverlay(true);
            RecordingWidget* item = Place(popup, "item", 0, 0, 20, 20);
            EXPECT_EQ(canvas.FindOverlayAt({60, 60}), popup);
            EXPECT_EQ(canvas.FindOverlayAt({10, 10}), nullptr);

            // Under the overlay only the overlay and its descendants take input.
            events.clear();
            driver.Click(55, 55);
            // Button also contains 55,55 but is not entered first; the overlay limits hover as
            // well as clicks.
            EXPECT_EQ(events.front(), "item:Enter");
            EXPECT_EQ(canvas.GetFocus(), item);
            // Inside popup but outside item, so the overlay itself takes the click and the focus.
            driver.Click(120, 120);
            EXPECT_EQ(canvas.GetFocus(), popup);
            driver.Click(10, 10);
            EXPECT_EQ(canvas.GetFocus(), button);

            // The later of two overlays is on top; hiding one updates the list.
            RecordingWidget* second = Place(&canvas, "second", 40, 40, 30, 30);
            second->SetOverlay(true);
            EXPECT_EQ(canvas.FindOverlayAt({60, 60}), second);
            second->Hide();
            EXPECT_EQ(canvas.FindOverlayAt({60, 60}), popup);
            // An overlay inside an overlay is found after its own.
            RecordingWidget* nested = Place(popup, "nested", 30, 30, 10, 10);
            nested->SetOverlay(true);
            EXPECT_EQ(canvas.FindOverlayAt({85, 85}), nested);
        }

        TEST_F(Routing, CaptureTakesMovesPressesAndReleases)
        {
            RecordingWidget* dragger = Place(&canvas, "dragger", 0, 0, 50, 50);
            RecordingWidget* inside = Place(dragger, "inside", 0, 0, 50, 50);
            RecordingWidget* outside = Place(&canvas, "outside", 100, 100, 50, 50);
            // The same widget serves as both the capture's handler and its owner. The handler
            // receives the Captured events; the owner is the widget whose descendants may still
            // get a release under OwnerOnly.
            canvas.SetCapture(dragger, dragger);

            events.clear();
            driver.Move(120, 120);
            // The pointer is over `outside`, yet the handler hears of the move first.
            EXPECT_EQ(events.front(), "dragger:CapturedMove");

            // A handler that consumes presses takes them before anyone else.
            dragger->consumesButtons = true;
            events.clear();
            EXPECT_TRUE(driver.Down(Key::LeftMouseButton));
            // 4096 is the code of the left button. `outside` lies under the pointer and records
            // nothing, because the press ended at the handler.
            EXPECT_EQ(events, (Events{"dragger:CapturedDown(4096)"}));
            dragger->consumesButtons = false;

            // 0: the release is consumed.
            dragger->captureResult = CaptureResult::Consumed;
            events.clear();
            EXPECT_TRUE(driver.Up(Key::LeftMouseButton));
            EXPECT_EQ(events, (Events{"dragger:CapturedUp"}));
            // A consumed release leaves the capture in place, so the following steps need no new
            // SetCapture().
            EXPECT_EQ(canvas.GetCaptureHandler(), dragger);

            // 1: only widgets inside the owner (not the owner itself) get it.
            dragger->captureResult = CaptureResult::OwnerOnly;
            events.clear();
            driver.Move(120, 120);
            events.clear();
            driver.Up(Key::LeftMouseButton);
            // `outside` is under the pointer but not within the owner, so the release stops here.
            // At 10,10 below, `inside` qualifies and takes the focus as in a normal release.
            EXPECT_EQ(events, (Events{"dragger:CapturedUp"}));
            driver.Move(10, 10);
            events.clear();
            driver.Up(Key::LeftMouseButton);
            EXPECT_EQ(events[0], "dragger:CapturedUp");
            EXPECT_EQ(events[1], "inside:PointerUp");
            EXPECT_EQ(canvas.GetFocus(), inside);

            // Anything else ends the capture and routes normally.
            dragger->captureResult = CaptureResult::Release;
            driver.Move(120, 120);
            events.clear();
            driver.Up(Key::LeftMouseButton);
            EXPECT_EQ(events[0], "dragger:CapturedUp");
            // The handler is told that the capture has ended before the release goes on to the
            // widget under the pointer.
            EXPECT_EQ(events[1], "dragger:CaptureReleased");
            EXPECT_EQ(events[2], "outside:PointerUp");
            EXPECT_EQ(canvas.GetCaptureHandler(), nullptr);
            EXPECT_EQ(canvas.GetFocus(), outside);
        }

        // A handler may remove its own widget from the tree. The dispatch keeps the widget alive
        // until it is done, so the rest of the handler can still use it; the deletion follows
        // before Click() returns.
        TEST_F(Routing, AWidgetReleasedByItsHandlerLivesUntilTheDispatchEnds)
        {
            Events destroyed;
            RecordingWidget* holder = Place(&canvas, "holder", 0, 0, 100, 100);
            RecordingWidget* button = Place(holder, "button", 0, 0, 50, 50);
            button->destroyed = &destroyed;
            button->onPointerUp = [&] {
                holder->RemoveAllChildren();
                // Still alive while its handler runs.
                EXPECT_TRUE(destroyed.empty());
                // Writes through the widget after its removal, so the entry checked below shows
                // that the object was still usable at this point.
                button->Note("still here");
            };
            driver.Click(10, 10);
            // Exactly one entry: the widget is gone by the end of the click and was destroyed
            // once.
            EXPECT_EQ(destroyed, (Events{"button"}));
            EXPECT_NE(std::find(events.begin(), events.end(), "button:still here"), events.end());
            // The focus did not go to the released widget.
            EXPECT_NE(canvas.GetFocus(), static_cast<Widget*>(button));
            EXPECT_EQ(holder->GetChildCount(), 0u);
        }

        // ---- Configuration -------------------------------------------------------------

        struct Configuration : ::testing::Test
        {
            core::vdf::Node saved = foundation::EngineConfiguration;
            CaptureSink log;
            // Declared after `log`, so the sink is detached before the object it writes to is
            // destroyed.
            ScopedSink scope{log};

            ~Configuration() override { foundation::EngineConfiguration = saved; }

            // Replaces the whole configuration with a UI section holding this one entry, so
            // nothing from an earlier call remains.
            static void SetUI(core::StringView key, const core::vdf::Node& value)
            {
                core::vdf::Node root = core::vdf::Node::NewSection();
                core::vdf::Node ui = core::vdf::Node::NewSection();
                ui.Insert(key, value);
                root.Insert("UI"_sv, ui);
                foundation::EngineConfiguration = root;
            }
        };

        // The whole text must be a finite-looking number that isn't negative; zero is valid.
        // Leading space is accepted and trailing space is not, so " 1.5" gives 1.5 while "0.5 "
        // falls back. Exponents and hexadecimal floats count: 0x1p-2 is 1 times 2 to the power of
        // -2, or 0.25.
        TEST_F(Configuration, TimesInSeconds)
        {
            const struct
            {
                const char* text;
                float expected;
                bool warns;
            } cases[] = {
                {"0.25", 0.25f, false}, {"0", 0, false},       {"2", 2, false},      {" 1.5", 1.5f, false},
                {"1e-1", 0.1f, false},  {"0x1p-2", 0.25f, false}, {"-1", 0.5f, true},  {"1s", 0.5f, true},
                {"", 0.5f, true},       {"nan", 0.5f, true},   {"0.5 ", 0.5f, true}, {"fast", 0.5f, true},
            };
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.text);
                SetUI("KeyRepeatDelay"_sv, core::vdf::Node(c.text));
                // The sink lives for the whole test, so it is emptied for each case; the count of
                // one message below would otherwise include earlier warnings.
                log.messages.clear();
                EXPECT_EQ(Canvas::ReadTimeSetting("KeyRepeatDelay"_sv, 0.5f), c.expected);
                if (c.warns)
                {
                    // ASSERT rather than EXPECT, because the next lines index the first message
                    // and must not run on an empty list.
                    ASSERT_EQ(log.messages.size(), 1u);
                    EXPECT_EQ(log.messages[0].level, core::LogLevelWarning);
                    EXPECT_EQ(log.messages[0].text,
                              "Canvas: UI.KeyRepeatDelay in the configuration is not a time in seconds; using 0.5");
                }
                else
                {
                    EXPECT_TRUE(log.messages.empty());
                }
            }
        }

        // An absent setting is normal and stays silent, whether the UI section is missing or only
        // the key; a warning is kept for an entry that is present but unusable.
        TEST_F(Configuration, MissingEntriesFallBackSilently)
        {
            foundation::EngineConfiguration = core::vdf::Node::NewSection();
            EXPECT_EQ(Canvas::ReadTimeSetting("KeyRepeatInterval"_sv, 0.033333335f), 0.033333335f);
            SetUI("Other"_sv, core::vdf::Node("1"));
            EXPECT_EQ(Canvas::ReadTimeSetting("KeyRepeatInterval"_sv, 0.033333335f), 0.033333335f);
            EXPECT_TRUE(log.messages.empty());
            // A section where a string belongs warns.
            SetUI("KeyRepeatInterval"_sv, core::vdf::Node::NewSection());
            EXPECT_EQ(Canvas::ReadTimeSetting("KeyRepeatInterval"_sv, 0.033333335f), 0.033333335f);
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_EQ(log.messages[0].text,
                      "Canvas: UI.KeyRepeatInterval in the configuration is not a time in seconds; using 0.033333335");
        }

        TEST_F(Configuration, TheCanvasReadsBothSettings)
        {
            // Built by hand because SetUI() replaces everything: calling it twice would leave only
            // the second key.
            core::vdf::Node root = core::vdf::Node::NewSection();
            core::vdf::Node ui = core::vdf::Node::NewSection();
            ui.Insert("KeyRepeatDelay"_sv, core::vdf::Node("0.75"));
            ui.Insert("KeyRepeatInterval"_sv, core::vdf::Node("0"));
            root.Insert("UI"_sv, ui);
            foundation::EngineConfiguration = root;
            Theme theme;
            // The settings are read during construction, so the configuration has to be in place
            // before this line.
            Canvas canvas(nullptr, nullptr, &theme);
            EXPECT_EQ(canvas.GetKeyRepeatDelay(), 0.75f);
            EXPECT_EQ(canvas.GetKeyRepeatInterval(), 0.0f);
            // An empty node takes away both settings, and a second canvas is needed to see the
            // defaults of 0.5 and about 1/30 of a second.
            foundation::EngineConfiguration = core::vdf::Node();
            Canvas defaults(nullptr, nullptr, &theme);
            EXPECT_EQ(defaults.GetKeyRepeatDelay(), 0.5f);
            EXPECT_EQ(defaults.GetKeyRepeatInterval(), 0.033333335f);
        }
    }
    }
}
