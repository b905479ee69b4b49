test(() => {}, "default scopes hold the window");
