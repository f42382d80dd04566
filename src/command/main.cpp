// Placeholder entry until the command driver lands.
int main() { return 2; }
