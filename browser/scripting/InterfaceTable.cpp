/*
 * Builds the prototype and constructor objects of the browser's script interfaces from one table.
 * A row gives an id, the script name, a parent (another row's id, or a negative code for a
 * built-in prototype), a native constructor or null, its length and a flag for worker use.
 * CreateInterfaceObjects walks the table twice, first filling the caller's slots by id, then
 * linking constructors to their parents, and finally adds the numeric constants of Node and
 * DOMException. InterfacePrototype reads a window's slots by the same ids.
 * RemoveWindowOnlyInterfaces later trims the global object using the worker flag, so the names
 * must already be there.
 */
#include "browser/scripting/AbortBindings.h"
#include "browser/scripting/EncodingBindings.h" // ---- URL and encoding
#include "browser/scripting/URLBindings.h"      // ---- URL and encoding
#include "browser/scripting/StorageBindings.h"  // ---- web storage
#include "browser/scripting/InterfaceTable.h"

#include "browser/scripting/BindingSupport.h"
#include "browser/scripting/CSSOMBindings.h" // ---- CSS object model
#include "browser/scripting/EventBindings.h"
#include "browser/scripting/Messaging.h" // ---- messaging
#include "browser/scripting/Range.h" // ---- ranges
#include "browser/scripting/DocumentCreation.h" // ---- document creation
// ---- fetch
#include "browser/scripting/FetchBindings.h"
// ---- end of fetch
#include "browser/scripting/FileBindings.h" // ---- file API
#include "browser/scripting/FormDataBindings.h" // ---- form data
#include "browser/scripting/DataTransferBindings.h" // ---- drag data
#include "browser/scripting/PerformanceBindings.h" // ---- performance
#include "browser/scripting/XMLHttpRequestBindings.h" // ---- xhr
#include "browser/scripting/CustomElements.h"     // ---- mutation observers and custom elements
#include "browser/scripting/MutationRecords.h"    // ---- mutation observers and custom elements
#include "browser/scripting/ObserverBindings.h" // ---- resize and intersection observers
#include "browser/scripting/WorkerBindings.h" // ---- workers
#include "browser/scripting/NotificationBindings.h" // ---- notifications
#include "browser/scripting/WebSocketBindings.h" // ---- websocket
#include "browser/scripting/ScriptWindow.h"
#include "browser/scripting/ViewGeometry.h" // ---- view geometry
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Rows whose interface has a constructor of its own use IllegalConstructor until the binding of
    // that interface lands and puts its constructor here.
    const InterfaceRow InterfaceTable[InterfaceCount] = {
        {0, "Event", -1, ConstructEvent, 1, true},
        {1, "UIEvent", 0, ConstructUIEvent, 1, false},
        {2, "MouseEvent", 1, ConstructMouseEvent, 1, false},
        {3, "EventTarget", -1, ConstructEventTarget, 0, true},
        {4, "Window", 3, IllegalConstructor, 0, false},
        {5, "Node", 3, IllegalConstructor, 0, false},
        {6, "CharacterData", 5, IllegalConstructor, 0, false},
        {7, "Text", 6, ConstructText, 0, false},
        {8, "Comment", 6, ConstructComment, 0, false},
        {9, "Element", 5, IllegalConstructor, 0, false},
        {10, "HTMLElement", 9, ConstructHTMLElement, 0, false},
        {11, "HTMLIFrameElement", 10, IllegalConstructor, 0, false},
        {12, "Document", 5, ConstructDocument, 0, false},
        {13, "DocumentFragment", 5, ConstructDocumentFragment, 0, false},
        {14, "DocumentType", 5, IllegalConstructor, 0, false},
        {15, "Navigator", -1, IllegalConstructor, 0, false},
        {16, "CSSStyleDeclaration", -1, IllegalConstructor, 0, false},
        {17, "DOMException", -2, ConstructDOMException, 0, true},
        {18, "DOMImplementation", -1, IllegalConstructor, 0, false},
        {19, "NodeIterator", -1, IllegalConstructor, 0, false},
        {20, "TreeWalker", -1, IllegalConstructor, 0, false},
        {21, "HTMLFormElement", 10, IllegalConstructor, 0, false},
        {22, "HTMLTableElement", 10, IllegalConstructor, 0, false},
        {23, "HTMLTableSectionElement", 10, IllegalConstructor, 0, false},
        {24, "HTMLTableRowElement", 10, IllegalConstructor, 0, false},
        {25, "HTMLTableCellElement", 10, IllegalConstructor, 0, false},
        {258, "AbstractRange", -1, IllegalConstructor, 0, false},
        {26, "Range", 258, ConstructRange, 0, false},
        {27, "HTMLObjectElement", 10, IllegalConstructor, 0, false},
        {28, "HTMLImageElement", 10, IllegalConstructor, 0, false},
        {29, "StyleSheetList", -1, IllegalConstructor, 0, false},
        {30, "StyleSheet", -1, IllegalConstructor, 0, false},
        {31, "CSSStyleSheet", 30, ConstructCSSStyleSheet, 0, false},
        {32, "MediaList", -1, IllegalConstructor, 0, false},
        {33, "CSSRuleList", -1, IllegalConstructor, 0, false},
        {34, "CSSRule", -1, IllegalConstructor, 0, false},
        {36, "CSSImportRule", 34, IllegalConstructor, 0, false},
        {37, "CSSGroupingRule", 34, IllegalConstructor, 0, false},
        {35, "CSSStyleRule", 37, IllegalConstructor, 0, false},
        {38, "CSSConditionRule", 37, IllegalConstructor, 0, false},
        {39, "CSSMediaRule", 38, IllegalConstructor, 0, false},
        {40, "CSSSupportsRule", 38, IllegalConstructor, 0, false},
        {41, "HTMLInputElement", 10, IllegalConstructor, 0, false},
        {42, "HTMLButtonElement", 10, IllegalConstructor, 0, false},
        {43, "HTMLSelectElement", 10, IllegalConstructor, 0, false},
        {44, "HTMLOptionElement", 10, IllegalConstructor, 0, false},
        {45, "HTMLTextAreaElement", 10, IllegalConstructor, 0, false},
        {46, "HTMLLabelElement", 10, IllegalConstructor, 0, false},
        {47, "HTMLMetaElement", 10, IllegalConstructor, 0, false},
        {48, "ErrorEvent", 0, ConstructErrorEvent, 1, true},
        {49, "PromiseRejectionEvent", 0, ConstructPromiseRejectionEvent, 2, true},
        {50, "DOMRectReadOnly", -1, ConstructDOMRectReadOnly, 0, true},
        {51, "DOMRect", 50, ConstructDOMRect, 0, true},
        {52, "DOMRectList", -1, IllegalConstructor, 0, false},
        {53, "DOMTokenList", -1, IllegalConstructor, 0, false},
        {54, "HTMLTableCaptionElement", 10, IllegalConstructor, 0, false},
        {55, "FocusEvent", 1, ConstructFocusEvent, 1, false},
        {56, "Attr", 5, IllegalConstructor, 0, false},
        {57, "NamedNodeMap", -1, IllegalConstructor, 0, false},
        {58, "DOMStringMap", -1, IllegalConstructor, 0, false},
        {59, "FontFaceSet", 3, IllegalConstructor, 0, true},
        {60, "HTMLStyleElement", 10, IllegalConstructor, 0, false},
        {61, "HTMLLinkElement", 10, IllegalConstructor, 0, false},
        {62, "HTMLTemplateElement", 10, IllegalConstructor, 0, false},
        {63, "CSSLayerBlockRule", 37, IllegalConstructor, 0, false},
        {64, "CSSLayerStatementRule", 34, IllegalConstructor, 0, false},
        {65, "Performance", 3, IllegalConstructor, 0, true},
        {66, "PerformanceEntry", -1, IllegalConstructor, 0, true},
        {67, "PerformanceMark", 66, ConstructPerformanceMark, 1, true},
        {68, "PerformanceMeasure", 66, IllegalConstructor, 0, true},
        {69, "PerformanceResourceTiming", 66, IllegalConstructor, 0, true},
        {70, "PerformanceNavigationTiming", 69, IllegalConstructor, 0, false},
        {71, "PerformanceObserver", -1, IllegalConstructor, 1, true},
        {72, "PerformanceObserverEntryList", -1, IllegalConstructor, 0, true},
        {73, "PerformanceTiming", -1, IllegalConstructor, 0, false},
        {74, "PerformanceNavigation", -1, IllegalConstructor, 0, false},
        {75, "URL", -1, ConstructURL, 1, true},
        {76, "URLSearchParams", -1, ConstructURLSearchParams, 0, true},
        {77, "URLSearchParams Iterator", -3, nullptr, 0, false},
        {78, "AbortController", -1, ConstructAbortController, 0, true},
        {79, "AbortSignal", 3, IllegalConstructor, 0, true},
        {80, "HashChangeEvent", 0, ConstructHashChangeEvent, 1, false},
        {81, "CustomEvent", 0, ConstructCustomEvent, 1, true},
        {82, "Location", -1, IllegalConstructor, 0, false},
        {83, "MutationObserver", -1, ConstructMutationObserver, 1, false},
        {84, "MutationRecord", -1, IllegalConstructor, 0, false},
        {85, "CustomElementRegistry", -1, IllegalConstructor, 0, false},
        {86, "HTMLAnchorElement", 10, IllegalConstructor, 0, false},
        {87, "HTMLAreaElement", 10, IllegalConstructor, 0, false},
        {88, "HTMLMediaElement", 10, IllegalConstructor, 0, false},
        {89, "HTMLAudioElement", 88, IllegalConstructor, 0, false},
        {90, "HTMLVideoElement", 88, IllegalConstructor, 0, false},
        {91, "HTMLBaseElement", 10, IllegalConstructor, 0, false},
        {92, "HTMLBodyElement", 10, IllegalConstructor, 0, false},
        {93, "HTMLBRElement", 10, IllegalConstructor, 0, false},
        {94, "HTMLCanvasElement", 10, IllegalConstructor, 0, false},
        {95, "HTMLDataElement", 10, IllegalConstructor, 0, false},
        {96, "HTMLDataListElement", 10, IllegalConstructor, 0, false},
        {97, "HTMLDetailsElement", 10, IllegalConstructor, 0, false},
        {98, "HTMLDialogElement", 10, IllegalConstructor, 0, false},
        {99, "HTMLDirectoryElement", 10, IllegalConstructor, 0, false},
        {100, "HTMLDivElement", 10, IllegalConstructor, 0, false},
        {101, "HTMLDListElement", 10, IllegalConstructor, 0, false},
        {102, "HTMLEmbedElement", 10, IllegalConstructor, 0, false},
        {103, "HTMLFieldSetElement", 10, IllegalConstructor, 0, false},
        {104, "HTMLFontElement", 10, IllegalConstructor, 0, false},
        {105, "HTMLFrameElement", 10, IllegalConstructor, 0, false},
        {106, "HTMLFrameSetElement", 10, IllegalConstructor, 0, false},
        {107, "HTMLHeadElement", 10, IllegalConstructor, 0, false},
        {108, "HTMLHeadingElement", 10, IllegalConstructor, 0, false},
        {109, "HTMLHRElement", 10, IllegalConstructor, 0, false},
        {110, "HTMLHtmlElement", 10, IllegalConstructor, 0, false},
        {111, "HTMLLegendElement", 10, IllegalConstructor, 0, false},
        {112, "HTMLLIElement", 10, IllegalConstructor, 0, false},
        {113, "HTMLMapElement", 10, IllegalConstructor, 0, false},
        {114, "HTMLMarqueeElement", 10, IllegalConstructor, 0, false},
        {115, "HTMLMenuElement", 10, IllegalConstructor, 0, false},
        {116, "HTMLMeterElement", 10, IllegalConstructor, 0, false},
        {117, "HTMLModElement", 10, IllegalConstructor, 0, false},
        {118, "HTMLOListElement", 10, IllegalConstructor, 0, false},
        {119, "HTMLOptGroupElement", 10, IllegalConstructor, 0, false},
        {120, "HTMLOutputElement", 10, IllegalConstructor, 0, false},
        {121, "HTMLParagraphElement", 10, IllegalConstructor, 0, false},
        {122, "HTMLParamElement", 10, IllegalConstructor, 0, false},
        {123, "HTMLPictureElement", 10, IllegalConstructor, 0, false},
        {124, "HTMLPreElement", 10, IllegalConstructor, 0, false},
        {125, "HTMLProgressElement", 10, IllegalConstructor, 0, false},
        {126, "HTMLQuoteElement", 10, IllegalConstructor, 0, false},
        {127, "HTMLScriptElement", 10, IllegalConstructor, 0, false},
        {128, "HTMLSlotElement", 10, IllegalConstructor, 0, false},
        {129, "HTMLSourceElement", 10, IllegalConstructor, 0, false},
        {130, "HTMLSpanElement", 10, IllegalConstructor, 0, false},
        {131, "HTMLTableColElement", 10, IllegalConstructor, 0, false},
        {132, "HTMLTimeElement", 10, IllegalConstructor, 0, false},
        {133, "HTMLTitleElement", 10, IllegalConstructor, 0, false},
        {134, "HTMLTrackElement", 10, IllegalConstructor, 0, false},
        {135, "HTMLUListElement", 10, IllegalConstructor, 0, false},
        {136, "HTMLUnknownElement", 10, IllegalConstructor, 0, false},
        {137, "ResizeObserver", -1, ResizeObserverConstructor, 1, false},
        {138, "ResizeObserverEntry", -1, IllegalConstructor, 0, false},
        {139, "ResizeObserverSize", -1, IllegalConstructor, 0, false},
        {140, "IntersectionObserver", -1, IntersectionObserverConstructor, 1, false},
        {141, "IntersectionObserverEntry", -1, IllegalConstructor, 0, false},
        {142, "IdleDeadline", -1, IllegalConstructor, 0, false},
        {143, "Headers", -1, ConstructHeaders, 0, true},
        {144, "Headers Iterator", -3, nullptr, 0, false},
        {145, "Request", -1, ConstructRequestFunction, 1, true},
        {146, "Response", -1, ConstructResponseFunction, 0, true},
        {147, "MediaQueryList", 3, IllegalConstructor, 0, false},
        {148, "History", -1, IllegalConstructor, 0, false},
        {149, "PopStateEvent", 0, ConstructPopStateEvent, 1, false},
        {150, "ShadowRoot", 13, IllegalConstructor, 0, false},
        {151, "ElementInternals", -1, IllegalConstructor, 0, false},
        {152, "TextEncoder", -1, ConstructTextEncoder, 0, true},
        {153, "TextDecoder", -1, ConstructTextDecoder, 0, true},
        {154, "Crypto", -1, IllegalConstructor, 0, true},
        {155, "SVGElement", 9, IllegalConstructor, 0, false},
        {156, "SVGGraphicsElement", 155, IllegalConstructor, 0, false},
        {157, "SVGSVGElement", 156, IllegalConstructor, 0, false},
        {158, "SVGAnimatedString", -1, IllegalConstructor, 0, false},
        {159, "KeyboardEvent", 1, ConstructKeyboardEvent, 1, false},
        {160, "InputEvent", 1, ConstructInputEvent, 1, false},
        {161, "SubmitEvent", 0, ConstructSubmitEvent, 1, false},
        {162, "FormDataEvent", 0, ConstructFormDataEvent, 2, false},
        {163, "FormData", -1, ConstructFormData, 0, true}, // ---- form data
        {164, "FormData Iterator", -3, nullptr, 0, false},
        {165, "ValidityState", -1, IllegalConstructor, 0, false},
        {166, "NodeList", -1, IllegalConstructor, 0, false},
        {167, "HTMLCollection", -1, IllegalConstructor, 0, false},
        {168, "HTMLFormControlsCollection", 167, IllegalConstructor, 0, false},
        {169, "RadioNodeList", 166, IllegalConstructor, 0, false},
        {170, "HTMLOptionsCollection", 167, IllegalConstructor, 0, false},
        {171, "HTMLAllCollection", -1, IllegalConstructor, 0, false},
        {172, "ProgressEvent", 0, ConstructProgressEvent, 1, true},
        {173, "Blob", -1, ConstructBlob, 0, true},
        {174, "File", 173, ConstructFile, 2, true},
        {175, "FileList", -1, IllegalConstructor, 0, true},
        {176, "FileReader", 3, ConstructFileReader, 0, true},
        {177, "Screen", -1, IllegalConstructor, 0, false},
        {178, "ScreenOrientation", 3, IllegalConstructor, 0, false},
        {179, "DOMParser", -1, ConstructDOMParser, 0, false},
        {239, "XMLSerializer", -1, ConstructXMLSerializer, 0, false},
        {240, "Worker", 3, ConstructWorker, 1, true},
        {241, "WorkerGlobalScope", 3, IllegalConstructor, 0, true},
        {242, "DedicatedWorkerGlobalScope", 241, IllegalConstructor, 0, true},
        {243, "WorkerLocation", -1, IllegalConstructor, 0, true},
        {244, "WorkerNavigator", -1, IllegalConstructor, 0, true},
        {180, "XMLDocument", 12, IllegalConstructor, 0, false},
        {181, "CDATASection", 7, IllegalConstructor, 0, false},
        {182, "ProcessingInstruction", 6, IllegalConstructor, 0, false},
        {183, "MessageEvent", 0, ConstructMessageEvent, 1, true},
        {184, "MessagePort", 3, IllegalConstructor, 0, true},
        {185, "MessageChannel", -1, ConstructMessageChannel, 0, true},
        {247, "BroadcastChannel", 3, ConstructBroadcastChannel, 1, true},
        {186, "XMLHttpRequestEventTarget", 3, IllegalConstructor, 0, true},
        {187, "XMLHttpRequestUpload", 186, IllegalConstructor, 0, true},
        {188, "XMLHttpRequest", 186, ConstructXMLHttpRequest, 0, true}, // ---- xhr
        {189, "WheelEvent", 2, ConstructWheelEvent, 1, false},
        {190, "CompositionEvent", 1, ConstructCompositionEvent, 1, false},
        {191, "TextEvent", 1, IllegalConstructor, 0, false},
        {192, "CanvasRenderingContext2D", -1, IllegalConstructor, 0, false},
        {193, "CanvasGradient", -1, IllegalConstructor, 0, true},
        {194, "CanvasPattern", -1, IllegalConstructor, 0, true},
        {195, "ImageData", -1, IllegalConstructor, 2, true},
        {196, "Path2D", -1, IllegalConstructor, 0, true},
        {197, "TextMetrics", -1, IllegalConstructor, 0, true},
        {198, "ImageBitmap", -1, IllegalConstructor, 0, true},
        {199, "TimeRanges", -1, IllegalConstructor, 0, false},
        {200, "MediaError", -1, IllegalConstructor, 0, false},
        {201, "VideoPlaybackQuality", -1, IllegalConstructor, 0, false},
        {202, "MediaSource", 3, IllegalConstructor, 0, false},
        {203, "SourceBuffer", 3, IllegalConstructor, 0, false},
        {204, "SourceBufferList", 3, IllegalConstructor, 0, false},
        {205, "Storage", -1, IllegalConstructor, 0, false},
        {206, "StorageEvent", 0, ConstructStorageEvent, 1, false},
        {207, "QuotaExceededError", 17, ConstructQuotaExceededError, 0, true},
        {208, "DOMStringList", -1, IllegalConstructor, 0, true},
        {209, "IDBFactory", -1, IllegalConstructor, 0, true},
        {210, "IDBRequest", 3, IllegalConstructor, 0, true},
        {211, "IDBOpenDBRequest", 210, IllegalConstructor, 0, true},
        {212, "IDBVersionChangeEvent", 0, ConstructIDBVersionChangeEvent, 1, true},
        {213, "IDBDatabase", 3, IllegalConstructor, 0, true},
        {214, "IDBTransaction", 3, IllegalConstructor, 0, true},
        {215, "IDBObjectStore", -1, IllegalConstructor, 0, true},
        {216, "IDBIndex", -1, IllegalConstructor, 0, true},
        {217, "IDBKeyRange", -1, IllegalConstructor, 0, true},
        {218, "IDBRecord", -1, IllegalConstructor, 0, true},
        {219, "IDBCursor", -1, IllegalConstructor, 0, true},
        {220, "IDBCursorWithValue", 219, IllegalConstructor, 0, true},
        {221, "DOMPointReadOnly", -1, IllegalConstructor, 0, true},
        {222, "DOMPoint", 221, IllegalConstructor, 0, true},
        {223, "DOMQuad", -1, IllegalConstructor, 0, true},
        {224, "DOMMatrixReadOnly", -1, IllegalConstructor, 0, true},
        {225, "DOMMatrix", 224, IllegalConstructor, 0, true},
        {226, "FontFace", -1, IllegalConstructor, 2, true},
        {227, "FontFaceSetLoadEvent", 0, ConstructFontFaceSetLoadEvent, 1, true},
        {228, "TextTrack", 3, IllegalConstructor, 0, false},
        {229, "TextTrackList", 3, IllegalConstructor, 0, false},
        {230, "TextTrackCue", 3, IllegalConstructor, 0, false},
        {231, "VTTCue", 230, IllegalConstructor, 3, false},
        {232, "TextTrackCueList", -1, IllegalConstructor, 0, false},
        {233, "VTTRegion", -1, IllegalConstructor, 0, false},
        {234, "TrackEvent", 0, ConstructTrackEvent, 1, false},
        {235, "PluginArray", -1, IllegalConstructor, 0, false},
        {236, "Plugin", -1, IllegalConstructor, 0, false},
        {237, "MimeTypeArray", -1, IllegalConstructor, 0, false},
        {238, "MimeType", -1, IllegalConstructor, 0, false},
        {245, "ToggleEvent", 0, ConstructToggleEvent, 1, false},
        {248, "MediaQueryListEvent", 0, ConstructMediaQueryListEvent, 1, false},
        {246, "CommandEvent", 0, ConstructCommandEvent, 1, false},
        {249, "CSSNestedDeclarations", 34, IllegalConstructor, 0, false},
        {250, "CSSScopeRule", 37, IllegalConstructor, 0, false},
        {251, "CSSContainerRule", 38, IllegalConstructor, 0, false},
        {252, "PointerEvent", 2, ConstructPointerEvent, 1, false},
        {253, "DragEvent", 2, ConstructDragEvent, 1, false},
        {254, "CacheStorage", -1, IllegalConstructor, 0, true},
        {255, "Cache", -1, IllegalConstructor, 0, true},
        {256, "External", -1, IllegalConstructor, 0, false},
        {257, "Selection", -1, IllegalConstructor, 0, false},
        {259, "StaticRange", 258, ConstructStaticRange, 1, false},
        {260, "MediaCapabilities", -1, IllegalConstructor, 0, true},
        {261, "WebSocket", 3, ConstructWebSocket, 1, true},
        {262, "CloseEvent", 0, ConstructCloseEvent, 1, true},
        {263, "SubtleCrypto", -1, IllegalConstructor, 0, true},
        {264, "CryptoKey", -1, IllegalConstructor, 0, true},
        {265, "Permissions", -1, IllegalConstructor, 0, true},
        {266, "PermissionStatus", 3, IllegalConstructor, 0, true},
        {267, "Notification", 3, NotificationConstructor, 1, true},
        {268, "StorageManager", -1, IllegalConstructor, 0, true},
        {269, "MediaDevices", 3, IllegalConstructor, 0, false},
        {270, "VisualViewport", 3, IllegalConstructor, 0, false},
        {271, "BarProp", -1, IllegalConstructor, 0, false},
        {272, "UserActivation", -1, IllegalConstructor, 0, false},
        {273, "LockManager", -1, IllegalConstructor, 0, true},
        {274, "Lock", -1, IllegalConstructor, 0, true},
        {275, "Scheduler", -1, IllegalConstructor, 0, true},
        {276, "TaskController", 78, IllegalConstructor, 0, true},
        {277, "TaskSignal", 79, IllegalConstructor, 0, true},
        {278, "TaskPriorityChangeEvent", 0, ConstructTaskPriorityChangeEvent, 2, true},
        {279, "BeforeUnloadEvent", 0, IllegalConstructor, 0, false},
        {280, "BaseAudioContext", 3, IllegalConstructor, 0, false},
        {281, "AudioContext", 280, IllegalConstructor, 0, false},
        {282, "OfflineAudioContext", 280, IllegalConstructor, 1, false},
        {283, "AudioNode", 3, IllegalConstructor, 0, false},
        {284, "AudioScheduledSourceNode", 283, IllegalConstructor, 0, false},
        {285, "AudioBufferSourceNode", 284, IllegalConstructor, 1, false},
        {286, "AudioDestinationNode", 283, IllegalConstructor, 0, false},
        {287, "GainNode", 283, IllegalConstructor, 1, false},
        {288, "StereoPannerNode", 283, IllegalConstructor, 1, false},
        {289, "DynamicsCompressorNode", 283, IllegalConstructor, 1, false},
        {290, "MediaElementAudioSourceNode", 283, IllegalConstructor, 2, false},
        {291, "AudioParam", -1, IllegalConstructor, 0, false},
        {292, "AudioBuffer", -1, IllegalConstructor, 1, false},
        {293, "OfflineAudioCompletionEvent", 0, IllegalConstructor, 2, false},
        {294, "DataTransfer", -1, ConstructDataTransfer, 0, false}, // ---- drag data
        {295, "DataTransferItemList", -1, IllegalConstructor, 0, false},
        {296, "DataTransferItem", -1, IllegalConstructor, 0, false},
        {297, "WebGLRenderingContext", -1, IllegalConstructor, 0, true},
        {298, "WebGL2RenderingContext", -1, IllegalConstructor, 0, true},
        {299, "WebGLObject", -1, IllegalConstructor, 0, true},
        {300, "WebGLBuffer", 299, IllegalConstructor, 0, true},
        {301, "WebGLFramebuffer", 299, IllegalConstructor, 0, true},
        {302, "WebGLProgram", 299, IllegalConstructor, 0, true},
        {303, "WebGLRenderbuffer", 299, IllegalConstructor, 0, true},
        {304, "WebGLShader", 299, IllegalConstructor, 0, true},
        {305, "WebGLTexture", 299, IllegalConstructor, 0, true},
        {306, "WebGLQuery", 299, IllegalConstructor, 0, true},
        {307, "WebGLSampler", 299, IllegalConstructor, 0, true},
        {308, "WebGLSync", 299, IllegalConstructor, 0, true},
        {309, "WebGLTransformFeedback", 299, IllegalConstructor, 0, true},
        {310, "WebGLVertexArrayObject", 299, IllegalConstructor, 0, true},
        {311, "WebGLVertexArrayObjectOES", 299, nullptr, 0, false},
        {312, "WebGLUniformLocation", -1, IllegalConstructor, 0, true},
        {313, "WebGLActiveInfo", -1, IllegalConstructor, 0, true},
        {314, "WebGLShaderPrecisionFormat", -1, IllegalConstructor, 0, true},
        {315, "WebGLContextEvent", 0, ConstructWebGLContextEvent, 1, true},
        {316, "ANGLE_instanced_arrays", -1, nullptr, 0, false},
        {317, "EXT_blend_minmax", -1, nullptr, 0, false},
        {318, "EXT_color_buffer_float", -1, nullptr, 0, false},
        {319, "EXT_color_buffer_half_float", -1, nullptr, 0, false},
        {320, "EXT_float_blend", -1, nullptr, 0, false},
        {321, "EXT_frag_depth", -1, nullptr, 0, false},
        {322, "EXT_shader_texture_lod", -1, nullptr, 0, false},
        {323, "EXT_sRGB", -1, nullptr, 0, false},
        {324, "EXT_texture_filter_anisotropic", -1, nullptr, 0, false},
        {325, "OES_element_index_uint", -1, nullptr, 0, false},
        {326, "OES_fbo_render_mipmap", -1, nullptr, 0, false},
        {327, "OES_standard_derivatives", -1, nullptr, 0, false},
        {328, "OES_texture_float", -1, nullptr, 0, false},
        {329, "OES_texture_float_linear", -1, nullptr, 0, false},
        {330, "OES_texture_half_float", -1, nullptr, 0, false},
        {331, "OES_texture_half_float_linear", -1, nullptr, 0, false},
        {332, "OES_vertex_array_object", -1, nullptr, 0, false},
        {333, "WEBGL_color_buffer_float", -1, nullptr, 0, false},
        {334, "WEBGL_compressed_texture_s3tc", -1, nullptr, 0, false},
        {335, "WEBGL_compressed_texture_s3tc_srgb", -1, nullptr, 0, false},
        {336, "WEBGL_debug_renderer_info", -1, nullptr, 0, false},
        {337, "WEBGL_debug_shaders", -1, nullptr, 0, false},
        {338, "WEBGL_depth_texture", -1, nullptr, 0, false},
        {339, "WEBGL_draw_buffers", -1, nullptr, 0, false},
        {340, "WEBGL_lose_context", -1, nullptr, 0, false},
        {341, "KHR_parallel_shader_compile", -1, nullptr, 0, false},
        {342, "FileSystemHandle", -1, IllegalConstructor, 0, true},
        {343, "FileSystemFileHandle", 342, IllegalConstructor, 0, true},
        {344, "FileSystemDirectoryHandle", 342, IllegalConstructor, 0, true},
        {345, "FileSystemDirectoryHandle AsyncIterator", -4, nullptr, 0, false},
        {346, "FileSystemSyncAccessHandle", -1, IllegalConstructor, 0, true},
        {347, "OffscreenCanvas", 3, IllegalConstructor, 2, true},
        {348, "OffscreenCanvasRenderingContext2D", -1, IllegalConstructor, 0, true},
        {349, "ScriptProcessorNode", 283, IllegalConstructor, 0, false},
        {350, "AudioProcessingEvent", 0, IllegalConstructor, 2, false},
    };

    namespace
    {
        // Pairs a script-visible constant name with its value. It serves the Node list below; the
        // DOMException codes come from LegacyCodes rows instead, and CreateInterfaceObjects copies
        // both kinds into the same two parallel arrays before handing them to DefineConstants.
        struct NumberedConstant
        {
            // Points at a string literal in NodeConstants. The pointer itself is copied into the
            // names array, not the characters, which is fine because literals live as long as the
            // program.
            const char* name;
            // Sixteen bits match the numbers array that DefineConstants takes, so copying an entry
            // there loses nothing. A constant above 65535 would need a wider type here, in that
            // array and in the parameter of DefineConstants.
            uint16_t number;
        };

        // Two groups share this list, so values repeat: ELEMENT_NODE and
        // DOCUMENT_POSITION_DISCONNECTED are both 1. The first twelve are plain type numbers, the
        // last six are single bits that can be combined; a descendant that follows its ancestor is
        // reported as 4 + 16 = 20. Lookups must therefore go by name, never by number. The list
        // has 12 + 6 = 18 entries, and the literal 18 that sizes the buffers in
        // CreateInterfaceObjects has to grow with it.
        const NumberedConstant NodeConstants[] = {
            {"ELEMENT_NODE", 1},
            {"ATTRIBUTE_NODE", 2},
            {"TEXT_NODE", 3},
            {"CDATA_SECTION_NODE", 4},
            {"ENTITY_REFERENCE_NODE", 5},
            {"ENTITY_NODE", 6},
            {"PROCESSING_INSTRUCTION_NODE", 7},
            {"COMMENT_NODE", 8},
            {"DOCUMENT_NODE", 9},
            {"DOCUMENT_TYPE_NODE", 10},
            {"DOCUMENT_FRAGMENT_NODE", 11},
            {"NOTATION_NODE", 12},
            {"DOCUMENT_POSITION_DISCONNECTED", 1},
            {"DOCUMENT_POSITION_PRECEDING", 2},
            {"DOCUMENT_POSITION_FOLLOWING", 4},
            {"DOCUMENT_POSITION_CONTAINS", 8},
            {"DOCUMENT_POSITION_CONTAINED_BY", 16},
            {"DOCUMENT_POSITION_IMPLEMENTATION_SPECIFIC", 32},
        };

        // Turns a negative parent code from the table into the realm's own built-in prototype.
        // CreateInterfaceObjects calls it just for parents below zero, since zero is a real id
        // (Event) and must be looked up in the slots. The realm passed in decides whose built-ins
        // are used, so prototypes made for one realm chain to that realm's objects and not to
        // another's.
        javascript::Object* IntrinsicParent(javascript::Realm* realm, int32_t parent) noexcept
        {
            switch (parent)
            {
            // Puts Error.prototype behind the row, which makes "instanceof Error" hold for its
            // instances. A row with a non-negative parent inherits this through the slots:
            // QuotaExceededError names 17, DOMException, as its parent and so reaches whatever
            // prototype DOMException was given.
            case ErrorPrototypeParent:
                return realm->Fixed(javascript::FixedIntrinsic::ErrorPrototype);
            // Iterator prototypes need this parent so that script can use an iterator itself in
            // for...of: the built-in iterator prototype supplies the Symbol.iterator method that
            // returns the iterator.
            case IteratorPrototypeParent:
                return realm->Intrinsic(javascript::IntrinsicSlot::IteratorPrototype);
            // The asynchronous counterpart, whose inherited Symbol.asyncIterator method lets an
            // async iterator be used directly in "for await".
            case AsyncIteratorPrototypeParent:
                return realm->Intrinsic(javascript::IntrinsicSlot::AsyncIteratorPrototype);
            // Catches the ordinary case of an interface without a parent, and also a negative code
            // that none of the cases above knows. A new kind of built-in parent therefore needs
            // its own case; without one the row would silently chain to Object.prototype.
            default:
                return realm->Fixed(javascript::FixedIntrinsic::ObjectPrototype);
            }
        }

        // "constructor" of the prototype when it is an own data property holding an object.
        javascript::Object* InterfaceObjectOf(javascript::Runtime* runtime, javascript::Object* prototype)
        {
            // Filled by the read in the condition below and looked at only after that read has
            // succeeded, so its initial content plays no part in the result.
            javascript::Value constructor;
            // The order of the tests matters: the null check guards the read, and the read must
            // succeed before the value is examined. Looking at own properties alone is essential,
            // because a prototype made from a row with a null constructor still inherits
            // "constructor" from further up its chain. Accepting the inherited one would return
            // Object for such a row, and the callers would then change Object itself.
            if (prototype == nullptr ||
                !javascript::ReadOwnDataPropertyRaw(prototype, runtime->WellKnownName(javascript::WellKnown::Constructor),
                                                    constructor) ||
                !constructor.IsObject())
                return nullptr;
            // IsObject was tested above, so the cell can be cast down without another check. The
            // property is read afresh on every call, which means the result is whatever object
            // "constructor" holds at that moment.
            return static_cast<javascript::Object*>(constructor.AsCell());
        }

        // On the prototype first, then on the interface object, enumerable only.
        void DefineConstants(javascript::Runtime* runtime, javascript::Object* prototype, const char* const* names,
                             const uint16_t* numbers, uint32_t count)
        {
            // Looked up once for the whole batch, before anything is defined. Null is an accepted
            // result here and means the constants go on the prototype alone. The prototype is
            // different: the loop uses it without a test, so the caller must pass a slot that has
            // already been filled.
            javascript::Object* interfaceObject = InterfaceObjectOf(runtime, prototype);
            for (uint32_t i = 0; i < count; ++i)
            {
                // names[i] and numbers[i] belong together by index, so both arrays must hold at
                // least count entries. One value is made per pair and shared by both definitions,
                // which keeps Node.TEXT_NODE and the inherited node.TEXT_NODE equal at 3.
                const javascript::Value number = javascript::Value::Number(numbers[i]);
                // Enumerable is the sole attribute passed, so the constant is neither writable nor
                // configurable: script can list it but can't reassign or delete it. Instances see
                // it through their prototype chain, so a Text node finds ELEMENT_NODE by way of
                // Text, CharacterData and Node.
                prototype->DefineDataProperty(names[i], number, javascript::PropertyAttribute::Enumerable);
                // The second copy makes the name usable without an instance, as in
                // Node.ELEMENT_NODE. Interfaces derived from Node find it too, since
                // CreateInterfaceObjects links their constructors to their parent's before it
                // defines constants.
                if (interfaceObject != nullptr)
                    interfaceObject->DefineDataProperty(names[i], number, javascript::PropertyAttribute::Enumerable);
            }
        }
    }

    // Fetches an interface's prototype from a window by table id, not by the row's position. The
    // two differ: AbstractRange has id 258 but stands directly before Range, id 26. The result is
    // a raw pointer into an object the window's slot refers to, so this call hands over no
    // reference of its own.
    javascript::Object* InterfacePrototype(const ScriptWindow& window, uint32_t id) noexcept
    {
        // The bound is tested before the array is indexed, and an id out of range gives null
        // instead of an invalid read. As id is unsigned, a negative parent code passed by mistake
        // is covered as well: -1 becomes 4294967295, far beyond InterfaceCount.
        return id < InterfaceCount ? window.interfaces[id].As<javascript::Object>() : nullptr;
    }

    // Fills slots with one prototype per table row and makes the constructors that go with them.
    // The array belongs to the caller and must have room for every id in the table, because it is
    // written by id in table order. Everything is created for the realm that is current on entry,
    // so the caller must have made the right one current. The steps build on each other:
    // prototypes and constructors, then constructor inheritance, then constants.
    void CreateInterfaceObjects(javascript::Runtime* runtime, javascript::CellRef* slots)
    {
        javascript::Realm* realm = runtime->CurrentRealm();
        // Fetched once, as the same symbol key is used for every row.
        javascript::PrimitiveString* toStringTag = runtime->WellKnownName(javascript::WellKnown::SymbolToStringTag);
        // Table order matters here, not id order: a parent's row must stand before its children's,
        // since its slot is read while the child is being made. That is why CSSGroupingRule (37)
        // comes before CSSStyleRule (35), and AbstractRange (258) before Range (26). A row added
        // ahead of its parent would read a slot this run hasn't filled yet.
        for (const InterfaceRow& row : InterfaceTable)
        {
            // Zero and above index the slots, below zero selects a built-in. HTMLVideoElement
            // shows how the chain grows: 90 has parent 88 (HTMLMediaElement), then 10
            // (HTMLElement), 9 (Element), 5 (Node) and 3 (EventTarget), whose own parent is -1 and
            // ends the walk through the table.
            javascript::Object* parent =
                row.parent < 0 ? IntrinsicParent(realm, row.parent) : slots[row.parent].As<javascript::Object>();
            // The parent is given at creation, so the prototype chain is complete from the start
            // and needs no second pass, unlike that of the constructors. The new object stays in
            // this reference while the calls below add to it, until the slot takes its own copy at
            // the end of the step.
            const javascript::CellRef prototype(javascript::Object::New(runtime, parent));
            javascript::Object* object = prototype.As<javascript::Object>();
            // Null and IllegalConstructor are not the same. A row with IllegalConstructor, such as
            // Node, still gets an interface object that script can name and test with instanceof.
            // A null row, such as "URLSearchParams Iterator" or an extension like EXT_frag_depth,
            // gets a prototype and nothing else. The returned function isn't kept; later steps
            // find it again through the prototype's "constructor" property.
            if (row.constructor != nullptr)
                runtime->NewConstructor(row.name, row.constructor, row.length, object);
            // Applies to null-constructor rows too, and gives Object.prototype.toString its text,
            // for example "[object Headers Iterator]". With Configurable as the only attribute,
            // the tag can't be assigned to and doesn't show up in enumeration, but it can be
            // redefined. Each row needs its own tag, or its instances would report the name of the
            // nearest parent.
            object->SetOwnProperty(toStringTag,
                                   javascript::PropertyDescriptor::Data(StringValue(runtime, row.name),
                                                                        javascript::PropertyAttribute::Configurable));
            // Stored under the id, so the table may be reordered as long as parents stay ahead of
            // children. From here on, later rows can use this prototype as their parent.
            slots[row.id] = prototype;
        }
        // Interface objects inherit from their parent interface's object.
        for (const InterfaceRow& row : InterfaceTable)
        {
            // Rows without a constructor have nothing to link, even with a real parent, as with
            // WebGLVertexArrayObjectOES under 299. Rows with a negative parent are left as
            // NewConstructor made them, so DOMException's constructor isn't attached to Error
            // although its prototype may chain to a built-in one. The sign test also keeps a
            // negative number from being used as a slot index below.
            if (row.constructor == nullptr || row.parent < 0)
                continue;
            // Both constructors are reached through the filled slots, which is why the first loop
            // must have finished with these two rows.
            javascript::Object* own = InterfaceObjectOf(runtime, slots[row.id].As<javascript::Object>());
            javascript::Object* parent = InterfaceObjectOf(runtime, slots[row.parent].As<javascript::Object>());
            // Links constructor to constructor, so that statics are inherited: MouseEvent gets
            // UIEvent as its prototype, and UIEvent gets Event. If either lookup found no object,
            // the link is left out and the constructor keeps the prototype it had.
            if (own != nullptr && parent != nullptr)
                own->SetPrototypeOf(parent);
        }

        // Sized for the larger of the two lists, since both pass through the same buffers one
        // after the other. The 18 is the number of entries in NodeConstants and isn't derived from
        // it, so a nineteenth entry needs both literals here raised, and the two in the next
        // array. Otherwise the copy loop could write past the end.
        const char* names[LegacyCodeCount > 18 ? LegacyCodeCount : 18];
        uint16_t numbers[LegacyCodeCount > 18 ? LegacyCodeCount : 18];
        // Serves as the write index while copying and as the length passed to DefineConstants
        // afterwards.
        uint32_t count = 0;
        for (const NumberedConstant& constant : NodeConstants)
        {
            names[count] = constant.name;
            // The index moves on only here, after the name was stored with the same value, so each
            // name and its number land at the same position. Advancing it in the line above would
            // shift every number by one.
            numbers[count++] = constant.number;
        }
        // Node has a constructor in the table, IllegalConstructor, so its interface object exists
        // and can take the constants along with the prototype. This call has to come before the
        // buffers are reused, because DefineConstants reads them directly.
        DefineConstants(runtime, slots[InterfaceId::Node].As<javascript::Object>(), names, numbers, count);
        // Restarts at the front of the same buffers. Old Node entries beyond the new count may
        // remain there, but DefineConstants stops at count and doesn't see them.
        count = 0;
        for (const LegacyCodeRow& row : LegacyCodes)
        {
            names[count] = row.constant;
            // The code is narrowed to the array's sixteen bits, so a legacy code has to fit in 0
            // to 65535 to come through unchanged.
            numbers[count++] = row.code;
        }
        // QuotaExceededError has DOMException as its parent, so its instances and its constructor
        // inherit these names and need no definitions of their own.
        DefineConstants(runtime, slots[InterfaceId::DOMException].As<javascript::Object>(), names, numbers, count);
    }

    // Takes the names of interfaces not meant for workers off the current realm's global object.
    // It deletes properties and nothing more: prototypes, slots and links between constructors
    // stay in place, so a kept interface can still inherit from a removed one. Since it acts on
    // what is there at the time of the call, a name added afterwards would remain visible. It must
    // run with the worker's realm current, as a window's realm would lose its own names, such as
    // Node and Document.
    void RemoveWindowOnlyInterfaces(javascript::Runtime* runtime)
    {
        javascript::Object* global = runtime->CurrentRealm()->GlobalObject();
        for (const InterfaceRow& row : InterfaceTable)
        {
            // Rows with a null constructor are skipped because the table makes no interface object
            // for them, so a global property of that name wouldn't come from here. Their false
            // flag therefore says nothing about workers: "Headers Iterator" is marked false while
            // Headers is marked true. Of the others, Event and URL stay, and Window, Node and
            // Element go.
            if (row.constructor == nullptr || row.inWorkers)
                continue;
            // Delete takes a raw string pointer, so the interned name is held in a reference until
            // the call is over.
            const javascript::StringRef key = runtime->Intern(row.name);
            global->Delete(key.Get());
        }
    }
}
