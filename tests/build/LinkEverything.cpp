// Built with every object of the library's internal static libraries linked in whole, so that
// a name defined twice anywhere among them fails this program's link. Running it checks only
// that it starts.
int main() { return 0; }
