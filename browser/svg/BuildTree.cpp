#include "browser/svg/TreeBuilder.h"

#include "browser/css/Colour.h"
#include "browser/dom/Element.h"
#include "browser/graphics/PaintTarget.h"
#include "browser/graphics/PictureDecoding.h"
#include "browser/net/DataURL.h"

#include "vyr/graphics/Image.h"

#include <cmath>
#include <utility>

namespace browser::svg
{
    namespace
    {
        // Nesting of elements and use instances beyond these is not built: the
        // builder recurses once per level, and use may multiply nodes.
        constexpr uint32_t kMaxBuildDepth = 192;
        constexpr uint32_t kMaxUseDepth = 24;
        constexpr uint64_t kMaxInstanceNodes = 100000;

        bool IsTreeSpace(char c) noexcept { return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' '; }

        core::StringView TrimTreeSpace(core::StringView text) noexcept
        {
            const char* b = text.Begin();
            const char* e = text.End();
            while (b < e && IsTreeSpace(*b))
                ++b;
            while (e > b && IsTreeSpace(e[-1]))
                --e;
            return core::StringView(b, e);
        }

        core::StringView TrimSvgSpace(core::StringView text) noexcept
        {
            const char* b = text.Begin();
            const char* e = text.End();
            while (b < e && IsSvgWhitespace(*b))
                ++b;
            while (e > b && IsSvgWhitespace(e[-1]))
                --e;
            return core::StringView(b, e);
        }

        const dom::Attribute* PlainAttribute(const dom::Element* element, core::StringView name) noexcept
        {
            return element->FindAttribute(name, dom::NoNamespace);
        }

        bool AttributeIs(const dom::Element* element, core::StringView name, core::StringView value) noexcept
        {
            const dom::Attribute* a = PlainAttribute(element, name);
            return a && a->value.View().Equals(value);
        }

        bool TrimmedAttributeIs(const dom::Element* element, core::StringView name, core::StringView value) noexcept
        {
            const dom::Attribute* a = PlainAttribute(element, name);
            return a && TrimTreeSpace(a->value.View()).Equals(value);
        }

        bool IsSvgElement(const dom::Node* node) noexcept
        {
            return node && dom::IsElement(node) && static_cast<const dom::Element*>(node)->namespaceId == dom::SVGNamespace;
        }

        bool IsSvgNamed(const dom::Element* element, core::StringView name) noexcept
        {
            return element && element->namespaceId == dom::SVGNamespace && element->localName.View().Equals(name);
        }

        const dom::Element* ParentElementOf(const dom::Element* element) noexcept
        {
            const dom::Node* parent = element->parent;
            return parent && dom::IsElement(parent) ? static_cast<const dom::Element*>(parent) : nullptr;
        }

        const dom::Node* TopmostAncestor(const dom::Node* node) noexcept
        {
            while (node->parent)
                node = node->parent;
            return node;
        }

        Matrix2D BuilderMatrixOf(const AffineMatrix& m) noexcept { return Matrix2D{m.a, m.b, m.c, m.d, m.e, m.f}; }

        Matrix2D BuilderTranslation(double x, double y) noexcept { return Matrix2D{1, 0, 0, 1, x, y}; }

        // Straight R, G, B, A bytes from a style colour, with its text resolved against the current colour.
        uint32_t ResolveStyleColour(const style::SpecifiedColour& colour, uint32_t currentColour)
        {
            if (!colour.text.View().IsEmpty())
            {
                core::Optional<uint32_t> parsed = css::ParseColour(colour.text.View(), currentColour);
                return parsed ? parsed.Value() : currentColour;
            }
            const uint32_t argb = colour.argb;
            return css::PackRgbaBytes(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
        }

        void StoreRgba(uint32_t rgba, uint8_t out[4]) noexcept
        {
            for (int i = 0; i < 4; ++i)
                out[i] = uint8_t(rgba >> (8 * i));
        }

        bool SamePaint(const style::SVGPaint& a, const style::SVGPaint& b) noexcept
        {
            return a.kind == b.kind && a.colour.argb == b.colour.argb && a.colour.text.View().Equals(b.colour.text.View()) &&
                   a.url.View().Equals(b.url.View()) && a.hasFallback == b.hasFallback;
        }

        bool SameDashes(const core::Array<Length>& a, const core::Array<Length>& b) noexcept
        {
            if (a.Count() != b.Count())
                return false;
            for (uint64_t i = 0; i < a.Count(); ++i)
                if (!(a[i] == b[i]))
                    return false;
            return true;
        }

        template <typename T>
        bool StackHolds(const core::Array<const dom::Element*>& stack, const T* element) noexcept
        {
            for (uint64_t i = 0; i < stack.Count(); ++i)
                if (stack[i] == element)
                    return true;
            return false;
        }
    }

    // One use instance being built: styles inside it inherit from the use element.
    struct UseFrame
    {
        const dom::Element* referenced = nullptr;
        ShapeStyle useStyle;
        core::HashMap<const dom::Element*, ShapeStyle> instanceStyles;
    };

    struct BuilderDocumentStyles
    {
        const dom::Node* root = nullptr;
        StyleSource* styles = nullptr;
    };

    // The state of one BuildTree run.
    class TreeBuilder
    {
    public:
        TreeBuilder(Picture& picture, StyleSource& styles, ImageSource* images, ExternalSource* external,
                    const dom::Node* documentRoot)
            : m_picture(picture), m_styles(styles), m_images(images), m_external(external), m_documentRoot(documentRoot)
        {
        }

        bool usedReferences = false;

        void BuildChildren(const dom::Element* parent, Group& group)
        {
            if (m_depth >= kMaxBuildDepth)
                return;
            ++m_depth;
            for (uint64_t i = 0; i < parent->children.Count(); ++i)
            {
                const dom::Node* child = parent->children[i].Get();
                if (!dom::IsElement(child))
                    continue;
                if (m_useFrames.Count() != 0 && m_instanceNodes >= kMaxInstanceNodes)
                    break;
                if (Node* node = BuildNode(static_cast<const dom::Element*>(child)))
                    group.AddChild(node);
            }
            --m_depth;
        }

        Node* BuildNode(const dom::Element* element)
        {
            if (!IsSvgElement(element) || !PassesConditions(element))
                return nullptr;
            ShapeStyle style;
            if (!StyleOf(element, style) || !style.rendered)
                return nullptr;
            if (m_useFrames.Count() != 0)
                ++m_instanceNodes;
            const core::StringView name = element->localName.View();
            if (IsShapeElement(element))
            {
                core::Ptr<Shape> shape(new Shape());
                if (!BuildShapeGeometry(element, style, *shape))
                    return nullptr;
                ApplyNodeFields(element, style, *shape);
                return shape.Detach();
            }
            if (name.Equals("image"))
                return BuildImage(element, style);
            if (name.Equals("g") || name.Equals("a") || name.Equals("switch") || name.Equals("svg"))
            {
                core::Ptr<Group> group(new Group());
                if (name.Equals("svg"))
                {
                    if (!ReadViewport(element, style, *group))
                        return nullptr;
                    BuildChildren(element, *group);
                }
                else if (name.Equals("switch"))
                    BuildSwitch(element, *group);
                else
                    BuildChildren(element, *group);
                ApplyNodeFields(element, style, *group);
                return group.Detach();
            }
            if (name.Equals("use"))
                return BuildUse(element, style);
            return nullptr;
        }

        // ---- styles ----

        bool PlainStyleOf(const dom::Element* element, ShapeStyle& out)
        {
            const dom::Node* root = TopmostAncestor(element);
            for (uint64_t i = m_documentStyles.Count(); i-- > 0;)
                if (m_documentStyles[i].root == root)
                    return m_documentStyles[i].styles->StyleOf(element, out);
            return m_styles.StyleOf(element, out);
        }

        bool StyleOf(const dom::Element* element, ShapeStyle& out)
        {
            if (m_useFrames.Count() == 0)
                return PlainStyleOf(element, out);
            UseFrame& frame = m_useFrames[m_useFrames.Count() - 1];
            if (const ShapeStyle* known = frame.instanceStyles.Find(element))
            {
                out = *known;
                return true;
            }
            ShapeStyle own;
            if (!PlainStyleOf(element, own))
                return false;
            const dom::Element* parent = ParentElementOf(element);
            const ShapeStyle* instanceParent = nullptr;
            if (element == frame.referenced)
                instanceParent = &frame.useStyle;
            else if (parent)
                instanceParent = frame.instanceStyles.Find(parent);
            ShapeStyle result;
            ShapeStyle documentParent;
            if (parent && instanceParent && PlainStyleOf(parent, documentParent))
                result = ReinheritStyle(own, documentParent, *instanceParent);
            else
                result = std::move(own);
            frame.instanceStyles.Remove(element);
            frame.instanceStyles.Insert(element, result);
            out = std::move(result);
            return true;
        }

        // ---- references ----

        const dom::Element* ResolveReference(core::StringView reference)
        {
            usedReferences = true;
            const core::StringView text = TrimTreeSpace(reference);
            if (text.IsEmpty())
                return nullptr;
            if (text[0] != '#')
            {
                if (!m_external)
                    return nullptr;
                StyleSource* styles = nullptr;
                const dom::Element* element = m_external->LoadExternal(text, styles);
                if (!element || !styles)
                    return nullptr;
                const dom::Node* root = TopmostAncestor(element);
                bool known = false;
                for (uint64_t i = 0; i < m_documentStyles.Count(); ++i)
                    known = known || m_documentStyles[i].root == root;
                if (!known)
                    m_documentStyles.PushBack(BuilderDocumentStyles{root, styles});
                return element;
            }
            if (text.Length() == 1)
                return nullptr;
            if (!m_idIndexBuilt)
            {
                IndexIds(m_documentRoot);
                m_idIndexBuilt = true;
            }
            const core::String id(core::StringView(text.Begin() + 1, text.End()));
            const dom::Element* const* found = m_idIndex.Find(id);
            return found ? *found : nullptr;
        }

        // Walks in tree order without recursion; the first element with an id wins.
        void IndexIds(const dom::Node* root)
        {
            for (const dom::Node* node = root->FirstChild(); node; node = node->NextInTree(root))
            {
                if (!dom::IsElement(node))
                    continue;
                const auto* element = static_cast<const dom::Element*>(node);
                const dom::Attribute* id = PlainAttribute(element, "id");
                if (id && !id->value.View().IsEmpty() && !m_idIndex.Find(id->value))
                    m_idIndex.Insert(id->value, element);
            }
        }

        // ---- use ----

        Node* BuildUse(const dom::Element* use, const ShapeStyle& style)
        {
            core::Optional<core::StringView> href = HrefOf(use);
            const dom::Element* referenced = href ? ResolveReference(href.Value()) : nullptr;
            if (!IsSvgElement(referenced))
                return nullptr;
            if (referenced == use || StackHolds(m_instantiating, referenced))
                return nullptr;
            for (const dom::Element* a = ParentElementOf(use); a; a = ParentElementOf(a))
                if (a == referenced)
                    return nullptr;
            if (m_instantiating.Count() >= kMaxUseDepth || m_instanceNodes >= kMaxInstanceNodes)
                return nullptr;

            core::Ptr<Group> group(new Group());
            ApplyNodeFields(use, style, *group);
            LengthAttribute(use, "x", style.context, group->offsetX);
            LengthAttribute(use, "y", style.context, group->offsetY);

            m_instantiating.PushBack(referenced);
            try
            {
                UseFrame frame;
                frame.referenced = referenced;
                frame.useStyle = style;
                m_useFrames.PushBack(std::move(frame));
            }
            catch (...)
            {
                m_instantiating.RemoveAt(m_instantiating.Count() - 1);
                throw;
            }
            try
            {
                BuildInstance(use, referenced, style, *group);
            }
            catch (...)
            {
                m_useFrames.RemoveAt(m_useFrames.Count() - 1);
                m_instantiating.RemoveAt(m_instantiating.Count() - 1);
                throw;
            }
            m_useFrames.RemoveAt(m_useFrames.Count() - 1);
            m_instantiating.RemoveAt(m_instantiating.Count() - 1);
            return group.Detach();
        }

        void BuildInstance(const dom::Element* use, const dom::Element* referenced, const ShapeStyle& useStyle,
                           Group& group)
        {
            const core::StringView name = referenced->localName.View();
            if (!name.Equals("symbol") && !name.Equals("svg"))
            {
                if (Node* node = BuildNode(referenced))
                    group.AddChild(node);
                return;
            }
            ShapeStyle ownStyle;
            if (!PassesConditions(referenced) || !StyleOf(referenced, ownStyle))
                return;
            const bool isSvg = name.Equals("svg");
            if (isSvg && !ownStyle.rendered)
                return;
            core::Ptr<Group> inner(new Group());
            inner->opacity = ownStyle.opacity;
            inner->clipPath = ClipPathOf(ownStyle);
            inner->mask = MaskOf(ownStyle);
            inner->filter = FilterOf(ownStyle);
            bool accepted;
            if (isSvg)
            {
                inner->transform = TransformAttribute(referenced);
                accepted = ReadViewport(referenced, ownStyle, *inner);
            }
            else
            {
                inner->hasViewport = 1;
                inner->clipToViewport = ownStyle.overflowVisible ? 0 : 1;
                accepted = ViewBoxAttributes(referenced, inner->hasViewBox, inner->viewBox, inner->aspect);
            }
            LengthAttribute(use, "width", useStyle.context, inner->viewportWidth);
            LengthAttribute(use, "height", useStyle.context, inner->viewportHeight);
            if (!accepted || !(inner->viewportWidth.value > 0) || !(inner->viewportHeight.value > 0))
                return;
            BuildChildren(referenced, *inner);
            group.AddChild(inner.Detach());
        }

        // ---- element kinds ----

        void ApplyNodeFields(const dom::Element* element, const ShapeStyle& style, Node& node)
        {
            node.transform = TransformAttribute(element);
            node.opacity = style.opacity;
            node.clipPath = ClipPathOf(style);
            node.mask = MaskOf(style);
            node.filter = FilterOf(style);
            node.element = m_useFrames.Count() == 0 ? element : nullptr;
            node.pointerEvents = style.pointerEvents;
        }

        void BuildSwitch(const dom::Element* element, Group& group)
        {
            for (uint64_t i = 0; i < element->children.Count(); ++i)
            {
                const dom::Node* child = element->children[i].Get();
                if (!IsSvgElement(child) || !PassesConditions(static_cast<const dom::Element*>(child)))
                    continue;
                if (Node* node = BuildNode(static_cast<const dom::Element*>(child)))
                    group.AddChild(node);
                return;
            }
        }

        bool ReadViewport(const dom::Element* element, const ShapeStyle& style, Group& group)
        {
            group.hasViewport = 1;
            group.clipToViewport = style.overflowVisible ? 0 : 1;
            group.viewportX = Length{};
            group.viewportY = Length{};
            group.viewportWidth = PercentLength(100);
            group.viewportHeight = PercentLength(100);
            LengthAttribute(element, "x", style.context, group.viewportX);
            LengthAttribute(element, "y", style.context, group.viewportY);
            LengthAttribute(element, "width", style.context, group.viewportWidth);
            LengthAttribute(element, "height", style.context, group.viewportHeight);
            if (!(group.viewportWidth.value > 0) || !(group.viewportHeight.value > 0))
                return false;
            return ViewBoxAttributes(element, group.hasViewBox, group.viewBox, group.aspect);
        }

        bool BuildShapeGeometry(const dom::Element* element, const ShapeStyle& style, Shape& shape)
        {
            const core::StringView name = element->localName.View();
            const LengthContext& context = style.context;
            if (name.Equals("path"))
            {
                shape.shapeKind = ShapeKind::Path;
                if (const dom::Attribute* d = PlainAttribute(element, "d"))
                    ParsePathData(d->value.View(), shape.path);
            }
            else if (name.Equals("polyline") || name.Equals("polygon"))
            {
                shape.shapeKind = ShapeKind::Path;
                core::Array<float> numbers;
                if (const dom::Attribute* points = PlainAttribute(element, "points"))
                    ParseNumberList(points->value.View(), numbers);
                for (uint64_t i = 0; i + 1 < numbers.Count(); i += 2)
                {
                    const graphics::FloatPoint p{numbers[i], numbers[i + 1]};
                    if (i == 0)
                        shape.path.MoveTo(p);
                    else
                        shape.path.LineTo(p);
                }
                if (name.Equals("polygon") && !shape.path.IsEmpty())
                    shape.path.Close();
            }
            else if (name.Equals("rect"))
            {
                shape.shapeKind = ShapeKind::Rect;
                static const char* const names[4] = {"x", "y", "width", "height"};
                for (int i = 0; i < 4; ++i)
                    LengthAttribute(element, names[i], context, shape.geometry[i]);
                shape.rxAuto = ReadRadius(element, "rx", context, shape.rx) ? 0 : 1;
                shape.ryAuto = ReadRadius(element, "ry", context, shape.ry) ? 0 : 1;
                if (!(shape.geometry[2].value > 0) || !(shape.geometry[3].value > 0))
                    return false;
            }
            else if (name.Equals("circle"))
            {
                shape.shapeKind = ShapeKind::Circle;
                static const char* const names[3] = {"cx", "cy", "r"};
                for (int i = 0; i < 3; ++i)
                    LengthAttribute(element, names[i], context, shape.geometry[i]);
                if (!(shape.geometry[2].value > 0))
                    return false;
            }
            else if (name.Equals("ellipse"))
            {
                shape.shapeKind = ShapeKind::Ellipse;
                LengthAttribute(element, "cx", context, shape.geometry[0]);
                LengthAttribute(element, "cy", context, shape.geometry[1]);
                shape.rxAuto = ReadRadius(element, "rx", context, shape.geometry[2]) ? 0 : 1;
                shape.ryAuto = ReadRadius(element, "ry", context, shape.geometry[3]) ? 0 : 1;
                if (shape.rxAuto && shape.ryAuto)
                    return false;
            }
            else
            {
                shape.shapeKind = ShapeKind::Line;
                static const char* const names[4] = {"x1", "y1", "x2", "y2"};
                for (int i = 0; i < 4; ++i)
                    LengthAttribute(element, names[i], context, shape.geometry[i]);
            }
            const style::SVGStyle& svg = style.svg;
            shape.visible = style.visible;
            shape.fill = ResolvePaint(svg.fill, style, svg.fillOpacity);
            shape.fillRule = svg.fillRule;
            shape.stroke = ResolvePaint(svg.stroke, style, svg.strokeOpacity);
            shape.strokeWidth = svg.strokeWidth;
            shape.lineCap = svg.strokeLinecap;
            shape.lineJoin = svg.strokeLinejoin;
            shape.miterLimit = svg.strokeMiterlimit;
            shape.dashArray = svg.strokeDasharray;
            shape.dashOffset = svg.strokeDashoffset;
            shape.clipRule = svg.clipRule;
            return true;
        }

        static bool ReadRadius(const dom::Element* element, core::StringView name, const LengthContext& context,
                               Length& out)
        {
            Length value;
            if (!LengthAttribute(element, name, context, value) || value.value < 0)
                return false;
            out = value;
            return true;
        }

        Node* BuildImage(const dom::Element* element, const ShapeStyle& style)
        {
            const vyr::graphics::Image* picture = ImageFor(element);
            if (!picture || picture->Size().x == 0 || picture->Size().y == 0)
                return nullptr;
            core::Ptr<ImageNode> node(new ImageNode());
            ApplyNodeFields(element, style, *node);
            node->picture = picture;
            node->visible = style.visible;
            LengthAttribute(element, "x", style.context, node->x);
            LengthAttribute(element, "y", style.context, node->y);
            node->widthAuto = LengthAttribute(element, "width", style.context, node->width) ? 0 : 1;
            node->heightAuto = LengthAttribute(element, "height", style.context, node->height) ? 0 : 1;
            if ((!node->widthAuto && !(node->width.value > 0)) || (!node->heightAuto && !(node->height.value > 0)))
                return nullptr;
            if (const dom::Attribute* aspect = PlainAttribute(element, "preserveAspectRatio"))
                if (!ParsePreserveAspectRatio(aspect->value.View(), node->aspect))
                    node->aspect = PreserveAspectRatio{};
            return node.Detach();
        }

        const vyr::graphics::Image* ImageFor(const dom::Element* element)
        {
            usedReferences = true;
            if (m_images)
                if (const vyr::graphics::Image* picture = m_images->PictureOf(element))
                    return picture;
            core::Optional<core::StringView> href = HrefOf(element);
            if (!href)
                return nullptr;
            const core::StringView text = TrimTreeSpace(href.Value());
            static const char prefix[] = "data:";
            if (text.Length() < 5)
                return nullptr;
            for (int i = 0; i < 5; ++i)
                if ((text[i] | (text[i] >= 'A' && text[i] <= 'Z' ? 0x20 : 0)) != prefix[i])
                    return nullptr;
            core::Array<uint8_t> bytes;
            if (!ParseDataURL(text, bytes, nullptr))
                return nullptr;
            core::Ptr<vyr::graphics::Image> image(new vyr::graphics::Image());
            if (!graphics::DecodePicture(bytes.Data(), bytes.Count(), *image))
                return nullptr;
            return m_picture.Adopt(image.Detach());
        }

        // ---- paint servers, clip paths, masks ----

        Paint ResolvePaint(const style::SVGPaint& paint, const ShapeStyle& style, float opacity)
        {
            Paint result;
            result.opacity = opacity;
            if (paint.kind == 1)
            {
                result.kind = 1;
                StoreRgba(ResolveStyleColour(paint.colour, style.color), result.colour);
            }
            else if (paint.kind == 2)
            {
                const dom::Element* referenced = ResolveReference(paint.url.View());
                if (IsGradientElement(referenced))
                {
                    const Gradient* gradient = GradientOf(referenced);
                    if (!gradient->stops.IsEmpty())
                    {
                        result.kind = 2;
                        result.gradient = gradient;
                    }
                }
                else if (paint.hasFallback)
                {
                    result.kind = 1;
                    StoreRgba(ResolveStyleColour(paint.colour, style.color), result.colour);
                }
            }
            return result;
        }

        const Gradient* GradientOf(const dom::Element* element)
        {
            if (const Gradient* const* cached = m_gradients.Find(element))
                return *cached;
            core::Ptr<Gradient> gradient(new Gradient());
            const bool radial = element->localName.View().Equals("radialGradient");
            gradient->kind = radial ? 1 : 0;
            ShapeStyle own;
            const LengthContext context = PlainStyleOf(element, own) ? own.context : LengthContext{};

            static const char* const linearNames[4] = {"x1", "y1", "x2", "y2"};
            static const char* const radialNames[6] = {"cx", "cy", "r", "fx", "fy", "fr"};
            Length* linearFields[4] = {&gradient->x1, &gradient->y1, &gradient->x2, &gradient->y2};
            Length* radialFields[6] = {&gradient->cx, &gradient->cy, &gradient->r,
                                       &gradient->fx, &gradient->fy, &gradient->fr};
            bool lengthSet[6] = {false, false, false, false, false, false};
            bool unitsSet = false;
            bool transformSet = false;
            bool spreadSet = false;
            const dom::Element* stopSource = nullptr;
            core::Array<const dom::Element*> visited;
            for (const dom::Element* f = element; IsGradientElement(f) && !StackHolds(visited, f);)
            {
                visited.PushBack(f);
                if (!unitsSet)
                {
                    if (AttributeIs(f, "gradientUnits", "userSpaceOnUse"))
                        gradient->units = kUserSpaceOnUse, unitsSet = true;
                    else if (AttributeIs(f, "gradientUnits", "objectBoundingBox"))
                        gradient->units = kObjectBoundingBox, unitsSet = true;
                }
                if (!transformSet)
                    if (const dom::Attribute* t = PlainAttribute(f, "gradientTransform"))
                    {
                        AffineMatrix m;
                        gradient->transform = ParseTransform(t->value.View(), m) ? BuilderMatrixOf(m) : Matrix2D{};
                        transformSet = true;
                    }
                if (!spreadSet)
                {
                    static const char* const spreads[3] = {"pad", "reflect", "repeat"};
                    for (uint32_t i = 0; i < 3 && !spreadSet; ++i)
                        if (AttributeIs(f, "spreadMethod", spreads[i]))
                            gradient->spread = i, spreadSet = true;
                }
                if (f->localName.View().Equals("radialGradient") == radial)
                {
                    const int count = radial ? 6 : 4;
                    for (int i = 0; i < count; ++i)
                        if (!lengthSet[i])
                            lengthSet[i] = LengthAttribute(f, radial ? radialNames[i] : linearNames[i], context,
                                                           *(radial ? radialFields[i] : linearFields[i]));
                }
                if (!stopSource)
                    for (uint64_t i = 0; i < f->children.Count() && !stopSource; ++i)
                        if (IsSvgElement(f->children[i].Get()) &&
                            static_cast<const dom::Element*>(f->children[i].Get())->localName.View().Equals("stop"))
                            stopSource = f;
                core::Optional<core::StringView> href = HrefOf(f);
                if (!href)
                    break;
                f = ResolveReference(href.Value());
            }
            if (radial)
            {
                if (!lengthSet[3])
                    gradient->fx = gradient->cx;
                if (!lengthSet[4])
                    gradient->fy = gradient->cy;
            }
            if (stopSource)
                BuildStops(stopSource, *gradient);
            Gradient* adopted = m_picture.Adopt(gradient.Detach());
            m_gradients.Insert(element, adopted);
            return adopted;
        }

        void BuildStops(const dom::Element* source, Gradient& gradient)
        {
            float last = 0;
            for (uint64_t i = 0; i < source->children.Count(); ++i)
            {
                const dom::Node* node = source->children[i].Get();
                if (!IsSvgElement(node) || !static_cast<const dom::Element*>(node)->localName.View().Equals("stop"))
                    continue;
                const auto* stop = static_cast<const dom::Element*>(node);
                float offset = 0;
                if (const dom::Attribute* a = PlainAttribute(stop, "offset"))
                {
                    const core::StringView text = TrimSvgSpace(a->value.View());
                    uint64_t position = 0;
                    Length value;
                    if (ParseLength(text, position, value) && position == text.Length())
                    {
                        if (value.unit == LengthUnit::None)
                            offset = value.value;
                        else if (value.unit == LengthUnit::Percent)
                            offset = value.value / 100;
                    }
                }
                offset = offset < 0 ? 0 : (offset > 1 ? 1 : offset);
                last = offset > last ? offset : last;
                graphics::GradientStop record;
                record.offset = last;
                ShapeStyle style;
                if (PlainStyleOf(stop, style))
                {
                    const uint32_t rgba = ResolveStyleColour(style.svg.stopColor, style.color);
                    record.red = float(rgba & 0xff) / 255;
                    record.green = float((rgba >> 8) & 0xff) / 255;
                    record.blue = float((rgba >> 16) & 0xff) / 255;
                    record.alpha = float(rgba >> 24) / 255 * style.svg.stopOpacity;
                }
                gradient.stops.PushBack(record);
            }
        }

        const ClipPath* ClipPathOf(const ShapeStyle& style)
        {
            if (style.svg.clipPath.View().IsEmpty())
                return nullptr;
            const dom::Element* referenced = ResolveReference(style.svg.clipPath.View());
            if (!IsSvgNamed(referenced, "clipPath"))
                return nullptr;
            if (StackHolds(m_clipStack, referenced))
                return m_picture.Adopt(new ClipPath());
            if (const ClipPath* const* cached = m_clipPaths.Find(referenced))
                return *cached;
            m_clipStack.PushBack(referenced);
            core::Ptr<ClipPath> clip(new ClipPath());
            try
            {
                clip->units = AttributeIs(referenced, "clipPathUnits", "objectBoundingBox") ? kObjectBoundingBox
                                                                                             : kUserSpaceOnUse;
                clip->transform = TransformAttribute(referenced);
                ShapeStyle own;
                if (PlainStyleOf(referenced, own))
                    clip->clipPath = ClipPathOf(own);
                for (uint64_t i = 0; i < referenced->children.Count(); ++i)
                    if (dom::IsElement(referenced->children[i].Get()))
                        AddClipChild(static_cast<const dom::Element*>(referenced->children[i].Get()), *clip);
            }
            catch (...)
            {
                m_clipStack.RemoveAt(m_clipStack.Count() - 1);
                throw;
            }
            m_clipStack.RemoveAt(m_clipStack.Count() - 1);
            ClipPath* adopted = m_picture.Adopt(clip.Detach());
            m_clipPaths.Insert(referenced, adopted);
            return adopted;
        }

        void AddClipChild(const dom::Element* child, ClipPath& clip)
        {
            if (!IsSvgElement(child) || !PassesConditions(child))
                return;
            Matrix2D transform = TransformAttribute(child);
            ShapeStyle childStyle;
            const bool hasStyle = PlainStyleOf(child, childStyle);
            const dom::Element* shapeElement = nullptr;
            ShapeStyle shapeStyle;
            if (child->localName.View().Equals("use"))
            {
                if (!hasStyle || !childStyle.rendered)
                    return;
                core::Optional<core::StringView> href = HrefOf(child);
                shapeElement = href ? ResolveReference(href.Value()) : nullptr;
                if (!IsShapeElement(shapeElement) || !PassesConditions(shapeElement))
                    return;
                Length x;
                Length y;
                LengthAttribute(child, "x", childStyle.context, x);
                LengthAttribute(child, "y", childStyle.context, y);
                transform = graphics::MultiplyMatrices(
                    graphics::MultiplyMatrices(transform, BuilderTranslation(x.value, y.value)),
                    TransformAttribute(shapeElement));
                if (!PlainStyleOf(shapeElement, shapeStyle))
                    return;
                ShapeStyle parentStyle;
                const dom::Element* parent = ParentElementOf(shapeElement);
                if (parent && PlainStyleOf(parent, parentStyle))
                    shapeStyle = ReinheritStyle(shapeStyle, parentStyle, childStyle);
            }
            else if (IsShapeElement(child))
            {
                if (!hasStyle)
                    return;
                shapeElement = child;
                shapeStyle = std::move(childStyle);
            }
            else
                return;
            if (!shapeStyle.rendered || !shapeStyle.visible)
                return;
            core::Ptr<Shape> shape(new Shape());
            if (!BuildShapeGeometry(shapeElement, shapeStyle, *shape))
                return;
            shape->transform = transform;
            clip.AddChild(shape.Detach());
        }

        const Mask* MaskOf(const ShapeStyle& style)
        {
            if (style.svg.mask.View().IsEmpty())
                return nullptr;
            const dom::Element* referenced = ResolveReference(style.svg.mask.View());
            if (!IsSvgNamed(referenced, "mask") || StackHolds(m_maskStack, referenced))
                return nullptr;
            if (const Mask* const* cached = m_masks.Find(referenced))
                return *cached;
            m_maskStack.PushBack(referenced);
            core::Ptr<Mask> mask(new Mask());
            try
            {
                mask->maskUnits = AttributeIs(referenced, "maskUnits", "userSpaceOnUse") ? kUserSpaceOnUse
                                                                                          : kObjectBoundingBox;
                mask->contentUnits = AttributeIs(referenced, "maskContentUnits", "objectBoundingBox")
                                         ? kObjectBoundingBox
                                         : kUserSpaceOnUse;
                ShapeStyle own;
                const LengthContext context = PlainStyleOf(referenced, own) ? own.context : LengthContext{};
                LengthAttribute(referenced, "x", context, mask->x);
                LengthAttribute(referenced, "y", context, mask->y);
                LengthAttribute(referenced, "width", context, mask->width);
                LengthAttribute(referenced, "height", context, mask->height);
                BuildChildren(referenced, mask->content);
            }
            catch (...)
            {
                m_maskStack.RemoveAt(m_maskStack.Count() - 1);
                throw;
            }
            m_maskStack.RemoveAt(m_maskStack.Count() - 1);
            Mask* adopted = m_picture.Adopt(mask.Detach());
            m_masks.Insert(referenced, adopted);
            return adopted;
        }

        // ---- filters ----

        const Filter* FilterOf(const ShapeStyle& style)
        {
            if (style.filterReference.View().IsEmpty())
                return nullptr;
            const dom::Element* referenced = ResolveReference(style.filterReference.View());
            if (!IsSvgNamed(referenced, "filter"))
                return nullptr;
            if (const Filter* const* cached = m_filters.Find(referenced))
                return *cached;
            core::Ptr<Filter> filter(new Filter());
            const Filter* result = nullptr;
            if (BuildFilter(referenced, *filter))
                result = m_picture.Adopt(filter.Detach());
            m_filters.Insert(referenced, result);
            return result;
        }

        bool BuildFilter(const dom::Element* element, Filter& filter)
        {
            filter.filterUnits = AttributeIs(element, "filterUnits", "userSpaceOnUse") ? kUserSpaceOnUse
                                                                                        : kObjectBoundingBox;
            filter.primitiveUnits = AttributeIs(element, "primitiveUnits", "objectBoundingBox") ? kObjectBoundingBox
                                                                                                 : kUserSpaceOnUse;
            ShapeStyle own;
            const LengthContext context = PlainStyleOf(element, own) ? own.context : LengthContext{};
            LengthAttribute(element, "x", context, filter.x);
            LengthAttribute(element, "y", context, filter.y);
            LengthAttribute(element, "width", context, filter.width);
            LengthAttribute(element, "height", context, filter.height);
            core::HashMap<core::String, uint64_t> names;
            for (uint64_t i = 0; i < element->children.Count(); ++i)
            {
                const dom::Node* node = element->children[i].Get();
                if (!dom::IsElement(node))
                    continue;
                const auto* child = static_cast<const dom::Element*>(node);
                FilterPrimitive primitive;
                const int outcome = BuildPrimitive(child, names, primitive);
                if (outcome == 2)
                    return false;
                if (outcome == 0)
                    continue;
                if (const dom::Attribute* result = PlainAttribute(child, "result"))
                {
                    const core::StringView name = TrimTreeSpace(result->value.View());
                    if (!name.IsEmpty())
                    {
                        const core::String key(name);
                        names.Remove(key);
                        names.Insert(key, filter.primitives.Count());
                    }
                }
                filter.primitives.PushBack(std::move(primitive));
            }
            return true;
        }

        int BuildPrimitive(const dom::Element* element, const core::HashMap<core::String, uint64_t>& names,
                           FilterPrimitive& primitive)
        {
            if (element->namespaceId != dom::SVGNamespace)
                return 0;
            static const char* const refused[7] = {"feImage", "feTile", "feMorphology", "feConvolveMatrix",
                                                   "feDisplacementMap", "feDiffuseLighting", "feSpecularLighting"};
            static const char* const supported[10] = {"feBlend", "feColorMatrix", "feComponentTransfer",
                                                      "feComposite", "feDropShadow", "feFlood",
                                                      "feGaussianBlur", "feMerge", "feOffset", "feTurbulence"};
            const core::StringView name = element->localName.View();
            for (const char* r : refused)
                if (name.Equals(r))
                    return 2;
            int type = -1;
            for (int i = 0; i < 10 && type < 0; ++i)
                if (name.Equals(supported[i]))
                    type = i;
            if (type < 0)
                return 0;
            primitive.type = FilterType(type);

            ShapeStyle style;
            const bool hasStyle = PlainStyleOf(element, style);
            primitive.linearRGB = !hasStyle || style.svg.colorInterpolationFilters == 1 ? 1 : 0;
            if (hasStyle)
            {
                primitive.floodColour = ResolveStyleColour(style.svg.floodColor, style.color);
                primitive.floodOpacity = style.svg.floodOpacity;
            }
            primitive.in = ParseFilterInput(element, "in", names);
            primitive.in2 = ParseFilterInput(element, "in2", names);
            const LengthContext context = hasStyle ? style.context : LengthContext{};
            primitive.xGiven = LengthAttribute(element, "x", context, primitive.x) ? 1 : 0;
            primitive.yGiven = LengthAttribute(element, "y", context, primitive.y) ? 1 : 0;
            Length size;
            if (LengthAttribute(element, "width", context, size) && size.value >= 0)
                primitive.width = size, primitive.widthGiven = 1;
            size = Length{};
            if (LengthAttribute(element, "height", context, size) && size.value >= 0)
                primitive.height = size, primitive.heightGiven = 1;

            switch (primitive.type)
            {
            case FilterType::Blend:
            {
                static const char* const modes[16] = {"normal",      "multiply",   "screen",     "overlay",
                                                      "darken",      "lighten",    "color-dodge", "color-burn",
                                                      "hard-light",  "soft-light", "difference", "exclusion",
                                                      "hue",         "saturation", "color",      "luminosity"};
                for (uint8_t i = 1; i < 16; ++i)
                    if (TrimmedAttributeIs(element, "mode", modes[i]))
                        primitive.blendMode = i;
                break;
            }
            case FilterType::ColorMatrix:
                ReadColourMatrix(element, primitive);
                break;
            case FilterType::ComponentTransfer:
                for (uint64_t i = 0; i < element->children.Count(); ++i)
                {
                    const dom::Node* node = element->children[i].Get();
                    if (!IsSvgElement(node))
                        continue;
                    static const char* const functions[4] = {"feFuncR", "feFuncG", "feFuncB", "feFuncA"};
                    const auto* child = static_cast<const dom::Element*>(node);
                    for (int c = 0; c < 4; ++c)
                        if (child->localName.View().Equals(functions[c]))
                            ParseTransferFunction(child, primitive.transfer[c]);
                }
                break;
            case FilterType::Composite:
            {
                static const char* const operators[7] = {"over", "in", "out", "atop", "xor", "lighter", "arithmetic"};
                for (uint8_t i = 1; i < 7; ++i)
                    if (TrimmedAttributeIs(element, "operator", operators[i]))
                        primitive.compositeOperator = i;
                primitive.k1 = NumberAttribute(element, "k1", 0);
                primitive.k2 = NumberAttribute(element, "k2", 0);
                primitive.k3 = NumberAttribute(element, "k3", 0);
                primitive.k4 = NumberAttribute(element, "k4", 0);
                break;
            }
            case FilterType::DropShadow:
                primitive.dx = NumberAttribute(element, "dx", 2);
                primitive.dy = NumberAttribute(element, "dy", 2);
                primitive.stdDeviationX = 2;
                primitive.stdDeviationY = 2;
                NumberPairAttribute(element, "stdDeviation", primitive.stdDeviationX, primitive.stdDeviationY);
                break;
            case FilterType::GaussianBlur:
                NumberPairAttribute(element, "stdDeviation", primitive.stdDeviationX, primitive.stdDeviationY);
                break;
            case FilterType::Merge:
                for (uint64_t i = 0; i < element->children.Count(); ++i)
                {
                    const dom::Node* node = element->children[i].Get();
                    if (IsSvgElement(node) &&
                        static_cast<const dom::Element*>(node)->localName.View().Equals("feMergeNode"))
                        primitive.mergeInputs.PushBack(
                            ParseFilterInput(static_cast<const dom::Element*>(node), "in", names));
                }
                break;
            case FilterType::Offset:
                primitive.dx = NumberAttribute(element, "dx", 0);
                primitive.dy = NumberAttribute(element, "dy", 0);
                break;
            case FilterType::Turbulence:
            {
                NumberPairAttribute(element, "baseFrequency", primitive.baseFrequencyX, primitive.baseFrequencyY);
                const float octaves = NumberAttribute(element, "numOctaves", 1);
                // Cut toward zero within the 32-bit range.
                primitive.octaves = octaves >= 2147483520.0f    ? 2147483520
                                    : octaves <= -2147483520.0f ? -2147483520
                                                                : int32_t(octaves);
                primitive.seed = NumberAttribute(element, "seed", 0);
                primitive.stitchTiles = TrimmedAttributeIs(element, "stitchTiles", "stitch") ? 1 : 0;
                primitive.fractalNoise = TrimmedAttributeIs(element, "type", "fractalNoise") ? 1 : 0;
                break;
            }
            default:
                break;
            }
            if (primitive.stdDeviationX < 0)
                primitive.stdDeviationX = 0;
            if (primitive.stdDeviationY < 0)
                primitive.stdDeviationY = 0;
            return 1;
        }

        static void ReadColourMatrix(const dom::Element* element, FilterPrimitive& primitive)
        {
            const dom::Attribute* typeAttribute = PlainAttribute(element, "type");
            const core::StringView type = typeAttribute ? TrimTreeSpace(typeAttribute->value.View()) : "matrix";
            core::Array<float> values;
            bool readable = false;
            if (const dom::Attribute* a = PlainAttribute(element, "values"))
                readable = ParseNumberList(a->value.View(), values);
            float* m = primitive.colourMatrix;
            if (type.Equals("saturate"))
            {
                float s = readable && values.Count() == 1 ? values[0] : 1;
                s = s < 0 ? 0 : s;
                const float rows[9] = {0.213f + 0.787f * s, 0.715f - 0.715f * s, 0.072f - 0.072f * s,
                                       0.213f - 0.213f * s, 0.715f + 0.285f * s, 0.072f - 0.072f * s,
                                       0.213f - 0.213f * s, 0.715f - 0.715f * s, 0.072f + 0.928f * s};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        m[r * 5 + c] = rows[r * 3 + c];
            }
            else if (type.Equals("hueRotate"))
            {
                const float degrees = readable && values.Count() == 1 ? values[0] : 0;
                double sine = 0;
                double cosine = 1;
                graphics::SinCosDegrees(degrees, sine, cosine);
                const float c = float(cosine);
                const float s = float(sine);
                const float rows[9] = {0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f,
                                       0.072f - c * 0.072f + s * 0.928f, 0.213f - c * 0.213f + s * 0.143f,
                                       0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f,
                                       0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f,
                                       0.072f + c * 0.928f + s * 0.072f};
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 3; ++col)
                        m[r * 5 + col] = rows[r * 3 + col];
            }
            else if (type.Equals("luminanceToAlpha"))
            {
                for (int i = 0; i < 20; ++i)
                    m[i] = 0;
                m[15] = 0.2125f;
                m[16] = 0.7154f;
                m[17] = 0.0721f;
            }
            else if (readable && values.Count() == 20)
            {
                for (int i = 0; i < 20; ++i)
                    m[i] = values[i];
            }
        }

    private:
        Picture& m_picture;
        StyleSource& m_styles;
        ImageSource* m_images;
        ExternalSource* m_external;
        const dom::Node* m_documentRoot;
        core::Array<BuilderDocumentStyles> m_documentStyles;
        core::HashMap<core::String, const dom::Element*> m_idIndex;
        core::HashMap<const dom::Element*, const Gradient*> m_gradients;
        core::HashMap<const dom::Element*, const ClipPath*> m_clipPaths;
        core::HashMap<const dom::Element*, const Mask*> m_masks;
        core::HashMap<const dom::Element*, const Filter*> m_filters;
        core::Array<const dom::Element*> m_instantiating;
        core::Array<const dom::Element*> m_clipStack;
        core::Array<const dom::Element*> m_maskStack;
        core::Array<UseFrame> m_useFrames;
        bool m_idIndexBuilt = false;
        uint32_t m_depth = 0;
        uint64_t m_instanceNodes = 0;
    };

    PictureRef BuildTree(const dom::Element* outermost, StyleSource& styles, ImageSource* images,
                               ExternalSource* external, bool& usedReferences)
    {
        usedReferences = false;
        PictureRef picture = PictureRef::Adopt(NewPicture());
        ShapeStyle style;
        if (!outermost || !styles.StyleOf(outermost, style))
            return picture;
        Length width;
        if (LengthAttribute(outermost, "width", style.context, width) && width.unit != LengthUnit::Percent &&
            width.value >= 0)
            picture->widthGiven = 1, picture->width = width.value;
        Length height;
        if (LengthAttribute(outermost, "height", style.context, height) && height.unit != LengthUnit::Percent &&
            height.value >= 0)
            picture->heightGiven = 1, picture->height = height.value;
        const bool viewBoxUsable =
            ViewBoxAttributes(outermost, picture->hasViewBox, picture->viewBox, picture->aspect);
        Group& root = picture->root;
        root.hasViewport = 1;
        root.hasViewBox = picture->hasViewBox;
        root.viewBox = picture->viewBox;
        root.aspect = picture->aspect;
        if (viewBoxUsable && style.rendered)
        {
            TreeBuilder builder(*picture, styles, images, external, TopmostAncestor(outermost));
            builder.BuildChildren(outermost, root);
            usedReferences = builder.usedReferences;
        }
        return picture;
    }

    // ---- attribute readers ----

    bool LengthAttribute(const dom::Element* element, core::StringView name, const LengthContext& context,
                         Length& inOut)
    {
        const dom::Attribute* a = PlainAttribute(element, name);
        Length value;
        if (!a || !ParseLengthAttribute(a->value.View(), value))
            return false;
        if (value.unit != LengthUnit::None && value.unit != LengthUnit::Percent)
            value = Length{ResolveLength(value, 2, context), LengthUnit::None};
        inOut = value;
        return true;
    }

    float NumberAttribute(const dom::Element* element, core::StringView name, float fallback)
    {
        const dom::Attribute* a = PlainAttribute(element, name);
        if (!a)
            return fallback;
        const core::StringView text = TrimSvgSpace(a->value.View());
        uint64_t position = 0;
        float value = 0;
        if (!ParseNumber(text, position, value) || position != text.Length())
            return fallback;
        return value;
    }

    bool NumberPairAttribute(const dom::Element* element, core::StringView name, float& first, float& second)
    {
        const dom::Attribute* a = PlainAttribute(element, name);
        core::Array<float> numbers;
        if (!a || !ParseNumberList(a->value.View(), numbers) || numbers.Count() < 1 || numbers.Count() > 2)
            return false;
        first = numbers[0];
        second = numbers[numbers.Count() - 1];
        return true;
    }

    Matrix2D TransformAttribute(const dom::Element* element)
    {
        const dom::Attribute* a = PlainAttribute(element, "transform");
        AffineMatrix m;
        if (!a || !ParseTransform(a->value.View(), m))
            return Matrix2D{};
        return BuilderMatrixOf(m);
    }

    bool ViewBoxAttributes(const dom::Element* element, uint8_t& hasViewBox, Rect& viewBox, PreserveAspectRatio& aspect)
    {
        hasViewBox = 0;
        if (const dom::Attribute* a = PlainAttribute(element, "viewBox"))
        {
            core::Array<float> numbers;
            if (ParseNumberList(a->value.View(), numbers) && numbers.Count() == 4 && numbers[2] >= 0 &&
                numbers[3] >= 0)
            {
                hasViewBox = 1;
                viewBox = Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
            }
        }
        if (const dom::Attribute* a = PlainAttribute(element, "preserveAspectRatio"))
            if (!ParsePreserveAspectRatio(a->value.View(), aspect))
                aspect = PreserveAspectRatio{};
        return !hasViewBox || (viewBox.width > 0 && viewBox.height > 0);
    }

    core::Optional<core::StringView> HrefOf(const dom::Element* element)
    {
        const dom::Attribute* a = PlainAttribute(element, "href");
        if (!a)
            a = element->FindAttribute("href", dom::XLinkNamespace);
        if (!a)
            return {};
        return core::Optional<core::StringView>(a->value.View());
    }

    bool IsShapeElement(const dom::Element* element) noexcept
    {
        if (!element || element->namespaceId != dom::SVGNamespace)
            return false;
        const core::StringView name = element->localName.View();
        return name.Equals("path") || name.Equals("rect") || name.Equals("circle") || name.Equals("ellipse") ||
               name.Equals("line") || name.Equals("polyline") || name.Equals("polygon");
    }

    bool IsGradientElement(const dom::Element* element) noexcept
    {
        return IsSvgNamed(element, "linearGradient") || IsSvgNamed(element, "radialGradient");
    }

    bool PassesConditions(const dom::Element* element)
    {
        if (PlainAttribute(element, "requiredExtensions"))
            return false;
        const dom::Attribute* languages = PlainAttribute(element, "systemLanguage");
        if (!languages)
            return true;
        const core::StringView text = languages->value.View();
        const char* start = text.Begin();
        for (const char* p = text.Begin();; ++p)
        {
            if (p == text.End() || *p == ',')
            {
                const core::StringView part = TrimTreeSpace(core::StringView(start, p));
                if (part.Length() >= 2 && (part[0] == 'e' || part[0] == 'E') && (part[1] == 'n' || part[1] == 'N') &&
                    (part.Length() == 2 || part[2] == '-'))
                    return true;
                if (p == text.End())
                    return false;
                start = p + 1;
            }
        }
    }

    ShapeStyle ReinheritStyle(const ShapeStyle& own, const ShapeStyle& documentParent, const ShapeStyle& instanceParent)
    {
        ShapeStyle result = own;
        const style::SVGStyle& o = own.svg;
        const style::SVGStyle& op = documentParent.svg;
        const style::SVGStyle& ip = instanceParent.svg;
        style::SVGStyle& r = result.svg;
        if (SamePaint(o.fill, op.fill))
            r.fill = ip.fill;
        if (o.fillOpacity == op.fillOpacity)
            r.fillOpacity = ip.fillOpacity;
        if (o.fillRule == op.fillRule)
            r.fillRule = ip.fillRule;
        if (SamePaint(o.stroke, op.stroke))
            r.stroke = ip.stroke;
        if (o.strokeOpacity == op.strokeOpacity)
            r.strokeOpacity = ip.strokeOpacity;
        if (o.strokeWidth.value == op.strokeWidth.value && o.strokeWidth.unit == op.strokeWidth.unit)
            r.strokeWidth = ip.strokeWidth;
        if (o.strokeLinecap == op.strokeLinecap)
            r.strokeLinecap = ip.strokeLinecap;
        if (o.strokeLinejoin == op.strokeLinejoin)
            r.strokeLinejoin = ip.strokeLinejoin;
        if (o.strokeMiterlimit == op.strokeMiterlimit)
            r.strokeMiterlimit = ip.strokeMiterlimit;
        if (SameDashes(o.strokeDasharray, op.strokeDasharray))
            r.strokeDasharray = ip.strokeDasharray;
        if (o.strokeDashoffset.value == op.strokeDashoffset.value && o.strokeDashoffset.unit == op.strokeDashoffset.unit)
            r.strokeDashoffset = ip.strokeDashoffset;
        if (o.clipRule == op.clipRule)
            r.clipRule = ip.clipRule;
        if (own.color == documentParent.color)
            result.color = instanceParent.color;
        if (own.visible == documentParent.visible)
            result.visible = instanceParent.visible;
        return result;
    }

    FilterInput ParseFilterInput(const dom::Element* element, core::StringView name,
                                 const core::HashMap<core::String, uint64_t>& names)
    {
        FilterInput input;
        const dom::Attribute* a = PlainAttribute(element, name);
        if (!a)
            return input;
        const core::StringView text = TrimTreeSpace(a->value.View());
        if (text.IsEmpty())
            return input;
        if (text.Equals("SourceGraphic"))
            input.kind = 1;
        else if (text.Equals("SourceAlpha"))
            input.kind = 2;
        else if (text.Equals("BackgroundImage") || text.Equals("BackgroundAlpha") || text.Equals("FillPaint") ||
                 text.Equals("StrokePaint"))
            input.kind = 3;
        else if (const uint64_t* index = names.Find(core::String(text)))
        {
            input.kind = 4;
            input.index = *index;
        }
        return input;
    }

    void ParseTransferFunction(const dom::Element* element, TransferFunction& out)
    {
        out = TransferFunction{};
        const dom::Attribute* typeAttribute = PlainAttribute(element, "type");
        const core::StringView type = typeAttribute ? TrimTreeSpace(typeAttribute->value.View()) : core::StringView();
        if (type.Equals("table") || type.Equals("discrete"))
        {
            out.type = type.Equals("table") ? 1 : 2;
            if (const dom::Attribute* values = PlainAttribute(element, "tableValues"))
                if (!ParseNumberList(values->value.View(), out.table))
                    out.table.Clear();
        }
        else if (type.Equals("linear"))
        {
            out.type = 3;
            out.slope = NumberAttribute(element, "slope", 1);
            out.intercept = NumberAttribute(element, "intercept", 0);
        }
        else if (type.Equals("gamma"))
        {
            out.type = 4;
            out.amplitude = NumberAttribute(element, "amplitude", 1);
            out.exponent = NumberAttribute(element, "exponent", 1);
            out.offset = NumberAttribute(element, "offset", 0);
        }
    }
}
