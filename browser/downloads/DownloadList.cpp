/*
 * Turns download records into the text of the list file and back. Writing builds the whole text in
 * memory first and only then passes it to the store file helpers, so formatting never leaves a
 * half-written file. Reading goes the other way: find the file, load its text, parse it, then turn
 * each array element into a record. Damage to the whole document makes a read fail, while damage
 * to one field only costs that field. The functions share no state.
 */
#include "browser/downloads/DownloadList.h"

#include "browser/net/StoreFile.h"
#include "browser/net/UserFileText.h"
#include "core/Exception.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/PathName.h"
#include "core/json/Reader.h"

using namespace core::literals;

namespace browser::downloads
{
    namespace
    {
        // Writes the separator before the key, so no trailing comma can arise. The first key of an
        // object must pass true for first. Keys are not escaped, so they must be plain literals.
        void AppendKey(core::String& out, const char* key, bool first = false)
        {
            if (!first)
                out.AppendView(", "_sv);
            out.AppendView("\""_sv);
            out.AppendView(core::StringView(key));
            out.AppendView("\": "_sv);
        }

        // No quotes are added around the value here; EscapeJSONString supplies them along with the
        // escapes.
        void AppendStringMember(core::String& out, const char* key, core::StringView value)
        {
            AppendKey(out, key);
            EscapeJSONString(out, value);
        }

        void AppendRecord(core::String& out, const DownloadInfo& record)
        {
            out.AppendView("{"_sv);
            AppendKey(out, "id", true);
            out.Append(core::FormatToString("{0}", record.id));
            AppendStringMember(out, "url", record.url);
            AppendStringMember(out, "page", record.page);
            AppendStringMember(out, "name", record.name);
            AppendStringMember(out, "path", record.path);
            AppendStringMember(out, "type", record.type);
            AppendKey(out, "started");
            out.Append(core::FormatToString("{0}", record.started));
            AppendKey(out, "ended");
            out.Append(core::FormatToString("{0}", record.ended));
            AppendKey(out, "received");
            out.Append(core::FormatToString("{0}", record.received));
            // An unknown size is left out, not written as 0, so that reading the record back
            // leaves the size empty instead of making it a known size of zero.
            if (record.size.HasValue())
            {
                AppendKey(out, "size");
                out.Append(core::FormatToString("{0}", record.size.Value()));
            }
            AppendKey(out, "state");
            out.AppendView("\""_sv);
            out.AppendView(core::StringView(DownloadStateName(record.state)));
            out.AppendView("\""_sv);
            AppendStringMember(out, "error", record.error);
            out.AppendView("}"_sv);
        }

        // A missing member or one of another type leaves out as it was, so the caller must set the
        // default first.
        void ReadNumber(const core::json::Value& object, const char* key, int64_t& out)
        {
            const core::json::Value* value = object.Find(core::StringView(key));
            if (value != nullptr && value->IsNumber())
                out = value->AsInteger();
        }

        void ReadString(const core::json::Value& object, const char* key, core::String& out)
        {
            const core::json::Value* value = object.Find(core::StringView(key));
            if (value != nullptr && value->IsString())
                out = value->AsString();
        }

        DownloadInfo ReadRecord(const core::json::Value& element)
        {
            // An element that is not an object still yields a record, empty and cancelled, so the
            // list keeps one record per array element.
            DownloadInfo record;
            record.state = DownloadState::Cancelled;
            if (!element.IsObject())
                return record;
            int64_t number = 0;
            ReadNumber(element, "id", number);
            record.id = static_cast<uint64_t>(number);
            ReadNumber(element, "started", record.started);
            ReadNumber(element, "ended", record.ended);
            // The variable still holds the id. Without this reset, a record with id 7 and no
            // "received" member would come back with 7 bytes received.
            number = 0;
            ReadNumber(element, "received", number);
            record.received = static_cast<uint64_t>(number);
            ReadString(element, "url", record.url);
            ReadString(element, "page", record.page);
            ReadString(element, "name", record.name);
            ReadString(element, "path", record.path);
            ReadString(element, "type", record.type);
            ReadString(element, "error", record.error);
            const core::json::Value* size = element.Find("size"_sv);
            if (size != nullptr && size->IsNumber())
                record.size = static_cast<uint64_t>(size->AsInteger());
            const core::json::Value* state = element.Find("state"_sv);
            // Covers a missing state, a state that is not a string and a name that is not known.
            // The state is set again here so the result does not depend on what a failed lookup
            // left in it.
            if (state == nullptr || !state->IsString() || !DownloadStateFromName(state->AsString(), record.state))
                record.state = DownloadState::Cancelled;
            if (!IsFinalState(record.state))
            {
                // The fetch that fed it ended with the program that ran it.
                record.state = DownloadState::Cancelled;
                // With no end time recorded, the start time stands in, so a cancelled record does
                // not keep 0 as its end.
                if (record.ended == 0)
                    record.ended = record.started;
            }
            return record;
        }
    }

    core::String DownloadListText(const DownloadInfo* records, uint64_t count)
    {
        core::String out("{\"version\": 1, \"downloads\": [");
        for (uint64_t i = 0; i < count; ++i)
        {
            // The comma goes before each record but the first, which also makes an empty list
            // valid JSON: the brackets then hold only a line break.
            out.AppendView(i == 0 ? "\n"_sv : ",\n"_sv);
            AppendRecord(out, records[i]);
        }
        out.AppendView("\n]}\n"_sv);
        return out;
    }

    bool WriteList(const core::PathName& path, const DownloadInfo* records, uint64_t count, StoreWriteHealth* health)
    {
        const core::String text = DownloadListText(records, count);
        // Both ways write the same bytes; only the one with a health object can record the outcome
        // there.
        return health != nullptr ? SaveStoreFile(path, text.Data(), text.Length(), *health)
                                 : TryWriteStoreFile(path, text.Data(), text.Length());
    }

    bool ParseDownloadListText(core::StringView text, core::Array<DownloadInfo>& out)
    {
        // Cleared before parsing, so after a failure the caller holds an empty list, not the
        // previous records.
        out.Clear();
        core::json::Value root;
        try
        {
            root = core::json::ParseJson(text);
        }
        catch (const core::json::ParseError&)
        {
            return false;
        }
        if (!root.IsObject())
            return false;
        const core::json::Value* downloads = root.Find("downloads"_sv);
        if (downloads == nullptr || !downloads->IsArray())
            return false;
        // Records keep the order of the file, and repeated ids are neither merged nor dropped.
        for (const core::json::Value& element : downloads->AsArray())
            out.PushBack(ReadRecord(element));
        return true;
    }

    bool ReadList(const core::PathName& path, core::Array<DownloadInfo>& out)
    {
        out.Clear();
        const core::Optional<core::PathName> file = core::FileSystem::FileToLoad(path);
        if (file.IsEmpty())
            return true;
        core::String text;
        try
        {
            text = core::ReadTextFile(file.Value());
        }
        catch (const core::OutOfMemory&)
        {
            // This handler must stand before the general one: running out of memory says nothing
            // about the file and must not be reported as an unreadable list.
            throw;
        }
        catch (const core::Exception&)
        {
            return false;
        }
        return ParseDownloadListText(text, out);
    }
}
