#pragma once
// How a text names a server object: "#" and an OID, or a label; system
// objects by the prefixes "ss_" and "qor_", optionally behind the markers
// "#", "@" or "@#" (prefixes compare with exact case).
#include <string>

// Empties both outputs, then: a trimmed text starting with "#" names an
// object by OID (OIDText is the rest, result true); any other non-blank text
// is the trimmed label (false); a blank text gives false.
bool ParseOIDOrLabel(const std::string& Ref, std::string& Label, std::string& OIDText);

// True when Name starts with one of "ss_", "#ss_", "@ss_", "@#ss_", "qor_",
// "#qor_", "@qor_", "@#qor_".
bool IsSystemObjectName(const std::string& Name);

// For a system name: Plain takes the name without its "@#", "#" or "@"
// marker, and the result is true. Otherwise false, Plain untouched.
bool GetSystemObjectName(const std::string& Name, std::string& Plain);
