// The one export of the library that the loader's tests load.
#ifdef _WIN32
#define EXPORTED extern "C" __declspec(dllexport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

EXPORTED int VastrelTestAnswer() { return 42; }
