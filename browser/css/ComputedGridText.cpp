/*
 * Writes grid track lists, line names, placements and the grid shorthands as CSS text. Breadths
 * are combined into track sizes, sizes into repeat() and whole lists, and lists into the
 * shorthands. Templates can be written as declared, with repeat() kept, or as resolved by layout,
 * with px sizes and expanded line names. The spacing helpers add a space whenever their target is
 * not empty, so nested text such as the inside of repeat() is built in a string of its own. A
 * shorthand whose longhands do not fit its syntax gives an empty string.
 */
#include "browser/css/ComputedGridText.h"

#include "browser/css/ComputedValueText.h"
#include "browser/css/CssText.h"
#include "browser/layout/GridLines.h"
#include "browser/style/ComputedStyle.h"

#include "core/Format.h"

namespace browser::css
{
    namespace
    {
        void AppendComputedGridItem(core::String& text, core::StringView item)
        {
            if (!text.IsEmpty())
                text += " ";
            text += item;
        }

        const style::LineNameGroup* ComputedLineNameGroupAt(const core::Array<style::LineNameGroup>& groups,
                                                            uint64_t index)
        {
            // The name array may hold fewer groups than there are lines; an index past its end
            // means a line without names and gives null.
            return index < groups.Count() ? &groups[index] : nullptr;
        }

        void AppendComputedNamesAt(core::String& text, const core::Array<style::LineNameGroup>& groups, uint64_t index)
        {
            if (const style::LineNameGroup* group = ComputedLineNameGroupAt(groups, index))
                AppendNonEmptyLineNameBlock(text, *group);
        }

        core::String ComputedRepeatCountText(const style::TrackRepeat& repeat)
        {
            // The automatic kinds are written as keywords, because their count is not part of the
            // declared value.
            if (repeat.kind == style::TrackRepeatKind::AutoFill)
                return core::String("auto-fill");
            if (repeat.kind == style::TrackRepeatKind::AutoFit)
                return core::String("auto-fit");
            return core::FormatToString("{0}", repeat.count);
        }

        core::String ComputedTrackRepeatText(const style::TrackRepeat& repeat)
        {
            core::String inner;
            for (uint64_t j = 0; j < repeat.tracks.Count(); ++j)
            {
                AppendComputedNamesAt(inner, repeat.lineNames, j);
                AppendComputedGridItem(inner, SerializeTrackSize(repeat.tracks[j]));
            }
            // A list of n tracks has n + 1 lines, so the names after the last track need this
            // extra step. Tracks 10px and 20px with names a, none and b give "[a] 10px 20px [b]"
            // inside the repeat().
            AppendComputedNamesAt(inner, repeat.lineNames, repeat.tracks.Count());
            return core::FormatToString("repeat({0}, {1})", ComputedRepeatCountText(repeat), inner);
        }

        bool IsComputedLoneLineName(const style::GridLine& line) noexcept
        {
            // True for a line given by a name alone. An integer of 0 means that no number was
            // given.
            return !line.isSpan && line.integer == 0 && !line.name.IsEmpty();
        }

        bool IsComputedDefaultTrackSize(const style::TrackSize& size) noexcept
        {
            // Such a size is what a row gets when the shorthand states none, so it can be left out
            // there.
            return size.min.kind == style::TrackBreadthKind::Auto && size.max.kind == style::TrackBreadthKind::Auto &&
                   !size.isFitContent;
        }

        bool HasComputedRepeatEntry(const style::GridTemplate& templateValue) noexcept
        {
            for (const style::TrackListEntry& entry : templateValue.entries)
                if (entry.isRepeat)
                    return true;
            return false;
        }
    }

    core::String SerializeTrackBreadth(const style::TrackBreadth& breadth)
    {
        switch (breadth.kind)
        {
        case style::TrackBreadthKind::Length:
            return SerializeLengthPercentage(breadth.length);
        case style::TrackBreadthKind::Flex:
            return core::FormatToString("{0}fr", SerializeNumber(breadth.flex));
        case style::TrackBreadthKind::MinContent:
            return core::String("min-content");
        case style::TrackBreadthKind::MaxContent:
            return core::String("max-content");
        default:
            return core::String("auto");
        }
    }

    core::String SerializeTrackSize(const style::TrackSize& size)
    {
        // Checked first because a fit-content() size is described by its limit, and not by the min
        // and max breadths.
        if (size.isFitContent)
            return core::FormatToString("fit-content({0})", SerializeLengthPercentage(size.fitContentLimit));
        // One breadth is enough when both are equal, or when an auto minimum meets a flexible
        // maximum: minmax(auto, 1fr) is written "1fr". With a minimum of 0px the pair stays, as
        // "minmax(0px, 1fr)".
        if ((size.min.kind == style::TrackBreadthKind::Auto && size.max.kind == style::TrackBreadthKind::Flex) ||
            size.min == size.max)
            return SerializeTrackBreadth(size.max);
        return core::FormatToString("minmax({0}, {1})", SerializeTrackBreadth(size.min),
                                    SerializeTrackBreadth(size.max));
    }

    void AppendLineNameBlock(core::String& text, const style::LineNameGroup& names)
    {
        // Writes the brackets even for a group without names, giving "[]". Subgrid lists need
        // this, since there each block stands for one line by its position.
        if (!text.IsEmpty())
            text += " ";
        text += "[";
        for (uint64_t i = 0; i < names.Count(); ++i)
        {
            if (i != 0)
                text += " ";
            AppendSerializedIdentifier(text, names[i].View());
        }
        text += "]";
    }

    void AppendNonEmptyLineNameBlock(core::String& text, const style::LineNameGroup& names)
    {
        // Beside track sizes an empty block carries no information, so it is left out.
        if (!names.IsEmpty())
            AppendLineNameBlock(text, names);
    }

    core::String SerializeTrackList(const style::GridTemplate& templateValue)
    {
        if (templateValue.isNone)
            return core::String("none");
        if (templateValue.isSubgrid)
        {
            core::String text("subgrid");
            for (const style::LineNameListEntry& entry : templateValue.subgridLineNames)
            {
                if (!entry.isRepeat)
                {
                    AppendLineNameBlock(text, entry.names);
                    continue;
                }
                // Built separately so that its first block gets no leading space after the comma.
                // A repeat of 2 with the groups a and b gives "repeat(2, [a] [b])".
                core::String inner;
                for (const style::LineNameGroup& group : entry.repeat.lineNames)
                    AppendLineNameBlock(inner, group);
                core::String count = entry.repeat.kind == style::TrackRepeatKind::AutoFill
                                         ? core::String("auto-fill")
                                         : core::FormatToString("{0}", entry.repeat.count);
                core::Format(text, " repeat({0}, {1})", count, inner);
            }
            return text;
        }
        core::String text;
        for (uint64_t i = 0; i < templateValue.entries.Count(); ++i)
        {
            // Group i names the line before entry i, so names go in ahead of the track. A repeat()
            // counts as one entry here and carries its inner names itself.
            AppendComputedNamesAt(text, templateValue.lineNames, i);
            const style::TrackListEntry& entry = templateValue.entries[i];
            AppendComputedGridItem(text, entry.isRepeat ? ComputedTrackRepeatText(entry.repeat)
                                                        : SerializeTrackSize(entry.track));
        }
        AppendComputedNamesAt(text, templateValue.lineNames, templateValue.entries.Count());
        return text;
    }

    core::String SerializeResolvedTrackList(const style::GridTemplate& templateValue,
                                            const core::Array<float>& trackSizes, int32_t leadingImplicitTracks,
                                            int32_t autoRepeatCount)
    {
        if (trackSizes.IsEmpty())
            return core::String("none");
        // Only the expanded names are used below; the sizes come from trackSizes.
        core::Array<style::TrackSize> expandedTracks;
        core::Array<style::LineNameGroup> lineNames;
        if (templateValue.isSubgrid)
        {
            // A default template is expanded in place of a subgrid one, so the subgrid's own names
            // do not enter this list. They are written by SerializeResolvedSubgrid.
            style::GridTemplate none;
            layout::ExpandGridTemplate(none, 0, expandedTracks, lineNames, nullptr);
        }
        else
            layout::ExpandGridTemplate(templateValue, autoRepeatCount, expandedTracks, lineNames, nullptr);

        core::String text;
        const int64_t leading = leadingImplicitTracks;
        const uint64_t count = trackSizes.Count();
        // Runs one step past the last track to reach the closing line, which may have names but
        // has no track after it.
        for (uint64_t i = 0; i <= count; ++i)
        {
            // Template names start after the implicit tracks in front. With 1 leading track, step
            // 0 gives line -1 and no names, and step 1 gets group 0. The subtraction is signed
            // because an unsigned result would wrap to a huge index.
            const int64_t line = static_cast<int64_t>(i) - leading;
            if (line >= 0 && static_cast<uint64_t>(line) < lineNames.Count())
                AppendNonEmptyLineNameBlock(text, lineNames[static_cast<uint64_t>(line)]);
            if (i < count)
                AppendComputedGridItem(text, SerializePixels(trackSizes[i]));
        }
        return text;
    }

    core::String SerializeResolvedSubgrid(const style::GridTemplate& templateValue, uint64_t lineCount)
    {
        core::String text("subgrid");
        // Empty groups are kept as "[]", so that later names stay on their lines: "subgrid [a] []
        // [b]".
        for (const style::LineNameGroup& group : layout::ExpandSubgridNames(templateValue, lineCount))
            AppendLineNameBlock(text, group);
        return text;
    }

    core::String SerializeAutoTracks(const core::Array<style::TrackSize>& tracks)
    {
        if (tracks.IsEmpty())
            return core::String("auto");
        core::String text;
        for (const style::TrackSize& size : tracks)
            AppendComputedGridItem(text, SerializeTrackSize(size));
        return text;
    }

    core::String SerializeTemplateAreas(const core::Array<core::String>& rows)
    {
        if (rows.IsEmpty())
            return core::String("none");
        core::String text;
        for (const core::String& row : rows)
            AppendComputedGridItem(text, SerializeString(row.View()));
        return text;
    }

    core::String SerializeGridLine(const style::GridLine& line)
    {
        if (line.IsAuto())
            return core::String("auto");
        core::String text;
        if (line.isSpan)
            text += "span";
        // A span of 1 is implied once a name follows, so it reads "span a". Without a name the
        // number stays, as in "span 1", and larger spans keep both, as in "span 2 a".
        const bool impliedOne = line.isSpan && !line.name.IsEmpty() && line.integer == 1;
        if (line.integer != 0 && !impliedOne)
            AppendComputedGridItem(text, core::FormatToString("{0}", line.integer));
        if (!line.name.IsEmpty())
            AppendComputedGridItem(text, SerializeIdentifier(line.name.View()));
        return text;
    }

    bool CanOmitComputedGridLine(const style::GridLine& later, const style::GridLine& earlier)
    {
        // An omitted end line copies a start line that is only a name and otherwise becomes auto.
        // So "a / a" shrinks to "a", while a followed by auto must be written in full, or it would
        // read back as "a / a".
        if (IsComputedLoneLineName(earlier))
            return IsComputedLoneLineName(later) && later.name == earlier.name;
        return later.IsAuto();
    }

    core::String SerializeGridPlacement(const style::GridLine* lines, uint32_t count)
    {
        uint32_t written;
        if (count == 4)
        {
            if (!CanOmitComputedGridLine(lines[3], lines[1]))
                written = 4;
            else if (!CanOmitComputedGridLine(lines[2], lines[0]))
                written = 3;
            else if (!CanOmitComputedGridLine(lines[1], lines[0]))
                written = 2;
            else
                written = 1;
        }
        else if (count == 2)
            written = CanOmitComputedGridLine(lines[1], lines[0]) ? 1 : 2;
        else
            written = count;
        core::String text;
        for (uint32_t i = 0; i < written; ++i)
        {
            if (i != 0)
                text += " / ";
            text += SerializeGridLine(lines[i]);
        }
        return text;
    }

    core::String SerializeComputedGridTemplate(const style::ComputedStyle& style)
    {
        const style::GridTemplate& rows = style.gridTemplateRows;
        const style::GridTemplate& columns = style.gridTemplateColumns;
        if (!style.gridTemplateAreas.IsEmpty())
        {
            // The form with area strings pairs each string with exactly one plain row track. It
            // has no place for subgrid, for repeat() or for a differing number of rows, so these
            // give an empty string.
            if (rows.isSubgrid || columns.isSubgrid || style.gridTemplateAreas.Count() != rows.entries.Count() ||
                HasComputedRepeatEntry(rows) || HasComputedRepeatEntry(columns))
                return core::String();
            core::String text;
            // Each row is written as names before, area string, size, names after, for example [a]
            // "x" 10px [b]. The names before the first row go in here, and later ones at the end
            // of each step.
            AppendComputedNamesAt(text, rows.lineNames, 0);
            for (uint64_t i = 0; i < rows.entries.Count(); ++i)
            {
                AppendComputedGridItem(text, SerializeString(style.gridTemplateAreas[i].View()));
                if (!IsComputedDefaultTrackSize(rows.entries[i].track))
                    AppendComputedGridItem(text, SerializeTrackSize(rows.entries[i].track));
                AppendComputedNamesAt(text, rows.lineNames, i + 1);
            }
            if (!columns.isNone)
                core::Format(text, " / {0}", SerializeTrackList(columns));
            return text;
        }
        // Reached only without areas. A single "none" covers both axes; if just one is none, both
        // are written, as in "none / 1fr".
        if (rows.isNone && columns.isNone)
            return core::String("none");
        return core::FormatToString("{0} / {1}", SerializeTrackList(rows), SerializeTrackList(columns));
    }

    core::String SerializeComputedGrid(const style::ComputedStyle& style)
    {
        // With all automatic placement values at their initial state, the shorthand is the same as
        // grid-template, and areas are still allowed.
        if (style.gridAutoColumns.IsEmpty() && style.gridAutoRows.IsEmpty() && style.gridAutoFlow == 0 &&
            !style.gridAutoFlowDense)
            return SerializeComputedGridTemplate(style);
        // The auto-flow forms cannot express areas.
        if (!style.gridTemplateAreas.IsEmpty())
            return core::String();
        core::String flow("auto-flow");
        if (style.gridAutoFlowDense)
            flow += " dense";
        // Code 1 is column flow, where auto-flow takes the place of the columns, after the slash.
        // Explicit columns or automatic row sizes would have no place in that form. Rows of 100px
        // with automatic columns of 40px give "100px / auto-flow 40px".
        if (style.gridAutoFlow == 1)
        {
            if (!style.gridTemplateColumns.isNone || !style.gridAutoRows.IsEmpty())
                return core::String();
            if (!style.gridAutoColumns.IsEmpty())
                core::Format(flow, " {0}", SerializeAutoTracks(style.gridAutoColumns));
            return core::FormatToString("{0} / {1}", SerializeTrackList(style.gridTemplateRows), flow);
        }
        // Row flow mirrors the column case, with auto-flow before the slash. Dense flow, automatic
        // rows of 50px and columns 1fr 2fr give "auto-flow dense 50px / 1fr 2fr".
        if (!style.gridTemplateRows.isNone || !style.gridAutoColumns.IsEmpty())
            return core::String();
        if (!style.gridAutoRows.IsEmpty())
            core::Format(flow, " {0}", SerializeAutoTracks(style.gridAutoRows));
        return core::FormatToString("{0} / {1}", flow, SerializeTrackList(style.gridTemplateColumns));
    }
}
