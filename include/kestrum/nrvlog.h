// The logging calls the agent exports with C linkage, and the call-site macro
// every component uses. Each log site tests the outputs first so a disabled
// level costs no formatting.
#pragma once

#include <cstdarg>

extern "C" {
// C linkage leaves the parameter types out of the symbol name. A library built against a different
// signature would still link, so a change here means rebuilding the agent and the libraries
// together.
void NrvLog_Init(void);
void NrvLog_Default(const char* options);
void NrvLog_Arg(int argc, char** argv);
void NrvLog_Control(int argc, char** argv);
void NrvLog_Uninit(void);

// Imported by the feature libraries.
int NrvLog_AllNone(const char* logger, int level);
// Asks about the file output. KESTRUM_LOG calls it only when NrvLog_AllNone returned zero, and
// joins the answer with the screen's to pick one of the three output calls. The macro evaluates
// its level argument for each of these tests, so that argument must have no side effects; the
// format arguments are evaluated only in the branch taken.
int NrvLog_Static_Is_On(const char* logger, int level);
// Asks about the screen output, but a non-zero answer is not enough: NrvLog_Dynamic_Is_Hiden must
// also return zero.
int NrvLog_Dynamic_Is_On(const char* logger, int level);
// Holds back the screen only. With the screen on, the level hidden and the files on, KESTRUM_LOG
// calls NrvLog_Write alone.
int NrvLog_Dynamic_Is_Hiden(const char* logger, int level);
// In the format attribute, 8 is the position of `format` and 9 that of the first variable
// argument. Adding or moving a parameter means changing both numbers, or the compiler checks the
// wrong arguments.
void NrvLog_Print(const char* logger, int level, int colour, const char* file, const char* func,
                  const char* line, const char* level_name, const char* format, ...)
    __attribute__((format(printf, 8, 9)));
void NrvLog_Write(const char* logger, int level, const char* open_mark, const char* close_mark,
                  const char* file, const char* func, const char* line, const char* level_name,
                  const char* format, ...) __attribute__((format(printf, 9, 10)));
void NrvLog_PrintAndWrite(const char* logger, int level, int colour, const char* open_mark,
                          const char* close_mark, const char* file, const char* func,
                          const char* line, const char* level_name, const char* format, ...)
    __attribute__((format(printf, 10, 11)));
// Takes an already started va_list, for callers that are variadic themselves. The caller still
// runs va_end, and must not read the list again after the call without a va_copy. There is no
// format attribute here, so the compiler does not match arguments to the format.
void NrvLog_VPrint(const char* logger, int level, int colour, const char* file, const char* func,
                   const char* line, const char* level_name, const char* format, va_list args);
void NrvLog_VWrite(const char* logger, int level, const char* open_mark, const char* close_mark,
                   const char* file, const char* func, const char* line, const char* level_name,
                   const char* format, va_list args);
void NrvLog_VPrintAndWrite(const char* logger, int level, int colour, const char* open_mark,
                           const char* close_mark, const char* file, const char* func,
                           const char* line, const char* level_name, const char* format,
                           va_list args);
}

// Exported with C++ linkage: the output switches and the settings getters.
int NrvLog_Static_Is_Gray_Mode(const char* logger);
// With C++ linkage the parameter types are part of the symbol name, so a lookup by the plain name
// does not find these functions.
int NrvLog_Static_Info_Is_On(const char* logger);
int NrvLog_Dynamic_Is_Gray_Mode(const char* logger);
int NrvLog_Dynamic_Info_Is_On(const char* logger);
int NrvLog_Configure_GetPid();
int NrvLog_Configure_GetStaticLevel();
int NrvLog_Configure_GetStaticGray();
int NrvLog_Configure_GetStaticInfo();
int NrvLog_Configure_GetDynamicLevel();
int NrvLog_Configure_GetDynamicGray();
int NrvLog_Configure_GetDynamicInfo();
const char* NrvLog_Configure_GetPath();
int NrvLog_Configure_GetLimit();
int NrvLog_Configure_GetFiles();
const char* NrvLog_Configure_Name();
int NrvLog_Configure_Hide_Enable();
int NrvLog_Configure_Is_Hiden(int level);

// Turns its argument into a string without expanding it first, so used directly on __LINE__ it
// would give "__LINE__".
#define KESTRUM_LOG_STR2(x) #x
#define KESTRUM_LOG_STR(x) KESTRUM_LOG_STR2(x)

// KESTRUM_LOG(level, colour, open_mark, close_mark, "LOG_TAG", format, ...)
// Both outputs, the screen only, or the files only, as the settings say.
#define KESTRUM_LOG(level, colour, open_mark, close_mark, tag, ...)                               \
  do {                                                                                           \
    if (!NrvLog_AllNone("default", (level))) {                                                   \
      const bool kl_dyn_ = NrvLog_Dynamic_Is_On("default", (level)) &&                          \
                           !NrvLog_Dynamic_Is_Hiden("default", (level));                         \
      const bool kl_sta_ = NrvLog_Static_Is_On("default", (level));                             \
      if (kl_dyn_ && kl_sta_)                                                                    \
        NrvLog_PrintAndWrite("default", (level), (colour), (open_mark), (close_mark), __FILE__, \
                             __func__, KESTRUM_LOG_STR(__LINE__), tag, __VA_ARGS__);            \
      else if (kl_dyn_)                                                                          \
        NrvLog_Print("default", (level), (colour), __FILE__, __func__,                          \
                     KESTRUM_LOG_STR(__LINE__), tag, __VA_ARGS__);                               \
      else if (kl_sta_)                                                                          \
        NrvLog_Write("default", (level), (open_mark), (close_mark), __FILE__, __func__,         \
                     KESTRUM_LOG_STR(__LINE__), tag, __VA_ARGS__);                               \
    }                                                                                            \
  } while (0)
