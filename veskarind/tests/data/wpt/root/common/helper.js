not a test, only data
