// A script run from running script that fails while declaring its globals
// hands its caller back intact: later calls return to it and finally blocks
// run.
function g() { return "g"; }
$262.evalScript("var v;");
try { $262.evalScript("let v;"); } catch (e) { print(e.constructor.name, e.message); }
try { $262.evalScript("function NaN() {}"); } catch (e) { print(e.constructor.name, e.message); }
try { print(g()); } finally { print("finally"); }
function h() { try { $262.evalScript("let v;"); } catch (e) {} return g() + "h"; }
print(h(), h());
print("end");
