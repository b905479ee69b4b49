/*
 * Answers script's questions about whether a media configuration can be decoded or encoded,
 * through two methods that each return a promise. A call reads the script dictionary into plain
 * records, checks them against the rules for content types and field combinations, then queues a
 * task that scores the records and resolves the promise with a new object echoing the
 * configuration. Reading finishes before the task is queued, so later changes to the dictionary
 * have no effect. A script value thrown on the way becomes a rejection. Encoding queries go
 * through the same checks but get an all-false answer.
 */
#include "browser/scripting/media/MediaCapabilitiesBindings.h"

#include "browser/media/TypeSupport.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/RealmBoundObject.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "core/Optional.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace media_capabilities_impl
    {
        constexpr uint32_t MediaCapabilitiesInterfaceId = 260;
        // Only the address matters: the object made in InstallMediaCapabilities carries it, and
        // CapabilitiesInfo compares receivers against the same address. Both places must keep
        // using this one variable.
        const uint8_t MediaCapabilitiesTag = 0;
        constexpr uint8_t DataAttributes = javascript::PropertyAttribute::Writable |
                                           javascript::PropertyAttribute::Enumerable |
                                           javascript::PropertyAttribute::Configurable;

        // ---- The configuration records.

        struct EnumDescriptor
        {
            const char* name;
            const char* const* values;
            uint32_t count;
        };

        const char* const DecodingTypes[] = {"file", "media-source", "webrtc"};
        const char* const EncodingTypes[] = {"record", "webrtc"};
        const char* const ColorGamuts[] = {"srgb", "p3", "rec2020"};
        const char* const HdrMetadataTypes[] = {"smpteSt2086", "smpteSt2094-10", "smpteSt2094-40"};
        const char* const TransferFunctions[] = {"srgb", "pq", "hlg"};
        const char* const KeysRequirements[] = {"required", "optional", "not-allowed"};
        const EnumDescriptor MediaDecodingType = {"MediaDecodingType", DecodingTypes, 3};
        const EnumDescriptor MediaEncodingType = {"MediaEncodingType", EncodingTypes, 2};
        const EnumDescriptor ColorGamut = {"ColorGamut", ColorGamuts, 3};
        const EnumDescriptor HdrMetadataType = {"HdrMetadataType", HdrMetadataTypes, 3};
        const EnumDescriptor TransferFunction = {"TransferFunction", TransferFunctions, 3};
        const EnumDescriptor MediaKeysRequirement = {"MediaKeysRequirement", KeysRequirements, 3};

        // Plain fields are required members, so a finished record has them set from script.
        // Optional fields keep "not given" apart from a given false or empty string, because the
        // validity rules test for presence and the echoed object leaves absent members out.
        struct VideoConfiguration
        {
            core::String contentType;
            uint32_t width = 0;
            uint32_t height = 0;
            // Holds a whole number already wrapped to the unsigned 64-bit range, kept as a double
            // because it came from a script number and goes back as one.
            double bitrate = 0;
            double framerate = 0;
            // An explicit false is kept and echoed back; only true makes EvaluateConfiguration
            // answer unsupported.
            core::Optional<bool> hasAlphaChannel;
            core::Optional<core::String> hdrMetadataType;
            core::Optional<core::String> colorGamut;
            core::Optional<core::String> transferFunction;
            core::Optional<core::String> scalabilityMode;
            core::Optional<bool> spatialScalability;
        };

        struct AudioConfiguration
        {
            core::String contentType;
            core::Optional<core::String> channels;
            // Optional here, although the video record requires its bitrate.
            core::Optional<double> bitrate;
            core::Optional<uint32_t> samplerate;
            core::Optional<bool> spatialRendering;
        };

        struct KeySystemTrackConfiguration
        {
            core::String robustness;
            // Absent covers both undefined and null on input, and is written back as null rather
            // than left out.
            core::Optional<core::String> encryptionScheme;
        };

        // Only keySystem is required. The other plain strings start with their defaults, which
        // stay when script leaves the member undefined and are then visible in the echoed
        // configuration.
        struct KeySystemConfiguration
        {
            core::String keySystem;
            core::String initDataType;
            core::String distinctiveIdentifier = core::String("optional");
            core::String persistentState = core::String("optional");
            // An absent list and an empty one are different states: the empty one is echoed as an
            // empty array, the absent one is not echoed.
            core::Optional<core::Array<core::String>> sessionTypes;
            core::Optional<KeySystemTrackConfiguration> audio;
            core::Optional<KeySystemTrackConfiguration> video;
        };

        struct MediaConfiguration
        {
            // Tells which method was called. It selects the allowed type strings, decides which
            // video members are permitted, and controls whether the answer gets a keySystemAccess
            // property.
            bool decoding = true;
            core::String type;
            core::Optional<AudioConfiguration> audio;
            core::Optional<VideoConfiguration> video;
            // Filled only for decoding queries, since ReadMediaConfiguration does not look the
            // member up otherwise.
            core::Optional<KeySystemConfiguration> keySystemConfiguration;
        };

        // The default state is the complete "not supported" answer, and both EvaluateConfiguration
        // and the encoding path rely on that.
        struct CapabilitiesResult
        {
            bool supported = false;
            bool smooth = false;
            bool powerEfficient = false;
        };

        // ---- Reading dictionaries.

        core::String Utf8Of(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return javascript::ToString(runtime, value)->ToUtf8();
        }

        // Undefined and null are let through and act as an empty dictionary; other primitives such
        // as 5 or "x" throw. An empty dictionary may still fail later on its first required
        // member.
        void CheckDictionaryValue(javascript::Runtime* runtime, const javascript::Value& value, const char* dictionary)
        {
            if (!value.IsUndefined() && !value.IsNull() && !value.IsObject())
                runtime->ThrowTypeError(
                    core::FormatToString("The provided value is not of type '{0}'.", dictionary).View());
        }

        // The lookup follows the prototype chain and runs getters, so each call is visible to
        // script and can throw. Read a member once and reuse the value; a second read could give a
        // different result.
        javascript::Value GetDictionaryMember(javascript::Runtime* runtime, const javascript::Value& dictionary,
                                              const char* member)
        {
            // A null or undefined dictionary has no members, and GetV on it would throw instead of
            // reporting them as missing.
            if (dictionary.IsNullish())
                return javascript::Value();
            const javascript::StringRef key = runtime->Intern(core::StringView(member));
            return javascript::GetV(runtime, dictionary, key.Get());
        }

        [[noreturn]] void ThrowMissingMember(javascript::Runtime* runtime, const char* member, const char* dictionary)
        {
            runtime->ThrowTypeError(
                core::FormatToString("Failed to read the '{0}' property from '{1}': Required member is undefined.",
                                     member, dictionary)
                    .View());
        }

        // Only undefined counts as missing. A null passes and goes to the conversion: for a number
        // it then reads as 0, for a string as "null".
        javascript::Value GetRequiredMember(javascript::Runtime* runtime, const javascript::Value& dictionary,
                                            const char* member, const char* name)
        {
            javascript::Value value = GetDictionaryMember(runtime, dictionary, member);
            if (value.IsUndefined())
                ThrowMissingMember(runtime, member, name);
            return value;
        }

        // Matching is exact and case-sensitive, so "sRGB" is rejected where "srgb" is accepted.
        // Returning means the text is one of the listed strings, which lets later code compare
        // against literals without a fallback.
        core::String ReadEnumValue(javascript::Runtime* runtime, const javascript::Value& value,
                                   const EnumDescriptor& enumeration)
        {
            core::String text = Utf8Of(runtime, value);
            for (uint32_t i = 0; i < enumeration.count; ++i)
                if (text.View() == core::StringView(enumeration.values[i]))
                    return text;
            runtime->ThrowTypeError(core::FormatToString("The provided value '{0}' is not a valid enum value of type {1}.",
                                                         text, enumeration.name)
                                        .View());
        }

        // Converts as an unsigned 64-bit integer with wrap-around but returns a double: NaN and
        // infinities give 0, fractions are cut toward zero, and the rest is taken modulo 2^64. For
        // example, -4096 leaves a remainder of -4096, and adding the modulus gives
        // 18446744073709547520.
        double ToUnsignedLongLong(javascript::Runtime* runtime, const javascript::Value& value)
        {
            const double x = javascript::ToNumber(runtime, value);
            if (std::isnan(x) || std::isinf(x))
                return 0;
            const double t = x < 0 ? std::ceil(x) : std::floor(x);
            // The modulus is added only to a negative remainder: added to a small positive one, the
            // double sum would round to 2^64 and wrap to 0 (1.9 must read as 1, -1 as 0).
            const double modulus = 18446744073709551616.0;
            double r = std::fmod(t, modulus);
            if (r < 0)
                r = std::fmod(r + modulus, modulus);
            // Adding positive zero turns a negative zero into a positive one. An input of -0.5 is
            // cut to -0 and passes the test above as not below zero, so without this script would
            // see -0 in the echoed bitrate.
            return r + 0.0;
        }

        // Wraps modulo 2^32 instead of clamping or throwing: 4294967296 reads as 0 and -1 as
        // 4294967295.
        uint32_t ToUnsignedLong(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return static_cast<uint32_t>(javascript::ToUint32(javascript::ToNumber(runtime, value)));
        }

        // Members are read in alphabetical order, the order Web IDL prescribes for a dictionary.
        // Script can observe it through getters, and it decides which error is thrown when several
        // members are bad, so keep new members in their sorted place and convert each value before
        // reading the next.
        VideoConfiguration ReadVideoConfiguration(javascript::Runtime* runtime, const javascript::Value& dictionary)
        {
            const char* name = "VideoConfiguration";
            CheckDictionaryValue(runtime, dictionary, name);
            VideoConfiguration video;
            video.bitrate = ToUnsignedLongLong(runtime, GetRequiredMember(runtime, dictionary, "bitrate", name));
            // One variable is reused for the optional members, so each undefined test must
            // directly follow its own read.
            javascript::Value value = GetDictionaryMember(runtime, dictionary, "colorGamut");
            if (!value.IsUndefined())
                video.colorGamut = ReadEnumValue(runtime, value, ColorGamut);
            video.contentType = Utf8Of(runtime, GetRequiredMember(runtime, dictionary, "contentType", name));
            const double framerate = javascript::ToNumber(runtime, GetRequiredMember(runtime, dictionary, "framerate", name));
            // Unlike bitrate, where NaN turns into 0, a non-finite frame rate throws. Fractions
            // are kept, so 29.97 stays 29.97; zero and negative rates pass here and are turned
            // down by IsValidVideoConfiguration.
            if (!std::isfinite(framerate))
                runtime->ThrowTypeError("Failed to read the 'framerate' property from 'VideoConfiguration': The "
                                        "provided double value is non-finite.");
            video.framerate = framerate;
            value = GetDictionaryMember(runtime, dictionary, "hasAlphaChannel");
            // Null is not undefined, so it counts as given and converts to false.
            if (!value.IsUndefined())
                video.hasAlphaChannel = javascript::ToBoolean(value);
            value = GetDictionaryMember(runtime, dictionary, "hdrMetadataType");
            if (!value.IsUndefined())
                video.hdrMetadataType = ReadEnumValue(runtime, value, HdrMetadataType);
            video.height = ToUnsignedLong(runtime, GetRequiredMember(runtime, dictionary, "height", name));
            value = GetDictionaryMember(runtime, dictionary, "scalabilityMode");
            if (!value.IsUndefined())
                video.scalabilityMode = Utf8Of(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "spatialScalability");
            if (!value.IsUndefined())
                video.spatialScalability = javascript::ToBoolean(value);
            value = GetDictionaryMember(runtime, dictionary, "transferFunction");
            if (!value.IsUndefined())
                video.transferFunction = ReadEnumValue(runtime, value, TransferFunction);
            video.width = ToUnsignedLong(runtime, GetRequiredMember(runtime, dictionary, "width", name));
            return video;
        }

        // Keeps the same alphabetical reading order as the video reader, with contentType as the
        // only required member.
        AudioConfiguration ReadAudioConfiguration(javascript::Runtime* runtime, const javascript::Value& dictionary)
        {
            const char* name = "AudioConfiguration";
            CheckDictionaryValue(runtime, dictionary, name);
            AudioConfiguration audio;
            javascript::Value value = GetDictionaryMember(runtime, dictionary, "bitrate");
            if (!value.IsUndefined())
                audio.bitrate = ToUnsignedLongLong(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "channels");
            if (!value.IsUndefined())
                audio.channels = Utf8Of(runtime, value);
            audio.contentType = Utf8Of(runtime, GetRequiredMember(runtime, dictionary, "contentType", name));
            value = GetDictionaryMember(runtime, dictionary, "samplerate");
            if (!value.IsUndefined())
                audio.samplerate = ToUnsignedLong(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "spatialRendering");
            if (!value.IsUndefined())
                audio.spatialRendering = javascript::ToBoolean(value);
            return audio;
        }

        KeySystemTrackConfiguration ReadKeySystemTrackConfiguration(javascript::Runtime* runtime,
                                                                    const javascript::Value& dictionary)
        {
            CheckDictionaryValue(runtime, dictionary, "KeySystemTrackConfiguration");
            KeySystemTrackConfiguration track;
            javascript::Value value = GetDictionaryMember(runtime, dictionary, "encryptionScheme");
            // Null is tested along with undefined because this member is nullable. With the plain
            // undefined test, null would be stored as the text "null".
            if (!value.IsNullish())
                track.encryptionScheme = Utf8Of(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "robustness");
            if (!value.IsUndefined())
                track.robustness = Utf8Of(runtime, value);
            return track;
        }

        KeySystemConfiguration ReadKeySystemConfiguration(javascript::Runtime* runtime,
                                                          const javascript::Value& dictionary)
        {
            const char* name = "MediaCapabilitiesKeySystemConfiguration";
            CheckDictionaryValue(runtime, dictionary, name);
            KeySystemConfiguration keys;
            javascript::Value value = GetDictionaryMember(runtime, dictionary, "audio");
            // A null here still produces a track record, filled with defaults, because the reader
            // treats null as an empty dictionary. The track then counts as present, and
            // CheckMediaConfiguration demands a matching root audio configuration.
            if (!value.IsUndefined())
                keys.audio = ReadKeySystemTrackConfiguration(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "distinctiveIdentifier");
            if (!value.IsUndefined())
                keys.distinctiveIdentifier = ReadEnumValue(runtime, value, MediaKeysRequirement);
            value = GetDictionaryMember(runtime, dictionary, "initDataType");
            if (!value.IsUndefined())
                keys.initDataType = Utf8Of(runtime, value);
            keys.keySystem = Utf8Of(runtime, GetRequiredMember(runtime, dictionary, "keySystem", name));
            value = GetDictionaryMember(runtime, dictionary, "persistentState");
            if (!value.IsUndefined())
                keys.persistentState = ReadEnumValue(runtime, value, MediaKeysRequirement);
            value = GetDictionaryMember(runtime, dictionary, "sessionTypes");
            if (!value.IsUndefined())
            {
                // Primitives are refused before iteration starts. A string is iterable, so without
                // this test "ab" would be taken as the two entries "a" and "b".
                if (!value.IsObject())
                    runtime->ThrowTypeError("Failed to read the 'sessionTypes' property from "
                                            "'MediaCapabilitiesKeySystemConfiguration': The provided value cannot be "
                                            "converted to a sequence.");
                javascript::ValueArray items;
                // The iterable is drained completely before any entry is converted, so all script
                // run by the iterator comes before that run by the string conversions.
                javascript::IterableToList(runtime, value, items);
                core::Array<core::String> sessionTypes;
                for (const javascript::Value& item : items)
                    sessionTypes.PushBack(Utf8Of(runtime, item));
                keys.sessionTypes = std::move(sessionTypes);
            }
            value = GetDictionaryMember(runtime, dictionary, "video");
            if (!value.IsUndefined())
                keys.video = ReadKeySystemTrackConfiguration(runtime, value);
            return keys;
        }

        // Audio and video come first because Web IDL reads the members of a base dictionary before
        // those of the derived one; keySystemConfiguration and type follow in their own
        // alphabetical order. A missing type is therefore reported only after the nested
        // dictionaries have been read without an error.
        MediaConfiguration ReadMediaConfiguration(javascript::Runtime* runtime, const javascript::Value& dictionary,
                                                  bool decoding)
        {
            const char* name = decoding ? "MediaDecodingConfiguration" : "MediaEncodingConfiguration";
            CheckDictionaryValue(runtime, dictionary, name);
            MediaConfiguration configuration;
            configuration.decoding = decoding;
            javascript::Value value = GetDictionaryMember(runtime, dictionary, "audio");
            // An explicit null reaches the reader as an empty dictionary and fails there on the
            // missing contentType, whereas undefined simply leaves audio unset.
            if (!value.IsUndefined())
                configuration.audio = ReadAudioConfiguration(runtime, value);
            value = GetDictionaryMember(runtime, dictionary, "video");
            if (!value.IsUndefined())
                configuration.video = ReadVideoConfiguration(runtime, value);
            if (decoding)
            {
                value = GetDictionaryMember(runtime, dictionary, "keySystemConfiguration");
                if (!value.IsUndefined())
                    configuration.keySystemConfiguration = ReadKeySystemConfiguration(runtime, value);
            }
            // The allowed strings depend on the method: "file" is valid only for decoding,
            // "record" only for encoding, and "webrtc" for both.
            configuration.type = ReadEnumValue(runtime, GetRequiredMember(runtime, dictionary, "type", name),
                                               decoding ? MediaDecodingType : MediaEncodingType);
            return configuration;
        }

        // ---- Records back to script objects.

        javascript::Object* NewPlainObject(javascript::Runtime* runtime)
        {
            return javascript::Object::New(
                runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
        }

        void DefineString(javascript::Runtime* runtime, javascript::Object* object, const char* name,
                          const core::String& text)
        {
            object->DefineDataProperty(name, StringValue(runtime, text.View()), DataAttributes);
        }

        // Writes the record back under the names it was read from, in the same alphabetical order,
        // which fixes the key order script sees when enumerating. Values are the converted ones: a
        // width given as "640" comes back as the number 640.
        javascript::Value VideoConfigurationToObject(javascript::Runtime* runtime, const VideoConfiguration& video)
        {
            javascript::Object* object = NewPlainObject(runtime);
            // Keeps a reference to the object for the whole function, as the string values created
            // below allocate on the same heap while the object is otherwise known only through a
            // raw pointer.
            const javascript::CellRef held(object);
            object->DefineDataProperty("bitrate", javascript::Value::Number(video.bitrate), DataAttributes);
            if (video.colorGamut)
                DefineString(runtime, object, "colorGamut", *video.colorGamut);
            DefineString(runtime, object, "contentType", video.contentType);
            object->DefineDataProperty("framerate", javascript::Value::Number(video.framerate), DataAttributes);
            if (video.hasAlphaChannel)
                object->DefineDataProperty("hasAlphaChannel", javascript::Value::Boolean(*video.hasAlphaChannel),
                                           DataAttributes);
            if (video.hdrMetadataType)
                DefineString(runtime, object, "hdrMetadataType", *video.hdrMetadataType);
            object->DefineDataProperty("height", javascript::Value::Number(video.height), DataAttributes);
            if (video.scalabilityMode)
                DefineString(runtime, object, "scalabilityMode", *video.scalabilityMode);
            if (video.spatialScalability)
                object->DefineDataProperty("spatialScalability", javascript::Value::Boolean(*video.spatialScalability),
                                           DataAttributes);
            if (video.transferFunction)
                DefineString(runtime, object, "transferFunction", *video.transferFunction);
            object->DefineDataProperty("width", javascript::Value::Number(video.width), DataAttributes);
            return javascript::Value::FromCell(object);
        }

        // Contrary to the video version, bitrate may be missing here and is then left out rather
        // than written as 0.
        javascript::Value AudioConfigurationToObject(javascript::Runtime* runtime, const AudioConfiguration& audio)
        {
            javascript::Object* object = NewPlainObject(runtime);
            const javascript::CellRef held(object);
            if (audio.bitrate)
                object->DefineDataProperty("bitrate", javascript::Value::Number(*audio.bitrate), DataAttributes);
            if (audio.channels)
                DefineString(runtime, object, "channels", *audio.channels);
            DefineString(runtime, object, "contentType", audio.contentType);
            if (audio.samplerate)
                object->DefineDataProperty("samplerate", javascript::Value::Number(*audio.samplerate), DataAttributes);
            if (audio.spatialRendering)
                object->DefineDataProperty("spatialRendering", javascript::Value::Boolean(*audio.spatialRendering),
                                           DataAttributes);
            return javascript::Value::FromCell(object);
        }

        javascript::Value KeySystemTrackConfigurationToObject(javascript::Runtime* runtime,
                                                              const KeySystemTrackConfiguration& track)
        {
            javascript::Object* object = NewPlainObject(runtime);
            const javascript::CellRef held(object);
            // Written even when absent, as null, so the property is there on every track object;
            // robustness likewise appears as an empty string if script gave none.
            object->DefineDataProperty("encryptionScheme",
                                       track.encryptionScheme ? StringValue(runtime, track.encryptionScheme->View())
                                                              : javascript::Value::Null(),
                                       DataAttributes);
            DefineString(runtime, object, "robustness", track.robustness);
            return javascript::Value::FromCell(object);
        }

        // The strings with defaults are written unconditionally, so script sees "optional" for
        // distinctiveIdentifier and persistentState even when it passed neither.
        javascript::Value KeySystemConfigurationToObject(javascript::Runtime* runtime, const KeySystemConfiguration& keys)
        {
            javascript::Object* object = NewPlainObject(runtime);
            const javascript::CellRef held(object);
            if (keys.audio)
                object->DefineDataProperty("audio", KeySystemTrackConfigurationToObject(runtime, *keys.audio),
                                           DataAttributes);
            DefineString(runtime, object, "distinctiveIdentifier", keys.distinctiveIdentifier);
            DefineString(runtime, object, "initDataType", keys.initDataType);
            DefineString(runtime, object, "keySystem", keys.keySystem);
            DefineString(runtime, object, "persistentState", keys.persistentState);
            if (keys.sessionTypes)
            {
                // The array needs its own reference, since it is not attached to the object until
                // it has been filled and each element allocates a string.
                const javascript::CellRef array = runtime->NewArray();
                javascript::Object* list = array.As<javascript::Object>();
                for (uint64_t i = 0; i < keys.sessionTypes->Count(); ++i)
                    list->DefineIndex(static_cast<uint32_t>(i), StringValue(runtime, (*keys.sessionTypes)[i].View()));
                object->DefineDataProperty("sessionTypes", javascript::Value::FromCell(list), DataAttributes);
            }
            if (keys.video)
                object->DefineDataProperty("video", KeySystemTrackConfigurationToObject(runtime, *keys.video),
                                           DataAttributes);
            return javascript::Value::FromCell(object);
        }

        // The nested converters each build a finished object, which is then attached here. The
        // decoding flag is not written out.
        javascript::Value MediaConfigurationToObject(javascript::Runtime* runtime, const MediaConfiguration& configuration)
        {
            javascript::Object* object = NewPlainObject(runtime);
            const javascript::CellRef held(object);
            if (configuration.audio)
                object->DefineDataProperty("audio", AudioConfigurationToObject(runtime, *configuration.audio),
                                           DataAttributes);
            if (configuration.video)
                object->DefineDataProperty("video", VideoConfigurationToObject(runtime, *configuration.video),
                                           DataAttributes);
            if (configuration.keySystemConfiguration)
                object->DefineDataProperty("keySystemConfiguration",
                                           KeySystemConfigurationToObject(runtime, *configuration.keySystemConfiguration),
                                           DataAttributes);
            DefineString(runtime, object, "type", configuration.type);
            return javascript::Value::FromCell(object);
        }

        // ---- Media MIME types.

        struct MediaMimeType
        {
            core::String type;
            core::String subtype;
            core::StringPairArray parameters;
        };

        bool IsHttpWhitespace(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

        // The punctuation loop ends at the terminating zero before comparing it, so a NUL
        // character in the input is not taken for a token character.
        bool IsTokenCharacter(char c) noexcept
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                return true;
            for (const char* s = "!#$%&'*+-.^_`|~"; *s != 0; ++s)
                if (*s == c)
                    return true;
            return false;
        }

        bool IsCodecsWhitespace(char c) noexcept
        {
            return c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == ' ';
        }

        // Advances the caller's position past the run and returns a view into the input without
        // copying. An empty view means that no token starts here, and the position has not moved.
        core::StringView TokenRun(const char*& at, const char* end) noexcept
        {
            const char* start = at;
            while (at < end && IsTokenCharacter(*at))
                ++at;
            return core::StringView(start, at);
        }

        // Strict parser that fails on anything malformed rather than skipping it. For `Video/MP4;
        // codecs="avc1.42E01E"` it yields type "video", subtype "mp4" and one parameter, codecs,
        // with its value unquoted. On failure the output may be partly filled, so use it only
        // after a true result.
        bool ParseMediaMimeType(core::StringView text, MediaMimeType& out)
        {
            const char* at = text.Data();
            const char* end = at + text.Length();
            while (at < end && IsHttpWhitespace(*at))
                ++at;
            while (end > at && IsHttpWhitespace(end[-1]))
                --end;
            const core::StringView type = TokenRun(at, end);
            // TokenRun may have stopped at the end of the text, so the end test has to come before
            // the character is read.
            if (type.Length() == 0 || at == end || *at != '/')
                return false;
            ++at;
            const core::StringView subtype = TokenRun(at, end);
            if (subtype.Length() == 0)
                return false;
            out.type = core::String(type).ToLowerAscii();
            out.subtype = core::String(subtype).ToLowerAscii();
            out.parameters.Clear();
            for (;;)
            {
                // Reached with nothing left after the subtype or after a complete parameter, which
                // is the only successful way out. A trailing semicolon, as in "video/mp4;",
                // instead goes on to look for a name and fails.
                if (at == end)
                    return true;
                // Only spaces and tabs may surround the semicolon; line breaks are accepted at the
                // outer edges of the text alone, where they were trimmed above.
                while (at < end && (*at == ' ' || *at == '\t'))
                    ++at;
                if (at == end || *at != ';')
                    return false;
                ++at;
                while (at < end && (*at == ' ' || *at == '\t'))
                    ++at;
                const core::StringView name = TokenRun(at, end);
                // No whitespace is allowed around the equals sign: "codecs =vp8" fails because the
                // name run stops at the space.
                if (name.Length() == 0 || at == end || *at != '=')
                    return false;
                ++at;
                core::String value;
                if (at < end && *at == '"')
                {
                    ++at;
                    for (;;)
                    {
                        // Running out of text before the closing quote is an error, not an implied
                        // end of the value.
                        if (at == end)
                            return false;
                        char c = *at++;
                        if (c == '"')
                            break;
                        // A backslash makes the next character literal, so an escaped quote does
                        // not end the value. The character still has to pass the range test below.
                        if (c == '\\')
                        {
                            if (at == end)
                                return false;
                            c = *at++;
                        }
                        const unsigned char byte = static_cast<unsigned char>(c);
                        // Accepts tab and printable ASCII as single bytes. The next branch accepts
                        // U+0080 to U+00FF, which UTF-8 encodes as lead byte C2 or C3 plus one
                        // continuation byte; other bytes make the whole type invalid.
                        if (byte == '\t' || (byte >= 0x20 && byte <= 0x7E))
                            value.AppendView(core::StringView(&c, &c + 1));
                        else if ((byte == 0xC2 || byte == 0xC3) && at < end &&
                                 (static_cast<unsigned char>(*at) & 0xC0) == 0x80)
                        {
                            // The position is already past the lead byte, so the pair starts one
                            // byte back. The continuation byte must be consumed here, or the next
                            // round would meet it alone and fail.
                            value.AppendView(core::StringView(at - 1, at + 1));
                            ++at;
                        }
                        else
                            return false;
                    }
                }
                else
                {
                    const core::StringView token = TokenRun(at, end);
                    // An unquoted value must have at least one character, while a quoted one may
                    // be empty.
                    if (token.Length() == 0)
                        return false;
                    value = core::String(token);
                }
                out.parameters.PushBack(core::StringPair{core::String(name).ToLowerAscii(), std::move(value)});
            }
        }

        // Returns a trimmed view into the parameter's own string, so the given record must outlive
        // the result. The first codecs entry wins; a missing parameter and a blank one both give
        // an empty view.
        core::StringView FindCodecsParameter(const MediaMimeType& mime)
        {
            for (const core::StringPair& parameter : mime.parameters)
                if (parameter.first.View() == core::StringView("codecs"))
                {
                    const char* at = parameter.second.Data();
                    const char* end = at + parameter.second.Length();
                    while (at < end && IsCodecsWhitespace(*at))
                        ++at;
                    while (end > at && IsCodecsWhitespace(end[-1]))
                        --end;
                    return core::StringView(at, end);
                }
            return core::StringView();
        }

        // Types that name one codec by themselves, so they need no codecs parameter. Entries in
        // this table and the next must be lower case, because they are compared with the lowered
        // type and subtype.
        const char* const SingleCodecTypes[] = {
            "audio/opus", "audio/pcmu", "audio/pcma",  "audio/g722",  "audio/isac",   "audio/ilbc", "audio/l16",
            "audio/cn",   "audio/telephone-event",    "audio/red",   "video/vp8",   "video/vp9",  "video/av1",
            "video/h264", "video/h265", "video/rtx",  "video/red",   "video/ulpfec", "video/flexfec-03"};
        // Types that hold streams of some codec and thus must say which one. A type listed in
        // neither table passes the validity check and is left for media::GetTypeSupport to judge.
        const char* const ContainerTypes[] = {
            "video/webm",       "audio/webm",       "video/mp4",       "audio/mp4",  "application/mp4", "video/ogg",
            "audio/ogg",        "application/ogg",  "video/x-matroska", "audio/x-matroska", "video/quicktime",
            "video/3gpp",       "audio/3gpp",       "video/3gpp2",     "audio/3gpp2", "video/mp2t"};

        // Taking the array by reference lets the compiler deduce its length, so the tables can
        // grow without a count to maintain.
        template <size_t N>
        bool InMimeTable(const char* const (&table)[N], core::StringView text) noexcept
        {
            for (const char* entry : table)
                if (text == core::StringView(entry))
                    return true;
            return false;
        }

        // kind: 1 audio, 2 video.
        bool CheckMimeTypeValidity(const MediaMimeType& mime, uint8_t kind, bool webrtc)
        {
            const core::StringView expected = kind == 1 ? core::StringView("audio") : core::StringView("video");
            const bool application = mime.type.View() == core::StringView("application");
            // An "application" type names neither role, so it is let through here and its codec is
            // compared with the wanted kind at the end.
            if (mime.type.View() != expected && !application)
                return false;
            core::String full = mime.type;
            full.AppendView("/");
            full.Append(mime.subtype);
            // Parameters on a single-codec type are accepted only for webrtc: "audio/opus" is
            // valid for a file query, but the same type with any parameter is not.
            if (InMimeTable(SingleCodecTypes, full.View()))
                return webrtc || mime.parameters.IsEmpty();
            if (!InMimeTable(ContainerTypes, full.View()))
                return true;
            // Exactly one parameter, codecs, is allowed. Any extra one, including a second codecs
            // entry, makes the type invalid, and so does leaving it out, as in plain "video/mp4".
            if (mime.parameters.Count() != 1 || mime.parameters[0].first.View() != core::StringView("codecs"))
                return false;
            const core::StringView codecs = FindCodecsParameter(mime);
            if (codecs.Length() == 0)
                return false;
            // One configuration describes one track, so a list such as "vp8, opus" is refused.
            for (uint64_t i = 0; i < codecs.Length(); ++i)
                if (codecs.Data()[i] == ',')
                    return false;
            const uint8_t codecKind = media::ClassifyCodec(codecs);
            // For application/mp4 in a video configuration, a codec classified as audio fails. A
            // result of 0 matches neither kind and is still accepted.
            if (application)
                return codecKind == kind || codecKind == 0;
            return true;
        }

        // Kind uses the same numbering as CheckMimeTypeValidity. Unparsable text is simply invalid
        // and does not throw.
        bool ContentTypeValid(const core::String& contentType, uint8_t kind, bool webrtc)
        {
            MediaMimeType mime;
            return ParseMediaMimeType(contentType.View(), mime) && CheckMimeTypeValidity(mime, kind, webrtc);
        }

        // ---- The rules.

        bool IsValidVideoConfiguration(const VideoConfiguration& video, const MediaConfiguration& configuration)
        {
            const core::StringView type = configuration.type.View();
            // Written as a negated comparison so that NaN would fail as well as zero and negative
            // rates.
            if (!(video.framerate > 0))
                return false;
            const bool fileOrSource =
                configuration.decoding && (type == core::StringView("file") || type == core::StringView("media-source"));
            // Presence alone breaks the rule: even a colorGamut of "srgb" is invalid for a webrtc
            // or encoding query.
            if ((video.hdrMetadataType || video.colorGamut || video.transferFunction) && !fileOrSource)
                return false;
            // Scalability members are split by direction: scalabilityMode belongs to webrtc
            // encoding only, and spatialScalability below to decoding only.
            if (video.scalabilityMode && (configuration.decoding || type != core::StringView("webrtc")))
                return false;
            if (video.spatialScalability && !configuration.decoding)
                return false;
            return ContentTypeValid(video.contentType, 2, type == core::StringView("webrtc"));
        }

        // Returns the text of the first broken rule, or an empty string when the configuration is
        // valid. The order decides which message script gets: a bad audio type is reported even if
        // the video is bad too.
        core::String CheckMediaConfiguration(const MediaConfiguration& configuration)
        {
            const bool webrtc = configuration.type.View() == core::StringView("webrtc");
            if (configuration.audio && !ContentTypeValid(configuration.audio->contentType, 1, webrtc))
                return core::FormatToString("The audio configuration of '{0}' is not valid.",
                                            configuration.audio->contentType);
            if (!configuration.audio && !configuration.video)
                return core::String("The configuration dictionary has neither |video| nor |audio| specified and needs "
                                    "at least one of them.");
            if (configuration.video && !IsValidVideoConfiguration(*configuration.video, configuration))
                return core::FormatToString("The video configuration of '{0}' is not valid.",
                                            configuration.video->contentType);
            if (configuration.keySystemConfiguration)
            {
                const KeySystemConfiguration& keys = *configuration.keySystemConfiguration;
                // The message can speak of decoding alone because encoding queries carry no key
                // system configuration.
                if (webrtc)
                    return core::String("The keySystemConfiguration object cannot be set for webrtc MediaDecodingType.");
                // Key system tracks may only refine tracks that the root describes. The reverse is
                // allowed, so root audio without key system audio passes.
                if (keys.audio && !configuration.audio)
                    return core::String("The keySystemConfiguration object contains an audio property but the root "
                                        "configuration has no audio configuration.");
                if (keys.video && !configuration.video)
                    return core::String("The keySystemConfiguration object contains a video property but the root "
                                        "configuration has no video configuration.");
            }
            return core::String();
        }

        // Translates a colour code from the codec string into the names of ColorGamuts. Null means
        // there is no matching name, which ColourMatchesCodec treats as a conflict with any gamut
        // script has stated.
        const char* GamutOfPrimaries(uint8_t primaries) noexcept
        {
            switch (primaries)
            {
            case 1: case 2: case 5: case 6: case 7:
                return "srgb";
            case 9:
                return "rec2020";
            case 11: case 12:
                return "p3";
            default:
                return nullptr;
            }
        }

        // Works like GamutOfPrimaries, with the names of TransferFunctions; the strings must stay
        // equal to those in that list.
        const char* TransferOfCharacteristics(uint8_t transfer) noexcept
        {
            switch (transfer)
            {
            case 1: case 2: case 6: case 13: case 14: case 15:
                return "srgb";
            case 16:
                return "pq";
            case 18:
                return "hlg";
            default:
                return nullptr;
            }
        }

        // Tells whether the colour members agree with what the codec string says. If the type does
        // not parse or its codec yields no colour, there is nothing to contradict and the answer
        // is true. For primaries 9, which map to "rec2020", a stated "srgb" gives false, while
        // leaving colorGamut out gives true.
        bool ColourMatchesCodec(const VideoConfiguration& video)
        {
            MediaMimeType mime;
            if (!ParseMediaMimeType(video.contentType.View(), mime))
                return true;
            const core::StringView codecs = FindCodecsParameter(mime);
            uint8_t primaries = 1, transfer = 1, matrix = 1;
            if (!media::ParseCodecColour(codecs, primaries, transfer, matrix))
                return true;
            const char* gamut = GamutOfPrimaries(primaries);
            const char* function = TransferOfCharacteristics(transfer);
            // The null test must come first, since a string view cannot be built from a null name.
            if (video.colorGamut && (gamut == nullptr || video.colorGamut->View() != core::StringView(gamut)))
                return false;
            if (video.transferFunction &&
                (function == nullptr || video.transferFunction->View() != core::StringView(function)))
                return false;
            return true;
        }

        // Expects a configuration that has passed CheckMediaConfiguration. Each failing test
        // returns the all-false record, so smooth and powerEfficient are true only together with
        // supported. With audio alone both stay true, because only the size and frame rate of
        // video can lower them.
        CapabilitiesResult EvaluateConfiguration(const MediaConfiguration& configuration)
        {
            const CapabilitiesResult unsupported;
            if (configuration.keySystemConfiguration || configuration.type.View() == core::StringView("webrtc"))
                return unsupported;
            CapabilitiesResult result;
            result.smooth = true;
            result.powerEfficient = true;
            if (configuration.video)
            {
                const VideoConfiguration& video = *configuration.video;
                // By the time ColourMatchesCodec runs, a stated gamut or transfer function can
                // only be "srgb", so it catches codec strings that declare something else. The
                // optional alpha flag is tested for presence before its value is read.
                if (video.hdrMetadataType || (video.hasAlphaChannel && *video.hasAlphaChannel) ||
                    (video.colorGamut && video.colorGamut->View() != core::StringView("srgb")) ||
                    (video.transferFunction && video.transferFunction->View() != core::StringView("srgb")) ||
                    !ColourMatchesCodec(video) || media::GetTypeSupport(video.contentType.View()) == 0)
                    return unsupported;
                // Converted to double before multiplying, because the product of two 32-bit sizes
                // can exceed 32 bits.
                const double pixels = static_cast<double>(video.height) * static_cast<double>(video.width);
                // Both limits are inclusive. 1920 by 1080 is 2073600 pixels, and at 120 frames per
                // second it comes to exactly 248832000 and is still smooth; at 121 it is not. The
                // power limit ignores the frame rate: 640 by 480 is exactly 307200 and still
                // passes.
                result.smooth = pixels * video.framerate <= 248832000.0;
                result.powerEfficient = pixels <= 307200.0;
            }
            if (configuration.audio)
            {
                const AudioConfiguration& audio = *configuration.audio;
                if ((audio.spatialRendering && *audio.spatialRendering) ||
                    media::GetTypeSupport(audio.contentType.View()) == 0)
                    return unsupported;
            }
            result.supported = true;
            return result;
        }

        // ---- The interface.

        javascript::Value MakeCapabilitiesInfo(javascript::Runtime* runtime, const MediaConfiguration& configuration,
                                               const CapabilitiesResult& result)
        {
            javascript::Object* answer = NewPlainObject(runtime);
            const javascript::CellRef held(answer);
            answer->DefineDataProperty("powerEfficient", javascript::Value::Boolean(result.powerEfficient),
                                       DataAttributes);
            answer->DefineDataProperty("smooth", javascript::Value::Boolean(result.smooth), DataAttributes);
            answer->DefineDataProperty("supported", javascript::Value::Boolean(result.supported), DataAttributes);
            answer->DefineDataProperty("configuration", MediaConfigurationToObject(runtime, configuration),
                                       DataAttributes);
            // Only decoding answers have this property, and it is null because configurations with
            // a key system are evaluated as unsupported.
            if (configuration.decoding)
                answer->DefineDataProperty("keySystemAccess", javascript::Value::Null(), DataAttributes);
            return javascript::Value::FromCell(answer);
        }

        // Shared body of both methods. Checks run during the call; the answer is computed and
        // delivered in a later task.
        javascript::Value CapabilitiesInfo(javascript::CallContext& context, bool decoding)
        {
            javascript::Runtime* runtime = context.runtime;
            // Created before the try block so that the handler has a promise to reject. Everything
            // that can throw a script value from here on belongs inside the block, or the error
            // would leave the call as an exception instead of a rejection.
            const javascript::CellRef promise = runtime->NewPromise();
            const char* method = decoding ? "decodingInfo" : "encodingInfo";
            try
            {
                // Checked inside the try block, so calling the method on a wrong receiver also
                // gives a rejected promise.
                ReceiverWithTag<javascript::Object>(context, &MediaCapabilitiesTag);
                // Reading runs script getters and conversions, so it is completed before
                // validation. From here on only the records are used and script can no longer
                // influence them.
                MediaConfiguration configuration = ReadMediaConfiguration(runtime, *context.Argument(0), decoding);
                const core::String problem = CheckMediaConfiguration(configuration);
                if (problem.Length() != 0)
                    runtime->ThrowTypeError(
                        core::FormatToString("Failed to execute '{0}' on 'MediaCapabilities': {1}", method, problem)
                            .View());
                ScriptWindow& window = CurrentWindowOrThrow(context);
                // Comes after validation, so an invalid configuration gives a TypeError even in a
                // worker or an insecure context. Within the block, the worker error takes
                // precedence over the secure context one.
                if (configuration.keySystemConfiguration)
                {
                    if (window.IsWorker())
                        ThrowDOMException(runtime, "InvalidStateError",
                                          "Failed to execute 'decodingInfo' on 'MediaCapabilities': Encrypted media is "
                                          "not supported in workers.");
                    if (!IsSecureContext(window.page))
                        ThrowDOMException(runtime, "SecurityError",
                                          "Failed to execute 'decodingInfo' on 'MediaCapabilities': Encrypted media is "
                                          "only supported in secure contexts.");
                }
                ScriptEngine& engine = EngineOfRuntime(runtime);
                ScriptEngine* enginePointer = &engine;
                // The task keeps the id and not the window reference, because the window may be
                // gone by the time the task runs.
                const uint64_t windowId = window.id;
                // Promise and configuration are captured by value: the locals are destroyed when
                // the call returns, and the copied reference keeps hold of the promise until the
                // task has run.
                engine.QueueTask(&window, [enginePointer, runtime, windowId, promise, configuration]() {
                    // If the window no longer exists, the promise is left unsettled and no objects
                    // are created for it.
                    if (enginePointer->WindowById(windowId) == nullptr)
                        return;
                    // Encoding queries skip the evaluation, so a valid one resolves with
                    // supported, smooth and powerEfficient all false.
                    const CapabilitiesResult result =
                        configuration.decoding ? EvaluateConfiguration(configuration) : CapabilitiesResult();
                    runtime->ResolvePromise(promise.As<javascript::PromiseObject>(),
                                            MakeCapabilitiesInfo(runtime, configuration, result));
                });
            }
            catch (const javascript::ThrownValue& thrown)
            {
                // Handles only thrown script values; a C++ exception of another type would pass
                // through. The promise is then returned already rejected.
                runtime->RejectPromise(promise.As<javascript::PromiseObject>(), thrown.GetValue());
            }
            return javascript::Value::FromCell(promise.Get());
        }

        // Adapter to the engine's native function signature; the flag passed on is the only
        // difference from the encoding entry below.
        void DecodingInfoMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = CapabilitiesInfo(*context, true);
        }

        void EncodingInfoMethod(javascript::Value* out, javascript::CallContext* context)
        {
            *out = CapabilitiesInfo(*context, false);
        }
    }

    // Adds both methods to the interface's prototype and returns a new tagged object. Placing that
    // object where script can reach it is left to the caller.
    javascript::Value InstallMediaCapabilities(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace media_capabilities_impl;
        javascript::Object* prototype = InterfacePrototype(window, MediaCapabilitiesInterfaceId);
        // Without a prototype for this interface in the window, nothing is defined and a default
        // value is returned, which the caller has to expect.
        if (prototype == nullptr)
            return javascript::Value();
        DefineMethod(runtime, prototype, "decodingInfo", &DecodingInfoMethod, 1);
        DefineMethod(runtime, prototype, "encodingInfo", &EncodingInfoMethod, 1);
        // The tag given here must be the one CapabilitiesInfo checks, otherwise both methods would
        // reject this object as their receiver.
        return javascript::Value::FromCell(
            runtime->GetHeap().NewCell<RealmBoundObject>(runtime, prototype, &MediaCapabilitiesTag, "MediaCapabilities"));
    }
}
