// Linked with one layer's every object and the layers below it only; it runs nothing.
int main() { return 0; }
