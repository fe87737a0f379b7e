// Linked with one whole layer of the client: the program only has to link, never to run.
int main() { return 0; }
