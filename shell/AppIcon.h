#pragma once

#include <wx/iconbndl.h>

// The application icon in every size it is drawn in (16, 24, 32, 48 and
// 256 px), from the PNGs compiled into the program.
wxIconBundle LoadAppIconBundle();
