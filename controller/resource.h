// Resource ids of the program: the item of the about box in the system menu, the program icon,
// and the controls of the main window.
#pragma once

// The item appended to the system menu, and its command id.
inline constexpr const char *kAboutMenuText = "&About Quorvel...";
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The program icon.
inline constexpr const char *kProgramIconPath = ":/quorvel/quorvel.png";

// Controls of the main window.
inline constexpr int IDC_SINGLETONE_APPLY = 1000;
inline constexpr int IDC_SINGLETONE_FREQUENCY = 1001;
inline constexpr int IDC_SINGLETONE_AMPLITUDE = 1002;
inline constexpr int IDC_FREQSWEEP_START_FREQUENCY = 1003;
inline constexpr int IDC_AMPLSWEEP_START_AMPLITUDE = 1004;
inline constexpr int IDC_FREQSWEEP_START = 1008;
inline constexpr int IDC_FREQSWEEP_LOOP = 1009;
inline constexpr int IDC_FREQSWEEP_STEP_FREQUENCY = 1010;
inline constexpr int IDC_FREQSWEEP_STOP_FREQUENCY = 1011;
inline constexpr int IDC_FREQSWEEP_STEP_TIME = 1012;
inline constexpr int IDC_FREQSWEEP_AMPLITUDE = 1013;
inline constexpr int IDC_CURRENT_FREQUENCY = 1014;
inline constexpr int IDC_AMPLSWEEP_START = 1015;
inline constexpr int IDC_AMPLSWEEP_LOOP = 1016;
inline constexpr int IDC_AMPLSWEEP_STEP_AMPLITUDE = 1017;
inline constexpr int IDC_AMPLSWEEP_STOP_AMPLITUDE = 1018;
inline constexpr int IDC_AMPLSWEEP_STEP_TIME = 1019;
inline constexpr int IDC_AMPLSWEEP_FREQUENCY = 1020;
inline constexpr int IDC_CURRENT_AMPLITUDE = 1021;
inline constexpr int IDC_FILESWEEP_FILE_NAME = 1022;
inline constexpr int IDC_FILESWEEP_OPEN = 1023;
inline constexpr int IDC_FILESWEEP_START = 1025;
inline constexpr int IDC_FILESWEEP_LOOP = 1026;
inline constexpr int IDC_FILESWEEP_STEP_TIME = 1028;
