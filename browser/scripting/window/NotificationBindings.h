#pragma once

// The Notification interface for windows and workers. Nothing is ever shown: the permission is
// always "denied", so a new notification validates and keeps every option exactly as a shown one
// would, then gets an "error" event in a later task; requestPermission answers "denied" through its
// callback and its promise in a later task; close does nothing. No "show", "click" or "close"
// event is ever fired and nothing reaches the user or the operating system.
//
// Failures are script exceptions: TypeError "Illegal invocation" for a wrong receiver, the
// construction messages for a call without new, a missing title, options that are no dictionary,
// a dir outside "auto", "ltr" and "rtl", actions (persistent notifications only), vibration on a
// silent notification and renotify without a tag; "The document of the window is gone" without a
// current global; DOMException "DataCloneError" for data that cannot be cloned. Exceptions of
// option getters and conversions propagate, and a failed constructor queues nothing. A callback
// exception of requestPermission is reported to the console and its promise still resolves.
// Allocation raises core::OutOfMemory. Runs on the thread of the global that uses it.

#include "javascript/runtime/Value.h"

namespace javascript
{
    struct CallContext;
    class Runtime;
}

namespace browser::scripting
{
    struct ScriptWindow;

    // The interface object's behaviour: new Notification(title, options).
    void NotificationConstructor(javascript::Value* out, javascript::CallContext* context);

    // The static permission and maxActions, with requestPermission when asked (windows only), and
    // the prototype's attributes, event-handler attributes and close, on the global's Notification.
    void InstallNotificationInterface(javascript::Runtime* runtime, ScriptWindow& window, bool requestPermission);
}
