// Resource and control ids of the Vantrel dialog. The resource compiler
// reads only the macro form; C++ gets typed constants so that the names do
// not collide with the same ids in the flashing library's header.
#pragma once

#ifdef RC_INVOKED
#define IDD_VANTREL_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_COMBO_FIRMWARE 1000
#define IDC_BUTTON_START 1001
#define IDC_STATIC_SOURCE 1002
#define IDC_STATIC_DEVICE 1003
#define IDC_STATIC_STATUS 1004
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#else
inline constexpr int IDD_VANTREL_DIALOG = 102;   // the main dialog
inline constexpr int IDR_MAINFRAME = 128;        // the application icon group
inline constexpr int IDC_COMBO_FIRMWARE = 1000;  // firmware selection list
inline constexpr int IDC_BUTTON_START = 1001;    // START
inline constexpr int IDC_STATIC_SOURCE = 1002;   // "Firmware From:" line
inline constexpr int IDC_STATIC_DEVICE = 1003;   // "HackRF One Status:" line
inline constexpr int IDC_STATIC_STATUS = 1004;   // "Status:" line
inline constexpr int IDC_STATIC = -1;            // the four fixed captions
#endif
