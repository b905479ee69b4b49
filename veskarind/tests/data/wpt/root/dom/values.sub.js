var host = "{{host}}", alt = "{{hosts[alt][www1]}}", none = "{{domains[nonexistent]}}", q = "{{GET[q]}}";
