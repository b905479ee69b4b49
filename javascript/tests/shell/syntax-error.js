var = 3;
