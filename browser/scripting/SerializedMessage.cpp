/*
 * Flattens a script value into a list of tokens and rebuilds an equal value from that list.
 * SerializeMessage drives a MessageWriter, which walks the value depth first and puts each
 * container's token ahead of its contents; DeserializeMessage drives a MessageReader, which
 * consumes the tokens in the same order. Both sides number arrays and objects in the order they
 * first meet them, and shared or cyclic references depend on the two numberings agreeing. The
 * tokens hold numbers and UTF-8 text but no script cells, so a list does not depend on the runtime
 * that wrote it.
 */
#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/Workers.h"

#include "core/HashMap.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        // Does not return, which the checks in MessageWriter rely on to stop at a value they
        // refuse.
        [[noreturn]] void ThrowNotCloneable(javascript::Runtime* runtime)
        {
            ThrowDOMException(runtime, "DataCloneError", "The value could not be cloned.");
        }

        // Writes {a: [1]} as four tokens: Object with count 1, String "a", Array with count 1,
        // Number 1.
        class MessageWriter
        {
        public:
            MessageWriter(javascript::Runtime* runtime, SerializedMessage& out) : m_runtime(runtime), m_out(out) {}

            void Write(const javascript::Value& value, uint32_t depth)
            {
                // The token is added before its kind is known, and WriteObject finds it as the
                // last one. This reference must not be used after a nested write, because growing
                // the array can move the tokens.
                SerializedMessage::Token& token = m_out.tokens.PushBack(SerializedMessage::Token{});
                if (value.IsUndefined())
                    token.tag = SerializedMessage::Undefined;
                else if (value.IsNull())
                    token.tag = SerializedMessage::Null;
                else if (value.IsBoolean())
                    token.tag = value.AsBoolean() ? SerializedMessage::True : SerializedMessage::False;
                else if (value.IsNumber())
                {
                    token.tag = SerializedMessage::Number;
                    token.number = value.AsNumber();
                }
                else if (value.IsString())
                {
                    token.tag = SerializedMessage::String;
                    token.text = value.AsString()->ToUtf8();
                }
                else if (value.IsObject())
                    WriteObject(static_cast<javascript::Object*>(value.AsCell()), depth);
                else
                    ThrowNotCloneable(m_runtime);
            }

        private:
            void WriteObject(javascript::Object* object, uint32_t depth)
            {
                // An index, not a reference, since it stays valid while the contents are appended
                // behind it.
                const uint64_t at = m_out.tokens.Count() - 1;
                // An object met before becomes a Reference to its number instead of a second copy.
                // An array that contains itself is written as Array with count 1, then Reference
                // 0, so cycles end here.
                if (const uint64_t* seen = m_seen.Find(object))
                {
                    m_out.tokens[at].tag = SerializedMessage::Reference;
                    m_out.tokens[at].count = *seen;
                    return;
                }
                const javascript::ObjectKind kind = object->Kind();
                if (kind != javascript::ObjectKind::Ordinary && kind != javascript::ObjectKind::Array)
                    ThrowNotCloneable(m_runtime);
                // Ordinary host objects (wrappers, globals) are no plain data.
                if (kind == javascript::ObjectKind::Ordinary && (object->IsCallable() || object->HasExoticKeys() ||
                                                                 object->ClassName() != core::StringView("Object")))
                    ThrowNotCloneable(m_runtime);
                // Bounds the recursion. Containers are refused at MaxDepth but plain values are
                // not, so the deepest token lies at MaxDepth, the last level that the reader
                // accepts. References are settled above and are not limited by this test.
                if (depth >= SerializedMessage::MaxDepth)
                    ThrowNotCloneable(m_runtime);
                // Entered before the contents are written, so that a member pointing back at this
                // object finds its number.
                m_seen.Insert(object, m_nextIndex++);
                if (kind == javascript::ObjectKind::Array)
                {
                    // Read once, and exactly this many entries follow. If a getter shortens the
                    // array during the walk, the missing ones are written as holes and the count
                    // still holds.
                    const double length = javascript::LengthOfArrayLike(m_runtime, object);
                    const uint64_t count = static_cast<uint64_t>(length);
                    m_out.tokens[at].tag = SerializedMessage::Array;
                    m_out.tokens[at].count = count;
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        // UINT32_MAX - 1 is the highest array index; testing for it first also
                        // keeps the cast from wrapping.
                        if (i > UINT32_MAX - 1 || !object->HasIndex(static_cast<uint32_t>(i)))
                        {
                            m_out.tokens.PushBack(SerializedMessage::Token{SerializedMessage::Hole, 0, 0, core::String()});
                            continue;
                        }
                        javascript::Value element;
                        object->GetIndex(element, static_cast<uint32_t>(i));
                        Write(element, depth + 1);
                    }
                    return;
                }
                javascript::StringArray keys;
                // The keys are fixed before any member is read, so the count stays right even if a
                // getter adds or removes properties.
                object->EnumerableOwnStringKeys(keys);
                m_out.tokens[at].tag = SerializedMessage::Object;
                m_out.tokens[at].count = keys.Count();
                for (const javascript::StringRef& key : keys)
                {
                    m_out.tokens.PushBack(SerializedMessage::Token{SerializedMessage::String, 0, 0, key->ToUtf8()});
                    javascript::Value member;
                    object->Get(member, key.Get());
                    Write(member, depth + 1);
                }
            }

            javascript::Runtime* m_runtime;
            SerializedMessage& m_out;
            core::HashMap<javascript::Object*, uint64_t> m_seen;
            // The number for the next new array or object, starting at 0 to match the positions in
            // the reader's m_made.
            uint64_t m_nextIndex = 0;
        };

        // Rebuilds a value from the tokens and checks their structure on the way: counts,
        // references and keys that do not fit make Read return false. It keeps a reference to the
        // message's tokens, so the message has to outlive the reader.
        class MessageReader
        {
        public:
            MessageReader(javascript::Runtime* runtime, const SerializedMessage& message)
                : m_runtime(runtime), m_tokens(message.tokens)
            {
            }

            bool Read(javascript::Value& out, uint32_t depth)
            {
                // Covers both a list that ends too early and nesting beyond what the writer
                // produces.
                if (m_next >= m_tokens.Count() || depth > SerializedMessage::MaxDepth)
                    return false;
                const SerializedMessage::Token& token = m_tokens[m_next++];
                switch (token.tag)
                {
                case SerializedMessage::Undefined:
                    out = javascript::Value();
                    return true;
                case SerializedMessage::Null:
                    out = javascript::Value::Null();
                    return true;
                case SerializedMessage::False:
                case SerializedMessage::True:
                    out = javascript::Value::Boolean(token.tag == SerializedMessage::True);
                    return true;
                case SerializedMessage::Number:
                    out = javascript::Value::Number(token.number);
                    return true;
                case SerializedMessage::String:
                    out = StringValue(m_runtime, token.text.View());
                    return true;
                case SerializedMessage::Reference:
                    // Only containers already begun can be referred to, so a number not handed out
                    // yet is refused.
                    if (token.count >= m_made.Count())
                        return false;
                    out = javascript::Value::FromCell(m_made[token.count].Get());
                    return true;
                case SerializedMessage::Array:
                {
                    // Each entry takes at least one token, so a count above what is left cannot be
                    // right. With 3 tokens left, a count of 5 is refused before an array is made.
                    if (token.count > m_tokens.Count() - m_next)
                        return false;
                    const javascript::CellRef array = m_runtime->NewArray();
                    javascript::Object* object = array.As<javascript::Object>();
                    // Added before the elements are read, so that a reference to the array from
                    // inside it resolves and the numbering follows the writer's.
                    m_made.PushBack(array);
                    for (uint64_t i = 0; i < token.count; ++i)
                    {
                        // A hole uses up its token and its index but defines nothing: for [1, , 3]
                        // only the indexes 0 and 2 are defined.
                        if (m_next < m_tokens.Count() && m_tokens[m_next].tag == SerializedMessage::Hole)
                        {
                            ++m_next;
                            continue;
                        }
                        javascript::Value element;
                        if (!Read(element, depth + 1))
                            return false;
                        object->DefineIndex(static_cast<uint32_t>(i), element);
                    }
                    // Trailing holes still count in the length.
                    object->SetByName("length", javascript::Value::Number(static_cast<double>(token.count)));
                    out = javascript::Value::FromCell(object);
                    return true;
                }
                case SerializedMessage::Object:
                {
                    // Each member takes at least two tokens, a key and a value. Halving the rest,
                    // rather than doubling the count, keeps a huge count from overflowing.
                    if (token.count > (m_tokens.Count() - m_next) / 2)
                        return false;
                    // The prototype comes from the realm current during the read, so the copy
                    // belongs to the receiving side.
                    javascript::Object* prototype =
                        m_runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
                    const javascript::CellRef made(javascript::Object::New(m_runtime, prototype));
                    javascript::Object* object = made.As<javascript::Object>();
                    m_made.PushBack(made);
                    for (uint64_t i = 0; i < token.count; ++i)
                    {
                        // A key has to be a String token; anything else means that the list is out
                        // of step.
                        if (m_next >= m_tokens.Count() || m_tokens[m_next].tag != SerializedMessage::String)
                            return false;
                        const javascript::StringRef key = m_runtime->Intern(m_tokens[m_next++].text.View());
                        javascript::Value member;
                        if (!Read(member, depth + 1))
                            return false;
                        // Defined, not set: a "__proto__" key stays a plain property.
                        object->DefineOwnProperty(key.Get(), javascript::PropertyDescriptor::Data(member, 7));
                    }
                    out = javascript::Value::FromCell(object);
                    return true;
                }
                // A Hole lands here when it stands anywhere but directly in an array.
                default:
                    return false;
                }
            }

            bool AtEnd() const noexcept { return m_next == m_tokens.Count(); }

        private:
            javascript::Runtime* m_runtime;
            const core::Array<SerializedMessage::Token>& m_tokens;
            uint64_t m_next = 0;
            core::Array<javascript::CellRef> m_made;
        };
    }

    void SerializeMessage(javascript::Runtime* runtime, const javascript::Value& value, SerializedMessage& out)
    {
        // Written to a local first, so that a refused value or a throwing getter leaves the
        // caller's message as it was.
        SerializedMessage written;
        MessageWriter writer(runtime, written);
        writer.Write(value, 0);
        out = static_cast<SerializedMessage&&>(written);
    }

    bool DeserializeMessage(javascript::Runtime* runtime, const SerializedMessage& message, javascript::Value& out)
    {
        MessageReader reader(runtime, message);
        javascript::Value value;
        // Success needs one complete value and no tokens left over; otherwise out is not touched.
        if (!reader.Read(value, 0) || !reader.AtEnd())
            return false;
        out = value;
        return true;
    }
}
