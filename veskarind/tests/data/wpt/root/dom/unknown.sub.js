var x = "{{ports[https][0]}}";
