// A library that the process table test loads and frees, to find it in a snapshot and then not.
extern "C" __declspec(dllexport) int tessalyProbe()
{
    return 42;
}
