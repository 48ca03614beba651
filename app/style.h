#pragma once

// The application-wide style sheet, set by main after the font: 47 rules, one a line.
extern const char STYLE[];

// Set on the main window itself (and so reaching its dialogs) when the screen is small.
extern const char COMPACT_STYLE[];
