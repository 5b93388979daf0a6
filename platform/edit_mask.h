#pragma once
// Edit masks: "mask;save;blank". The mask proper holds data positions
// (0 9 # L l A a C c), case switches (> < <>), the date and time separators
// (/ and :, shown as the settings' separators), '_' (a blank shown as a
// space), '!' (no effect on formatting), '\' (the next character literally)
// and literal characters. Field 2 is '0' when the text holds no literals
// (any other character, or no field: the literals are part of the text);
// field 3 is the character shown for an empty data position ('_' by default).
#include <string>

#include "platform/format_settings.h"

// Value laid out by EditMask: with literals saved, the text's characters
// take the mask's positions one by one (a literal position shows its
// literal); without, the text fills the data positions in order. Data
// positions past the text show the blank character.
std::string FormatMaskText(const std::string& EditMask, const std::string& Value);
std::string FormatMaskText(const std::string& EditMask, const std::string& Value, const TFormatSettings& fs);
