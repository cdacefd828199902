// A program that needs the fixture library; it prints nothing itself.
extern "C" int vb_fixture_answer();

int main() { return vb_fixture_answer() == 42 ? 0 : 1; }
