function preludeValue() { return 7; }
