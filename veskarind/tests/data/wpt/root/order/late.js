// A script the server holds back before it sends it.
self.lateScriptRan = true;
