// Plug-ins that break the contract, one kind per build (see CMakeLists.txt):
//   NO_INIT, NO_DESC, NO_FREE, NO_PROC   leave out that export (several may be given)
//   DESC_FAULTS      Varne_GetPluginDesc writes through a null pointer
//   DESC_BAD_NAME    Varne_GetPluginDesc gives a name pointer to nowhere
//   DESC_NULL_NAME   Varne_GetPluginDesc gives a null name
//   INIT_FAULTS      Varne_InitPlugin divides by zero
//   INIT_REFUSES     Varne_InitPlugin returns 0
#define VARNE_PLUGIN_BUILD
#include "plugin-api/varne_plugin.h"

extern "C" {

#ifndef NO_DESC
VARNE_PLUGIN_EXPORT void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                                        const char** description) {
#if defined(DESC_FAULTS)
    const char* volatile* volatile nowhere = nullptr;
    *nowhere = "";
#endif
    *name = PLUGIN_NAME;
#if defined(DESC_BAD_NAME)
    *name = reinterpret_cast<const char*>(static_cast<intptr_t>(16));
#elif defined(DESC_NULL_NAME)
    *name = nullptr;
#endif
    *version = "0";
    *author = "Varne tests";
    *description = "Breaks the plug-in contract.";
}
#endif

#ifndef NO_INIT
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t) {
#if defined(INIT_FAULTS)
    volatile int32_t dividend = interfaceVersion, zero = 0;
    return dividend / zero;
#elif defined(INIT_REFUSES)
    return interfaceVersion < 0;
#else
    return interfaceVersion >= PluginInterfaceVersion;
#endif
}
#endif

#ifndef NO_PROC
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction,
                                                        WriteClientFunction, GetPostDataFunction,
                                                        ServerSupportFunction serverSupport) {
    serverSupport(connection, SupportEndRequest, 0, nullptr, 0);
    return 1;
}
#endif

#ifndef NO_FREE
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_FreePlugin(void) { return 1; }
#endif

}  // extern "C"
