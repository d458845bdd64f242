#pragma once

// Windows' headers make SetDlgItemText and MessageBox macros that stand for
// their ...W or ...A calls, which would rename StatusView's methods of the
// same names in some files and not in others. windows.h is read here first,
// so that no later inclusion brings the macros back.
#ifdef _WIN32
#include <windows.h>
#undef SetDlgItemText
#undef MessageBox
#endif
