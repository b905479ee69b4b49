// The widget tree: geometry, hit testing, the shown state, the protocol of
// adding and removing children (theme, attach, notifications, redirects)
// and what a widget's end does to the canvas's references.

#include "vyr/tests/ui/RecordingWidget.h"
#include "vyr/tests/support/UiTestSupport.h"

#include <algorithm>

namespace vyr::ui::test
{
    namespace widget_tree_tests
    {
    namespace
    {
        // A canvas without a device: enough for everything but drawing.
        struct Tree : ::testing::Test
        {
            // Before the canvas: its widgets write here until they are deleted.
            Events events;
            // The canvas is built with this theme's address, so the theme stands before it.
            // Members are destroyed in reverse order, which keeps both the theme and the event
            // list alive while the canvas deletes its widgets.
            Theme theme;
            Canvas canvas{nullptr, nullptr, &theme};

            // Keeps the events of one operation in the order they were logged. The colon anchors
            // the match to the start of the operation, so "ChildAdded" finds "b:ChildAdded(c)" but
            // not "b:DescendantAdded(c)". The end is open: "Add" would also match "c:Adding".
            static std::vector<std::string> Only(const Events& events, const std::string& operation)
            {
                std::vector<std::string> matching;
                for (const std::string& event : events)
                {
                    if (event.find(":" + operation) != std::string::npos)
                        matching.push_back(event);
                }
                return matching;
            }
        };

        // One parent with one child. The expected values are absolute: per axis, position = parent
        // size * parent scale * anchor + offset * parent scale - pivot * child's scaled size, with
        // the parent at the origin. Under the scaled parent the centred child lies at 100 * 2 *
        // 0.5 - 0.5 * 40 = 80 across and 50 * 2 * 0.5 - 0.5 * 20 = 40 down.
        struct GeometryCase
        {
            const char* what;
            Float2 parentSize;
            Float2 parentScale;
            Float2 position, anchor, pivot, size;
            Float2 expectedPosition, expectedSize;
        };

        TEST(WidgetGeometry, PositionAnchorPivotAndScale)
        {
            const GeometryCase cases[] = {
                {"top left", {100, 50}, {1, 1}, {10, 5}, {0, 0}, {0, 0}, {20, 10}, {10, 5}, {20, 10}},
                {"centred in a wide parent", {100, 50}, {1, 1}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 10}, {40, 20}, {20, 10}},
                {"centred in a tall parent", {30, 300}, {1, 1}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 10}, {5, 145}, {20, 10}},
                {"bottom right corner", {100, 50}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, {20, 10}, {80, 40}, {20, 10}},
                {"parent scale doubles offset and size", {100, 50}, {2, 2}, {10, 5}, {0, 0}, {0, 0}, {20, 10}, {20, 10}, {40, 20}},
                {"centred under a scaled parent", {100, 50}, {2, 2}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 10}, {80, 40}, {40, 20}},
            };
            for (const GeometryCase& c : cases)
            {
                SCOPED_TRACE(c.what);
                Widget parent;
                parent.SetPosition({0, 0});
                parent.SetSize(c.parentSize);
                parent.SetScale(c.parentScale);
                // The parent takes over the child and AddChild returns a plain pointer to it,
                // which is good only while the parent keeps the child. Neither has a canvas here:
                // geometry needs only the chain of parents.
                Widget* child = parent.AddChild(core::MakePtr<Widget>());
                child->SetPosition(c.position);
                child->SetAnchor(c.anchor);
                child->SetPivot(c.pivot);
                child->SetSize(c.size);
                EXPECT_EQ(child->GetAbsolutePosition(), c.expectedPosition);
                EXPECT_EQ(child->GetAbsoluteSize(), c.expectedSize);
            }
        }

        TEST(WidgetGeometry, ScalesMultiplyThroughAncestors)
        {
            Widget root;
            root.SetScale({2, 3});
            root.SetPosition({1, 1});
            Widget* middle = root.AddChild(core::MakePtr<Widget>());
            // A widget's own scale stretches its size and its children but not its own offset, so
            // middle's position below depends on root's scale alone. The leaf's scale is the
            // product along the chain: 2 * 0.5 = 1 across and 3 * 2 = 6 down, which turns its
            // height of 10 into 60.
            middle->SetScale({0.5f, 2});
            middle->SetPosition({4, 4});
            Widget* leaf = middle->AddChild(core::MakePtr<Widget>());
            leaf->SetPosition({2, 1});
            leaf->SetSize({10, 10});
            EXPECT_EQ(leaf->GetAbsoluteScale(), (Float2{1, 6}));
            EXPECT_EQ(leaf->GetAbsoluteSize(), (Float2{10, 60}));
            // middle at 1 + 2 * 4 = 9, 1 + 3 * 4 = 13; leaf 2 * (2, 1) * (1, 6) further.
            EXPECT_EQ(middle->GetAbsolutePosition(), (Float2{9, 13}));
            EXPECT_EQ(leaf->GetAbsolutePosition(), (Float2{11, 19}));
        }

        // All four edges count as inside: x runs from 10 to 10 + 30 = 40 and y from 20 to 20 + 40
        // = 60, both ends included. Two widgets that touch therefore both contain the points of
        // their common edge.
        TEST(WidgetGeometry, ContainsItsEdges)
        {
            Widget widget;
            widget.SetPosition({10, 20});
            widget.SetSize({30, 40});
            const struct
            {
                Float2 point;
                bool inside;
            } cases[] = {
                {{10, 20}, true},  {{40, 20}, true},    {{10, 60}, true},   {{40, 60}, true},   {{25, 40}, true},
                {{9.9f, 30}, false}, {{40.1f, 30}, false}, {{25, 19.9f}, false}, {{25, 60.1f}, false},
            };
            for (const auto& c : cases)
                EXPECT_EQ(widget.Contains(c.point), c.inside) << c.point.x << ", " << c.point.y;
        }

        // IsShown looks at the ancestors too, while FlagShown records only the widget's own wish.
        // Hiding the parent leaves the child's flag set, which is why showing the parent brings
        // the child back without a call on the child.
        TEST(WidgetGeometry, HiddenParentHidesChild)
        {
            Widget parent;
            Widget* child = parent.AddChild(core::MakePtr<Widget>());
            EXPECT_TRUE(child->IsShown());
            parent.Hide();
            EXPECT_FALSE(child->IsShown());
            EXPECT_TRUE((child->GetFlags() & Widget::FlagShown) != 0);
            parent.Show();
            EXPECT_TRUE(child->IsShown());
        }

        TEST_F(Tree, AddingToAttachedWidgetThemesChildrenFirstThenAttachesParentsFirst)
        {
            // The subtree is a with children b and d, and c under b. Themes run in post-order (c,
            // b, d, a) and attaching in pre-order (a, b, c, d), so a widget's children are themed
            // before it is, and it is attached before they are.
            core::Ptr<RecordingWidget> a = Recording("a", &events);
            RecordingWidget* b = a->Add(Recording("b", &events));
            b->Add(Recording("c", &events));
            a->Add(Recording("d", &events));
            // Building the detached subtree logs notifications of its own; without clearing them,
            // the searches below could find events from before the canvas came into play.
            events.clear();

            canvas.AddChild(std::move(a));
            EXPECT_EQ(Only(events, "Theme"), (Events{"c:Theme", "b:Theme", "d:Theme", "a:Theme"}));
            EXPECT_EQ(Only(events, "Attach"), (Events{"a:Attach", "b:Attach", "c:Attach", "d:Attach"}));
            // The theme comes before the child is added, the attach after the notifications.
            const auto position = [&](const std::string& event) {
                // A missing event gets the position events.size(), behind all others. Each
                // comparison therefore fails if its left event was never logged; a missing attach
                // is caught by the exact list above.
                return std::find(events.begin(), events.end(), event) - events.begin();
            };
            EXPECT_LT(position("a:Theme"), position("a:Adding"));
            // The parent is the canvas itself, and the log has a question mark where a recorded
            // parent's name would stand, as in "c:Inserted(b)".
            EXPECT_LT(position("a:Adding"), position("a:Inserted(?)"));
            EXPECT_LT(position("a:Inserted(?)"), position("a:Attach"));
            EXPECT_EQ(events.back(), "a:Shown");
        }

        TEST_F(Tree, AddingToDetachedWidgetWaitsForTheCanvas)
        {
            core::Ptr<RecordingWidget> a = Recording("a", &events);
            // Add returns the widget just added, so the chained call puts c under b and not beside
            // it.
            a->Add(Recording("b", &events))->Add(Recording("c", &events));
            EXPECT_TRUE(Only(events, "Theme").empty());
            EXPECT_TRUE(Only(events, "Attach").empty());
            EXPECT_EQ(a->GetCanvas(), nullptr);

            events.clear();
            // The pointer a is empty after the move; from here the widget is reached through what
            // Add returns.
            RecordingWidget* attached = canvas.Add(std::move(a));
            EXPECT_EQ(Only(events, "Theme"), (Events{"c:Theme", "b:Theme", "a:Theme"}));
            EXPECT_EQ(Only(events, "Attach"), (Events{"a:Attach", "b:Attach", "c:Attach"}));
            EXPECT_EQ(attached->GetChild(0)->GetChild(0)->GetCanvas(), &canvas);
        }

        TEST_F(Tree, NotificationsAndDepths)
        {
            RecordingWidget* a = canvas.Add(Recording("a", &events));
            RecordingWidget* b = a->Add(Recording("b", &events));
            events.clear();
            RecordingWidget* c = b->Add(Recording("c", &events));
            // The parent hears ChildAdded and then DescendantAdded, and the ancestors above it
            // hear DescendantAdded only, from the nearest one upwards. Attach and Shown come last,
            // when the whole chain knows of the child.
            EXPECT_EQ(events, (Events{"c:Theme", "c:Adding", "c:Inserted(b)", "b:ChildAdded(c)", "b:DescendantAdded(c)",
                                      "a:DescendantAdded(c)", "c:Attach", "c:Shown"}));
            RecordingWidget* d = b->Add(Recording("d", &events));
            // Depth counts from the canvas at 0: a is 1, b is 2, c is 3. The index is the place
            // among the parent's children, in the order they were added.
            EXPECT_EQ(a->GetDepth(), 1u);
            EXPECT_EQ(c->GetDepth(), 3u);
            EXPECT_EQ(c->GetIndex(), 0u);
            EXPECT_EQ(d->GetIndex(), 1u);
        }

        TEST_F(Tree, ContentRedirectSendsChildrenToTheTarget)
        {
            RecordingWidget* frame = canvas.Add(Recording("frame", &events));
            RecordingWidget* panel = frame->Add(Recording("panel", &events));
            // The panel has to be added before this call. Once the redirect is set, whatever is
            // added to the frame goes into the panel, and the panel keeps a link back to the
            // frame.
            frame->SetContentRedirect(panel);
            EXPECT_EQ(panel->GetRedirectedFrom(), frame);
            events.clear();

            RecordingWidget* item = frame->Add(Recording("item", &events));
            EXPECT_EQ(item->GetParent(), panel);
            // The frame's own count stays at 1, the panel. The item is counted where it really
            // lives.
            EXPECT_EQ(frame->GetChildCount(), 1u);
            EXPECT_EQ(panel->GetChildCount(), 1u);
            // The item hears of the redirect's source; both hear of the child.
            EXPECT_EQ(Only(events, "Inserted"), (Events{"item:Inserted(frame)"}));
            EXPECT_EQ(Only(events, "ChildAdded"), (Events{"panel:ChildAdded(item)", "frame:ChildAdded(item)"}));

            // Removing the frame's content removes the panel's children only.
            frame->RemoveAllChildren();
            EXPECT_EQ(panel->GetChildCount(), 0u);
            EXPECT_EQ(frame->GetChildCount(), 1u);
        }

        TEST_F(Tree, RemovingARedirectTargetUnlinksIt)
        {
            // outer redirects into a grandchild of middle; emptying middle
            // removes the target, so outer takes its children itself again.
            RecordingWidget* outer = canvas.Add(Recording("outer", &events));
            RecordingWidget* middle = outer->Add(Recording("middle", &events));
            RecordingWidget* box = middle->Add(Recording("box", &events));
            RecordingWidget* target = box->Add(Recording("target", &events));
            // The target lies two levels below middle, and outer is not its parent. The link must
            // be cut however deep in a removed subtree the target is, or outer would go on sending
            // children to a deleted widget.
            outer->SetContentRedirect(target);
            middle->RemoveAllChildren();
            EXPECT_EQ(outer->GetContentRedirect(), nullptr);
            RecordingWidget* item = outer->Add(Recording("item", &events));
            EXPECT_EQ(item->GetParent(), outer);
        }

        TEST_F(Tree, RemoveAllChildrenDetachesParentsFirstAndDeletes)
        {
            // The widgets hold the address of this local list, and the fixture's canvas outlives
            // it. They must be gone before the test returns, which RemoveAllChildren sees to.
            Events destroyed;
            RecordingWidget* a = canvas.Add(Recording("a", &events));
            a->destroyed = &destroyed;
            RecordingWidget* b = a->Add(Recording("b", &events));
            b->destroyed = &destroyed;
            events.clear();
            canvas.RemoveAllChildren();
            // The whole subtree is detached from the top down. Both a and b dangle after the
            // removal, so the checks look only at the logs and the canvas.
            EXPECT_EQ(Only(events, "Detach"), (Events{"a:Detach", "b:Detach"}));
            EXPECT_EQ(destroyed, (Events{"a", "b"}));
            EXPECT_EQ(canvas.GetChildCount(), 0u);
        }

        TEST_F(Tree, HidingTheFocusTakesItAwayOnce)
        {
            Driver driver{canvas};
            canvas.SetSize({100, 100});
            RecordingWidget* w = canvas.Add(Recording("w", &events, Interactive()));
            w->SetSize({50, 50});
            driver.Click(10, 10);
            ASSERT_EQ(canvas.GetFocus(), w);
            events.clear();
            w->Hide();
            // The focus goes first, with null as its successor, and only then does the widget hear
            // that it is hidden. The second Hide changes no state and so logs nothing.
            EXPECT_EQ(events, (Events{"w:FocusLost(null)", "w:Hidden"}));
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            EXPECT_EQ(canvas.GetFocusFocusable(), nullptr);
            events.clear();
            w->Hide();
            EXPECT_TRUE(events.empty());
        }

        TEST_F(Tree, DeletingTheFocusedAndHoveredWidgetCallsNoHandler)
        {
            Driver driver{canvas};
            canvas.SetSize({100, 100});
            // A careless widget that leaves its registrations behind.
            RecordingWidget::Options options = Interactive();
            // With its registrations left in place, the widget does nothing itself to make the
            // canvas forget it. The canvas has to drop its focus and hover references on its own.
            options.unregister = false;
            RecordingWidget* w = canvas.Add(Recording("w", &events, options));
            w->SetSize({50, 50});
            driver.Click(10, 10);
            ASSERT_EQ(canvas.GetFocus(), w);
            ASSERT_EQ(canvas.GetHovered(), w);
            events.clear();
            canvas.RemoveAllChildren();
            // Detach is the sole event: neither a lost focus nor a hover end is reported to a
            // widget that is being deleted.
            EXPECT_EQ(events, (Events{"w:Detach"}));
            EXPECT_EQ(canvas.GetFocus(), nullptr);
            EXPECT_EQ(canvas.GetHovered(), nullptr);
            // Nothing of it is left to route to.
            driver.Click(10, 10);
            driver.Move(20, 20);
            EXPECT_EQ(events, (Events{"w:Detach"}));
        }

        TEST_F(Tree, AddChildRefusesNothing)
        {
            // An empty pointer is refused with an exception at the call, not stored as a child.
            EXPECT_THROW(canvas.AddChild(core::Ptr<Widget>()), core::InvalidArgument);
        }

        TEST_F(Tree, RegisteringTwiceRaisesOutOfAddChild)
        {
            struct Twice : Widget
            {
                void OnAttach(Canvas* canvas) override
                {
                    // OnAttach runs inside AddChild, so the exception from the second registration
                    // passes through AddChild to its caller.
                    canvas->RegisterHoverable(this);
                    canvas->RegisterHoverable(this);
                }
            };
            EXPECT_THROW(canvas.AddChild(core::MakePtr<Twice>()), core::ElementAlreadyExists);
        }
    }
    }
}
