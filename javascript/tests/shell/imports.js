import value from "./module.js";
import * as self from "./imports.js";
print(value, typeof self);
import("./module.js").then(function (m) { print("dynamic", m.default); });
