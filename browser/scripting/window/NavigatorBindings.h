#pragma once

// What a global tells scripts about the browser and the display: the navigator (a window's
// Navigator with its plugin and MIME-type lists and user activation, a worker's WorkerNavigator),
// the service objects it holds that need no other area (Permissions with its PermissionStatus
// answers, a device-less MediaDevices), and a window's Screen, ScreenOrientation and window
// geometry members. Service objects of areas not built yet (media capabilities, storage manager,
// lock manager) leave their navigator slots empty: their getters give undefined.
//
// Members check their receiver's class (TypeError "Illegal invocation") and argument counts (the
// binding layer's count TypeError); promise-returning members never throw: every failure rejects
// the promise, and a success settles it in a task of the calling global. Allocation raises
// core::OutOfMemory. Everything runs on the thread of the runtime that owns the global.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

namespace javascript
{
    class Object;
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    // A frozen Array of the current realm holding the values (each own key non-writable and
    // non-configurable, the array not extensible).
    javascript::Value MakeFrozenArray(javascript::Runtime* runtime, const core::Array<javascript::Value>& values);
    // MakeFrozenArray of the strings (an empty string as the runtime's shared empty string).
    javascript::Value MakeFrozenStringArray(javascript::Runtime* runtime, const core::Array<core::String>& strings);

    // The Permissions and PermissionStatus members, on every window and worker global.
    void InstallPermissions(javascript::Runtime* runtime, ScriptWindow& window);
    // The MediaDevices members, on a window.
    void InstallMediaDevices(javascript::Runtime* runtime, ScriptWindow& window);
    // The Screen and ScreenOrientation members and the window geometry members and methods.
    void InstallScreen(javascript::Runtime* runtime, ScriptWindow& window);
    // The window's Screen object (with its ScreenOrientation) into the record's screen slot.
    void CreateScreenObjects(javascript::Runtime* runtime, ScriptWindow& window);
    // "screen" on the window's global (replaceable).
    void DefineScreenMember(javascript::Runtime* runtime, javascript::Object* global);
    // The navigator members and objects of a window, then "navigator" and "clientInformation".
    void InstallWindowNavigator(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    // The WorkerNavigator members and object of a worker global, then "navigator".
    void InstallWorkerNavigator(ScriptEngine& engine, javascript::Runtime* runtime, ScriptWindow& window);
    // A new Permissions object (with the global's Permissions prototype) or a new MediaDevices
    // object for the navigator's slots; undefined when the prototype is missing.
    javascript::Value NewPermissionsObject(javascript::Runtime* runtime, ScriptWindow& window);
    javascript::Value NewMediaDevicesObject(javascript::Runtime* runtime, ScriptWindow& window);
}
