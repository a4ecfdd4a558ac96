/* A module for the type library tests that carries no type library resource. */
__declspec(dllexport) int RynapiTestModuleAnchor(void) { return 0; }
